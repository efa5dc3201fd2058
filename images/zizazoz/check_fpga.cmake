# The FPGA bring-up board (platform 0x100E2): the IMX303 on channel 1's bus
# probes, trains its two lanes through its AUX bridge onto the link
# receiver at 5.15 Gbit/s, and streams 2048 x 1152 frames over the link at
# 120 a second; the capture's machine counts their rising syncs and drops
# each (no buffers lent); the stop takes the link down.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100e2
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fpga.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the FPGA board session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "Unknown Strobe combination, 0x303"
  "command 0x107 status 0x0"
  "CLPDPRidez::LinkTraining() with freq: 5150000000"
  "LPDP full link training passed!"
  "command 0x100 status 0x0"
  "host: IMX303: frame 0, 2048x1152, over the link"
  "host: IMX303: frame 5, 2048x1152, over the link"
  "debug> info $ICWrapperMultiSyncCamsIC01"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(out MATCHES "not carried" OR out MATCHES "link training had failed")
  message(FATAL_ERROR "the IMX303's link did not carry its frames:\n${out}")
endif()
if(NOT out MATCHES "events: [^\n]* 32:([5-9]|[1-9][0-9]) " OR NOT out MATCHES "droppedFrames = ([5-9]|[1-9][0-9])")
  message(FATAL_ERROR "the IMX303's frames did not reach channel 1's capture:\n${out}")
endif()
