# Kaltro's channel 4 with the always-on samples shaking 0.5° about y and
# 0.3° about x at 2 Hz (requests_vis.txt):
# with property 2050 on, algorithm control's stabilisation runs on every
# preview frame, copies the motion samples and loads the back end's warper
# each frame with strip transforms that are not the identity, and the
# host's metadata carries them (section 20: 14 strips of 32 rows of the
# 432-row output window); with the property's line left out nothing is
# handed to the warper and the section says no transform. The sensor looks
# at a texture and shakes with the samples, so its pictures move; warped
# by each frame's transforms (the flow hands the back end's warp block
# no command: tools/camera/stabilised_shift_check.py warps), they move at most half as
# much from frame to frame.
foreach(enabled 1 0)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_vis.txt requests)
  if(enabled EQUAL 0)
    string(REPLACE "0x122 4 0x802 1\n" "" requests "${requests}")
  endif()
  set(file ${WORK_DIR}/requests_vis_${enabled}.txt)
  file(WRITE ${file} "${requests}")
  set(dump ${WORK_DIR}/zizazoz_vis_dump_${enabled})
  file(REMOVE_RECURSE ${dump})
  file(MAKE_DIRECTORY ${dump})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --aon-samples 700
                          --aon-shake 500 --aon-pitch 300 --requests ${file} --meta --scene texture:0,0
                          --dump-frames ${dump}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  if(NOT out MATCHES "VisCtrl4: ch 4 (on|off), frames ([0-9]+), warper loads ([0-9]+), strips ([0-9]+), longest wait [0-9]+, ring ([0-9]+), ([a-z]+)")
    message(FATAL_ERROR "no state of VisCtrl4:\n${out}")
  endif()
  set(state ${CMAKE_MATCH_1})
  set(frames ${CMAKE_MATCH_2})
  set(loads ${CMAKE_MATCH_3})
  set(ring ${CMAKE_MATCH_5})
  set(mode ${CMAKE_MATCH_6})
  if(frames LESS 20 OR ring EQUAL 0)
    message(FATAL_ERROR "stabilisation saw ${frames} frames, ${ring} samples:\n${out}")
  endif()
  if(enabled EQUAL 1 AND (NOT state STREQUAL "on" OR NOT loads EQUAL frames OR NOT mode STREQUAL "stabilising"))
    message(FATAL_ERROR "on: ${state}, ${loads} warper loads of ${frames} frames, ${mode}:\n${out}")
  endif()
  if(enabled EQUAL 0 AND (NOT state STREQUAL "off" OR NOT loads EQUAL 0))
    message(FATAL_ERROR "off: ${state}, ${loads} warper loads:\n${out}")
  endif()
  # Each delivered frame's section; the strips' offsets move with the shake.
  if(enabled EQUAL 1)
    string(REGEX MATCHALL "lens meta: stabilisation transforms 14, strip 0 offset [0-9.]+ px" lines "${out}")
  else()
    string(REGEX MATCHALL "lens meta: stabilisation transforms 0, strip 0 offset 0.00 px" lines "${out}")
  endif()
  list(LENGTH lines n)
  list(REMOVE_DUPLICATES lines)
  list(LENGTH lines distinct)
  if(n LESS 20 OR (enabled EQUAL 1 AND distinct LESS 5))
    message(FATAL_ERROR "${n} frames (${distinct} distinct) with the stabilisation section:\n${out}")
  endif()
  if(enabled EQUAL 1)
    execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/stabilised_shift_check.py
                            ${dump} --pool 137 --width 640 --height 480 --least 2
                    OUTPUT_VARIABLE shift RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the stabilised pictures move too much:\n${shift}")
    endif()
    message(STATUS "${shift}")
  endif()
  # A passing run leaves no pictures behind (a failing one keeps them to read).
  file(REMOVE_RECURSE ${dump})
endforeach()
