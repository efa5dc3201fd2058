# Drives the kernel test image with --host console through a start-up whose
# first grant on endpoints 1, 4 and 2 lies outside DRAM
# (console_corrected.txt): each endpoint asks again and takes the corrected
# grant, the refusals reach the host ring, and the snapshot and the report
# update land in the corrected buffers.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/console_session.cmake)
run_console_session(kernel_test_corrected out lines)
expect_lines_in_order("${lines}"
  "^1 0x0010200000000000$"       # the crash-log buffer request
  "^1 0x0010200000000000$"       # again, after the refused grant
  "^# alloc 0x1000$"
  "^4 0x0010400000000000$"       # the report buffer request
  "^4 0x0010400000000000$"
  "^# alloc 0x3000$"
  "^2 0x0010100000000000$"       # the syslog ring request
  "^2 0x0010100000000000$"
  "^# alloc 0x7000$"
  "^2 0x0050000000000005$"       # six entries: start-up, three refusals, services up
  "^# peek 6372617368206c6f673a20686f737420$"
  "^1 0x0010100000001000$"       # the snapshot, in the corrected buffer
  "^4 0x0040000000000000$")      # the report update
