# Kaltro's one-shot focus on bars sharp at P (requests_af.txt): the host AF
# section's frame score of every frame of the scan and after it is the
# gradient curve scipy and numpy give for the lens position the frame was
# painted at (tools/camera/af_curve_check.py), up to the statistics' gain
# and noise floor, with its top at the frame painted nearest P; so is the
# section's first focus value of window 0, within its rounding.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --scene 10:6500:f${P}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_af.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# A window of the run: 4 when its scenario goes on past it.
if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
set(log ${OUT}/af_curve_${P}.log)
file(WRITE ${log} "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/af_curve_check.py ${log} ${P}
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "af curve: [0-9]+ frames .*: ok")
  message(FATAL_ERROR "the frames' scores are not the scene's gradient curve:\n${oracle}")
endif()
file(REMOVE ${log})
message(STATUS "P ${P}: ${oracle}")
