# Kaltro (0x100E3) with --sensor 1=IMX503, channel 1 handling stream
# errors (0x500 = 1) from its start. Both channels take sensor interface
# 0 on this board, so channel 1's filter counts channel 4's 40 ms frame
# edges: its watchdog runs out before the first, and the stream restarts.
# The restart hands the interface's input to channel 1's link, so after
# channel 1's stop channel 4's frame never ends: its stop ends at its
# doubled watchdog and the statistics' time-out, and is answered then.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2000000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_imx503_error_handling.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the IMX503 session with error handling failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x122 status 0x0"
  "host: IMX503: frame 0, 3808 lines of 4464 clocks, 8332 us"
  "ICWrapperMultiSyncCamsIC01: Perform error recovery (1), fc(-1)."
  "command 0x101 status 0x0"
  "ICWrapperMultiSyncCamsIC02 Aborting @"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(out MATCHES "Perform error recovery \\(2\\)")
  message(FATAL_ERROR "channel 1 restarted more than once:\n${out}")
endif()
