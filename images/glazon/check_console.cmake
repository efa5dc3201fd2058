# Drives the display image with --host console: the start-up handshake held
# by hand, then the script: the echo answered, the ktr ring described (4001
# slots, time type 1) and a notice after the enable, the system endpoint's
# ready acknowledged and its buffer asked for; every line is a message
# or a "# " line, and the exit status is 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/console_session.cmake)
run_console_session(glazon out lines)
set(patterns
  "^0 0x00100000000b000b$"
  "^0 0x008000000000001f$"
  "^0 0x00880001008037ff$"
  "^4 0x0010400000000000$"       # report buffer request
  "^# alloc 0x1000$"
  "^# alloc 0x5000$"
  "^2 0x0050000000000000$"       # the banner's entry
  "^0 0x0040000012345678$"       # echo reply
  "^3 0x001"                     # the ring
  "^3 0x0080000100000fa1$"       # 4001 slots, time type 1
  "^3 0x0050000000000000$"       # records available after the enable
  "^32 0x00a0000000000008$"      # ready acknowledged
  "^32 0x008900000200cafe$")     # a 32 KiB buffer asked for
expect_lines_in_order("${lines}" ${patterns})
