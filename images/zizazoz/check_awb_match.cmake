# Multi-camera white-balance matching on Kaltro (requests_awb_match.txt):
# with channels 0 and 1 in one synchronised group, the session reaches
# the white-balance filter and the master's frames carry the other
# channel's matched gains (the default colour-matching model), which that
# channel takes as its own.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_awb_match.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "Create Session numCh 2, chMask 3 numGrps 1"
  "matched to master ch "
  "host: requests done: every answer as expected")
string(REGEX MATCH "ch ([01]) matched to master ch ([01]): gains R ([0-9]+) G ([0-9]+) B ([0-9]+), ([0-9]+) K" m "${out}")
if(CMAKE_MATCH_1 STREQUAL "" OR CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "no slave of another channel: ${m}")
endif()
if(NOT CMAKE_MATCH_4 EQUAL 4096)
  message(FATAL_ERROR "the slave's green gain is not unity: ${m}")
endif()
foreach(g ${CMAKE_MATCH_3} ${CMAKE_MATCH_5})
  if(g LESS 2048 OR g GREATER 65535)
    message(FATAL_ERROR "a slave gain outside [2048, 65535]: ${m}")
  endif()
endforeach()
if(CMAKE_MATCH_6 LESS 2500 OR CMAKE_MATCH_6 GREATER 6500)
  message(FATAL_ERROR "the slave's colour temperature lies outside the table: ${m}")
endif()
