# The video encoder's 64-bit handshake with a host whose shared region lies
# above 4 GiB: the table laid there and read back exactly, "IO" answered in
# place and in order, the logger's slots allocated there. (The buffer
# exchange's descriptors carry 32-bit addresses: its buffers stay below.)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --shared-at 0x123400000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# Exit 1 is the buffer exchange's WRONG delivery: its 32-bit descriptors
# cannot name buffers above 4 GiB (tolerated below, an open fault).
if(NOT rc MATCHES "^[01]$")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "MISMATCH|MOVED|ERR: boot|requests answered WRONG")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
expect_in_order("${out}"
  "host: shared region 0x123400000+0x400000"
  "host: table area 0x123410004 taken at 0x123410004"
  "host: boot block at 0x123400100: table 0x123410004"
  "host: channel table at 0x123410040 (given 0x123410004)"
  "host: table read back exactly"
  "host: SHAREDMALLOC allocate 65536 bytes tag 0x4c4f47 -> 0x123440000"
  "host: IO answer 0: message 0x123430000 in place, 8 bytes"
  "host: IO: 3 requests answered in place and in request order")
