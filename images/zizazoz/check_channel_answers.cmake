# Kaltro's channel 4 answered as its rows say (requests_channel_answers.txt):
# a row's own status reaches the host (a bracket on a channel not
# streaming), a configuration the capture refuses answers 1 and the
# channel keeps the one it had, a read whose request is the header and its
# index answers into the host's room (three pool entries where the room
# asks for three, a configuration of 180 bytes, the defect count), the
# focus filter's extension rows answer, and a row whose answer cannot fit
# the room, or whose smallest form is past the 4 KiB message area, is
# refused naming the size.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_channel_answers.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "UNKNOWN COMMAND")
  message(FATAL_ERROR "the channel answers' session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "1024 bytes, command 0x222 status 0x1"
  "1024 bytes, command 0x107 status 0x0"
  "configuration 9 refused"
  "1024 bytes, command 0x107 status 0x1"
  "1024 bytes, command 0x105 status 0x0"
  "+8: 00000004 00000000 "
  "1024 bytes, command 0x116 status 0x0"
  "+8: 00000004 00000003 00880000 00010040 000043c0 00100000 00890001 00400040 00000000 00100000 008a0002 "
  "1024 bytes, command 0x106 status 0x0"
  "1024 bytes, command 0x517 status 0x0"
  "1024 bytes, command 0x8407 status 0x0"
  "1024 bytes, command 0x8409 status 0x0"
  "1024 bytes, command 0x840a status 0x0"
  "1024 bytes, command 0x840f status 0x0"
  "1024 bytes, command 0x8410 status 0x0"
  "CMD = 0x840d: 1024 bytes, 2714 needed"
  "1024 bytes, command 0x840d status 0x1"
  "CMD = 0x840e: 1024 bytes, 33360 needed"
  "1024 bytes, command 0x840e status 0x1"
  "CMD = 0x8307: 16 bytes, 4120 needed"
  "1024 bytes, command 0x8307 status 0x1"
  "CMD = 0xc00c: 16 bytes, 16396 needed"
  "1024 bytes, command 0xc00c status 0x1"
  "CMD = 0xa37: 16 bytes, 27272 needed"
  "1024 bytes, command 0xa37 status 0x1"
  "command 0x100 status 0x0"
  "command 0x101 status 0x0"
  "requests done: every answer as expected")
