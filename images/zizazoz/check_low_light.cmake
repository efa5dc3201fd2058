# Kaltro's channel 4 at 640 x 480 (requests_low_light.txt) under a
# neutral scene below 1 lux (--scene 0.02:5000: 0.02 codes a millisecond
# at unity gain): the exposure stretches the frame past its 40 ms to its
# longest integration and raises the sensor's gain to its top, both lux
# readings of the host metadata are below 1, and the pictures keep the
# level numpy gives from the scene and the exposure and gain each frame
# carries (tools/camera/low_light_check.py).
set(scene 0.02)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --meta --scene ${scene}:5000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_low_light.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}\n${err}")
endif()
set(log ${CMAKE_CURRENT_BINARY_DIR}/low_light.log)
file(WRITE ${log} "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/low_light_check.py ${scene}
                INPUT_FILE ${log} OUTPUT_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE ${log})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the low-light route is off numpy's:\n${check}")
endif()
message(STATUS "${check}")
