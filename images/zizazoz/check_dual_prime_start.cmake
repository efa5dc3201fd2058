# The rear dual wrapper's slave start on Y63B (0xE3, --boot-arg16 2;
# requests_dual_prime_start.txt): while the pair is synchronised channel
# 1's own stream start is held ("starts with ch 0's next frame"), and the
# pair's next synchronised frame starts it as the line's follower from the
# wide camera's exposure matched to it ("started by its leader"); the
# IMX613 then sends its frames and no frame-done watchdog fires. The
# pair's report counts one start and shows the focus estimator started
# from its defaults.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE3 --shared-mib 512 --boot-arg16 2
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_dual_prime_start.txt
                        --debug "find ICWrapperDualPrime" --debug "info $ICWrapperDualPrime"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "Frame done timeout")
  message(FATAL_ERROR "the rear pair's session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "ICWrapperDualPrime: ch 1 starts with ch 0's next frame"
  "command 0x100 status 0x0"
  "BackTele: started by its leader: "
  "IMX613: frame 0, "
  "IMX613: frame 10, "
  "host: requests done: every answer as expected"
  "debug| ICWrapperDualPrime: slave starts 1, focus estimator: "
  "slope 2.720, offset -4.200")
string(REGEX MATCHALL "BackTele: started by its leader" starts "${out}")
list(LENGTH starts n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "channel 1 was started ${n} times:\n${out}")
endif()
