# The host's photometer on Kaltro's exposure loop (requests_ae_flicker.txt):
# five reports of 50.4 Hz each answer status 0 and the one short of its
# fields is refused, and the session still ends with every answer as
# expected.
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ae_flicker.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} before the requests were done:\n${out}")
endif()
string(REGEX MATCHALL "command 0x8208 status 0x[0-9a-f]+" answers "${out}")
list(LENGTH answers n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "expected six photometer answers, saw ${n}:\n${out}")
endif()
list(SUBLIST answers 0 5 taken)
list(REMOVE_DUPLICATES taken)
list(GET answers 5 short)
if(NOT taken STREQUAL "command 0x8208 status 0x0" OR short MATCHES "status 0x0$")
  message(FATAL_ERROR "the reports were not answered as expected (${answers}):\n${out}")
endif()
