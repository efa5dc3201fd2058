# The white balance's face windows as the host sees them
# (requests_stats_faces.txt, --stats: each frame's statistics in section
# 11 of its host metadata): Kaltro's channel 4 over the grey scene with a
# face scripted at (0.375, 0.3) of 0.25 x 0.3 of the frame from frame 5 to
# 69. Without a face windows 2 and 3 are parked (off, so the host's line
# lists window 0 alone); a frame or two after the face appears they take
# 40 % and 60 % of its box about its centre (window scale 1.0): 0.3 of 480
# rows is 144, so 57.6 and 86.4 rows, 60 and 88 in the statistics' steps
# of 4; across, 0.25 of 640 columns is 160, so 64 and 96 (the box is laid
# over the absolute frame, not the front end's output, a quarter of its
# width on this side-by-side binned board); a few frames after the face
# leaves they park again.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 5000000 --platform 0x100E3 --stats
                        --scene 10:6500:p0.375,0.3,0.25,0.3,0.5
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_stats_faces.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
# (The lines' semicolons would split CMake's lists.)
string(REPLACE ";" "#" text "${out}")
string(REGEX MATCHALL "stats: frame [0-9]+: [^\n]*" lines "${text}")
set(parked_before 0)
set(faced 0)
set(parked_after 0)
foreach(line ${lines})
  string(REGEX MATCH "stats: frame ([0-9]+):" m "${line}")
  set(f ${CMAKE_MATCH_1})
  if(NOT line MATCHES "awb windows 0:\\(640 << 16\\) \\| 480")
    message(FATAL_ERROR "frame ${f}: window 0 is not the whole frame: ${line}")
  endif()
  set(two "")
  if(line MATCHES "awb windows [^#]* 2:\\(([0-9]+) << 16\\) \\| ([0-9]+) 3:\\(([0-9]+) << 16\\) \\| ([0-9]+)")
    set(two ${CMAKE_MATCH_1})
    set(h2 ${CMAKE_MATCH_2})
    set(w3 ${CMAKE_MATCH_3})
    set(h3 ${CMAKE_MATCH_4})
  elseif(line MATCHES "awb windows [^#]* [23]:")
    message(FATAL_ERROR "frame ${f}: one face window without the other: ${line}")
  endif()
  if(f LESS 5 OR f GREATER 75)
    if(two)
      message(FATAL_ERROR "frame ${f}: face windows with no face in sight: ${line}")
    endif()
    if(f LESS 5)
      math(EXPR parked_before "${parked_before} + 1")
    else()
      math(EXPR parked_after "${parked_after} + 1")
    endif()
  elseif(f GREATER 7 AND f LESS 70)
    if(NOT two)
      message(FATAL_ERROR "frame ${f}: no face windows with the face in sight: ${line}")
    endif()
    if(NOT two EQUAL 64 OR NOT w3 EQUAL 96 OR NOT h2 EQUAL 60 OR NOT h3 EQUAL 88)
      message(FATAL_ERROR "frame ${f}: face windows not 40 % and 60 % of the face: ${line}")
    endif()
    math(EXPR faced "${faced} + 1")
  endif()
endforeach()
if(parked_before LESS 4 OR faced LESS 50 OR parked_after LESS 20)
  message(FATAL_ERROR "${parked_before} parked frames before the face, ${faced} with it, ${parked_after} after it:\n${out}")
endif()
message(STATUS "face windows: ${parked_before} frames parked, ${faced} on the face, ${parked_after} parked again")
