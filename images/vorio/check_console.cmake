# Drives the peripheral I/O image with --host console: the start-up
# handshake held by hand, then the script's Vorio requests; checks every
# line is a message or a "# " line, the replies in order (a refused version
# subtype and a repeated item with error 3, the transmit buffer
# acknowledged and reported with its 14 bytes, a performance snapshot
# without a buffer acknowledged), that the UART took the bytes, and the
# exit status 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/console_session.cmake)
run_console_session(vorio out lines)
set(patterns
  "^0 0x00100000000b000b$"
  "^0 0x00b0000000000020$"
  "^32 0x0000000100650100$"     # hello acknowledged
  "^32 0x0000000900670200$"     # version 9
  "^32 0x0000000003660300$"     # another subtype: error 3
  "^# alloc 0x6000$"
  "^32 0x0000000300650400$"
  "^32 0x0000000300650500$"
  "^32 0x0000000300650600$"
  "^32 0x0000000300650700$"     # device-type table: the UART's endpoints
  "^# alloc 0x8000$"
  "^# alloc 0x14000$"
  "^32 0x0000000300650800$"
  "^32 0x0000000300650900$"
  "^32 0x0000000003660a00$"     # segment list size repeated: error 3
  "^32 0x000000050065093c$"     # UART0_TX configured
  "^32 0x000000060065013c$"     # buffer acknowledged
  "^32 0x0000000e8068013c$"     # and reported: 14 bytes, completed
  "^# idle [0-9]+$"
  "^32 0x0000001000650103$")    # snapshot without a buffer: acknowledged
expect_lines_in_order("${lines}" ${patterns})
