# Face metering on Kaltro's channel 4 (requests_ae_faces.txt): a grey
# scene with a patch of 0.3 times its light where the detection stand-in
# reports a face from frame 5 to 69. In metering mode 1 the face's state
# goes NEW, CONFIRMING, DETECTED; the face region's brightness rises toward
# the face target (140) as the exposure blends face and scene, and the
# sensor's exposure x gain ends above mode 0's, which meters the scene
# alone (the same script without the mode). Once the face is gone its
# prediction fades out over 400 ms: LOST, FADING, then INIT. With a body
# scripted about the face (which stays), the lost face is dragged along
# with it and is still tracked 1.2 s later (it would live 5000 ms).
cmake_policy(SET CMP0057 NEW)
set(scene 10:6500:p0.375,0.3,0.25,0.3,0.3)
execute_process(COMMAND ${IMAGE} --host auto --run-us 6000000 --platform 0x100E3 --scene ${scene}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ae_faces.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_ae_faces.txt script)
string(REPLACE "0x8206 4 1\n" "" script0 "${script}")
set(plain ${CMAKE_CURRENT_BINARY_DIR}/requests_ae_faces_mode0.txt)
file(WRITE ${plain} "${script0}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 6000000 --platform 0x100E3 --scene ${scene} --requests ${plain}
                OUTPUT_VARIABLE out0 RESULT_VARIABLE rc0)
if(NOT rc0 EQUAL 0 OR out0 MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} (mode 0) exited with ${rc0} or a wrong answer:\n${out0}")
endif()
if(out0 MATCHES "FlowAE00Dev04: face ")
  message(FATAL_ERROR "metering mode 0 printed face states:\n${out0}")
endif()

# Per frame: state and face brightness.
string(REGEX MATCHALL "FlowAE00Dev04: face [A-Z]+ frame [0-9]+ faces [0-9]+ bodies [0-9]+: scene [0-9.]+ face [0-9.]+"
       lines "${out}")
set(states "")
foreach(l IN LISTS lines)
  string(REGEX MATCH "face ([A-Z]+) frame ([0-9]+) .* face ([0-9.]+)$" m "${l}")
  set(state_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  set(face_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  list(APPEND states "${CMAKE_MATCH_2}:${CMAKE_MATCH_1}")
endforeach()
foreach(want "5:NEW" "6:CONFIRMING" "60:DETECTED")
  if(NOT want IN_LIST states)
    message(FATAL_ERROR "no face state ${want}; states: ${states}\n${out}")
  endif()
endforeach()
# The face's brightness at frame 60 against frame 5: up by a tenth at least,
# still at or below the target.
string(REGEX REPLACE "\\..*" "" f5 "${face_5}")
string(REGEX REPLACE "\\..*" "" f60 "${face_60}")
math(EXPR low "${f5} * 11 / 10")
if(f60 LESS low OR f60 GREATER 140)
  message(FATAL_ERROR "the face region rose from ${face_5} to ${face_60}, not toward 140: ${states}")
endif()
# The disappearance: LOST within 15 frames of frame 70, FADING after it, INIT last.
set(lost "")
set(fading "")
set(init "")
foreach(s IN LISTS states)
  string(REPLACE ":" ";" p "${s}")
  list(GET p 0 f)
  list(GET p 1 st)
  if(f GREATER_EQUAL 70)
    if(st STREQUAL "LOST" AND lost STREQUAL "")
      set(lost ${f})
    elseif(st STREQUAL "FADING" AND fading STREQUAL "" AND NOT lost STREQUAL "")
      set(fading ${f})
    elseif(st STREQUAL "INIT" AND init STREQUAL "" AND NOT fading STREQUAL "")
      set(init ${f})
    endif()
  endif()
endforeach()
# 40 ms frames: last seen at 69, gone once more than 400 ms have passed.
if(lost STREQUAL "" OR fading STREQUAL "" OR init STREQUAL "" OR lost LESS 79 OR lost GREATER 81)
  message(FATAL_ERROR "the lost face went LOST at '${lost}', FADING at '${fading}', INIT at '${init}': ${states}")
endif()

# Exposure x gain at frame 60: mode 1 above mode 0 by 5 % at least.
foreach(run out out0)
  if(NOT ${run} MATCHES "sensor: frame 60 exposure ([0-9]+) us gain (0x[0-9a-f]+)")
    message(FATAL_ERROR "no sensor line for frame 60:\n${${run}}")
  endif()
  math(EXPR g "${CMAKE_MATCH_2}")
  math(EXPR p_${run} "${CMAKE_MATCH_1} * ${g}")
endforeach()
math(EXPR floor "${p_out0} * 105 / 100")
if(p_out LESS floor)
  message(FATAL_ERROR "mode 1's exposure x gain ${p_out} is not above mode 0's ${p_out0}")
endif()

# The same face with a body about it that stays: the face outlives 400 ms.
string(REPLACE "@faces 70\n" "@faces 70\n@bodies 5 0.3 0.25 0.4 0.75 9\n" script_body "${script}")
set(body ${CMAKE_CURRENT_BINARY_DIR}/requests_ae_faces_body.txt)
file(WRITE ${body} "${script_body}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 6000000 --platform 0x100E3 --scene ${scene} --requests ${body}
                OUTPUT_VARIABLE outb RESULT_VARIABLE rcb)
if(NOT rcb EQUAL 0 OR outb MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} (with a body) exited with ${rcb} or a wrong answer:\n${outb}")
endif()
if(NOT outb MATCHES "FlowAE00Dev04: face DETECTED frame 100 faces 1 bodies 1:")
  message(FATAL_ERROR "the face lost with its body in view was not kept at frame 100:\n${outb}")
endif()

# Ten faces side by side (each 0.07 of the width, 0.095 apart: neighbours
# score above the tracker's position threshold against each other): the
# tracker keeps all ten from the frame they come, and each frame's
# exposure section names the first eight with their boxes in pixels (the
# host model checks every field against the script).
set(row "")
foreach(k RANGE 0 9)
  math(EXPR x "20 + 95 * ${k}")
  math(EXPR id "${k} + 1")
  if(x LESS 100)
    set(x "0${x}")
  endif()
  string(APPEND row " 0.${x} 0.4 0.07 0.1 ${id}")
endforeach()
string(REGEX REPLACE "@faces 5 [^\n]*\n" "@faces 5${row}\n" script_ten "${script}")
string(REPLACE "@faces 70\n" "" script_ten "${script_ten}")
string(REPLACE "@frames 110\n" "@frames 40\n" script_ten "${script_ten}")
set(ten ${CMAKE_CURRENT_BINARY_DIR}/requests_ae_faces_ten.txt)
file(WRITE ${ten} "${script_ten}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 10:6500 --requests ${ten}
                OUTPUT_VARIABLE outt RESULT_VARIABLE rct)
if(NOT rct EQUAL 0 OR outt MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} (ten faces) exited with ${rct} or a wrong answer:\n${outt}")
endif()
foreach(frame 5 6 30)
  if(NOT outt MATCHES "FlowAE00Dev04: face [A-Z]+ frame ${frame} faces 10 bodies 0:")
    message(FATAL_ERROR "the tracker does not hold the ten faces at frame ${frame}:\n${outt}")
  endif()
  if(NOT outt MATCHES "host metadata: frame ${frame}, [^\n]*, ae faces 8 bodies 0")
    message(FATAL_ERROR "frame ${frame}'s exposure section names not the first eight faces:\n${outt}")
  endif()
endforeach()
