# Kaltro's grey scene at five brightnesses (0.5, 3, 10, 100 and 1000 codes
# a millisecond, 6500 K; requests_ae_levels.txt): the weighted metering
# holds one target at every lux, so each settles at the picture level of
# brightness 10, the one whose exposure (about 17 ms) holds nothing back
# for highlights; from about 100 codes a millisecond the exposure keeps
# its EV-minus factor (1.41) from the sensor and the back end's gain stage
# must give it back (it settled at luma 46 where 10 settled at 61).
# tools/camera/ae_levels.py reads the last picture and raw frame of each
# session with numpy: brightness 10's raw green is the target, every
# picture's mean luma brightness 10's within 3 codes.
set(dirs "")
foreach(b 10 0.5 3 100 1000)
  set(d ${DUMP}/${b})
  file(REMOVE_RECURSE ${d})
  file(MAKE_DIRECTORY ${d})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene ${b}:6500
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ae_levels.txt --dump-frames ${d}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer")
    message(FATAL_ERROR "brightness ${b}: exited with ${rc} or a wrong answer:\n${out}")
  endif()
  list(APPEND dirs ${d})
endforeach()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/ae_levels.py ${dirs}
                OUTPUT_VARIABLE levels ERROR_VARIABLE levels RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${DUMP})
if(NOT rc EQUAL 0 OR NOT levels MATCHES "ae levels: 5 passed, 0 failed")
  message(FATAL_ERROR "the settled levels are not the target's:\n${levels}")
endif()
message(STATUS "${levels}")
