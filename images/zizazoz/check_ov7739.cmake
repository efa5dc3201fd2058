# The FPGA board without an IMX303 (platform 0x100E2, --ov7739): the list
# tries the OV7739 after the IMX303 and channel 0 finds it (its id picks
# no strobe); configuration 0 and the start take it out of standby (mode
# register 0x3008 reads 0x02 over bus 0 while the channel streams, and its
# VGA frames on its one lane enter CSI-2 port 0, which its channel set up
# for them), each frame reaches the host: its picture written, its raw
# buffer the board's ramp with its number, none dropped; the stop puts it
# back (0x42).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100e2 --ov7739
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ov7739.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the OV7739 session failed (${rc}):\n${out}")
endif()
set(pieces "Unknown Strobe combination, 0x7739" "command 0x107 status 0x0" "command 0x100 status 0x0"
    "host: sensor: frame 0, 640 x 480, first pixel 0, into CSI-2 port 0")
foreach(f 0 1 2 3 4)
  list(APPEND pieces "host: picture: frame ${f}, 2 plane(s), mean" "host: OV7739 raw buffer: frame ${f}, the sensor's ramp")
endforeach()
expect_in_order("${out}" ${pieces}
  "+8: 00000000 0000003c 00003008 00000002 02000000 00000001"
  "Output frames = 5, droppedFrames = 0"
  "command 0x101 status 0x0"
  "+8: 00000000 0000003c 00003008 00000002 42000000 00000001"
  "host: requests done: every answer as expected")
if(out MATCHES "dropped by CSI-2 port 0")
  message(FATAL_ERROR "the OV7739's frames were refused by the port:\n${out}")
endif()
