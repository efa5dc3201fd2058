# The FPGA bring-up board (platform 0x100E2): the IMX303 on channel 1's bus
# probes, trains its two lanes through its AUX bridge onto the link
# receiver at 5.15 Gbit/s, and streams 2048 x 1152 frames over the link at
# 240 a second (1504 lines of 4432 clocks at the later part's 1603.2 MHz) into the host's buffers: each raw frame the sensor's ramp
# with its number, each picture written, none dropped; the stop takes the
# link down. Configuration 4 (the second-readout mode, 4032 x 3024) sends
# its frames on two payloads of the link, slots 1-58 and 59-63.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100e2
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fpga.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the FPGA board session failed (${rc}):\n${out}")
endif()
set(pieces "Unknown Strobe combination, 0x303" "command 0x107 status 0x0"
    "CLPDPRidez::LinkTraining() with freq: 5150000000" "LPDP full link training passed!" "command 0x100 status 0x0"
    "host: IMX303: frame 0, 2048x1152, 1504 lines of 4432 clocks, 4157 us, over the link\n")
foreach(f 0 1 2 3 4 5 6 7)
  list(APPEND pieces "host: picture: frame ${f}, 2 plane(s), mean" "host: IMX303 raw buffer: frame ${f}, the sensor's ramp")
endforeach()
expect_in_order("${out}" ${pieces} "debug> info $ICWrapperMultiSyncCamsIC01" "droppedFrames = 0"
                "command 0x101 status 0x0" "host: requests done: every answer as expected")
if(out MATCHES "not carried" OR out MATCHES "link training had failed" OR out MATCHES "payload")
  message(FATAL_ERROR "the IMX303's link did not carry its frames on one stream:\n${out}")
endif()

file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_fpga.txt mode3)
string(REPLACE "\n0x107 1 3\n" "\n0x107 1 4\n" mode4 "${mode3}")
string(REGEX REPLACE "\nlend [^\n]*" "" mode4 "${mode4}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_fpga)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_mode4.txt "${mode4}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100e2 --requests ${dir}/requests_mode4.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "configuration 4 failed (${rc}):\n${out}")
endif()
expect_in_order("${out}" "command 0x107 status 0x0" "LPDP full link training passed!"
  "host: IMX303: frame 0, 4032x3024, " "us, over the link, payload 1 in slots 1-58, payload 2 in slots 59-63"
  "host: IMX303: frame 3, 4032x3024, " "us, over the link, payload 1 in slots 1-58, payload 2 in slots 59-63"
  "command 0x101 status 0x0" "host: requests done: every answer as expected")
