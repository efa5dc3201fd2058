# The requests the host driver model makes the firmware refuse, each
# answered at once with its error reply and code: a version of another
# subtype, an item that does not exist, a write-once item repeated, a second
# device-type table (3, invalid value), a DMA request on the control
# endpoint (2, unsupported) and a buffer submitted with tag 0 (4).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 10000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vorio exited with ${rc}:\n${out}")
endif()
set(expected
  "host -> fw  32 0x0000000005020f00  vorio: Control tag 15 version, subtype 5"
  "fw -> host  32 0x0000000003660f00  vorio: Control tag 15 error 3 (invalid value)"
  "host -> fw  32 0x0000000132031000  vorio: Control tag 16 set item 50 to 0x1"
  "fw -> host  32 0x0000000003661000  vorio: Control tag 16 error 3 (invalid value)"
  "host -> fw  32 0x0000001002031100  vorio: Control tag 17 set item 2 to 0x10"
  "fw -> host  32 0x0000000003661100  vorio: Control tag 17 error 3 (invalid value)"
  "vorio: Control tag 18 set item 28 to"
  "fw -> host  32 0x0000000003661200  vorio: Control tag 18 error 3 (invalid value)"
  "host -> fw  32 0x0000000000071300  vorio: Control tag 19 query progress"
  "fw -> host  32 0x0000000002661300  vorio: Control tag 19 error 2 (unsupported request)"
  "host -> fw  32 0x000000020006003c  vorio: UART0_TX tag 0 submit buffer, descriptor at unit 2, flags 0x0"
  "fw -> host  32 0x000000000466003c  vorio: UART0_TX tag 0 error 4 (tag 0)")
expect_in_order("${out}" ${expected})
# Nothing the firmware refused left a buffer behind: tag 0 has no report.
if(out MATCHES "UART0_TX tag 0 buffer report")
  message(FATAL_ERROR "a refused buffer was reported:\n${out}")
endif()
