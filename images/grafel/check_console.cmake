# Drives a graphics image with --host console: the start-up handshake held
# by hand, the host's memory poked into the loader's window, the init
# message (two doorbells: the banner and the start-up line), the
# firmware-initialised word read as 1 and the log channel's write index 2,
# a kick of data master 1 whose handler and kick-processing trace entries
# (the handler's two, the kick's and one per kick-ring group) land in the trace
# ring, a kick of index 3 that adds none, and a current recovery request
# that sets the recovery-requested word; exit status 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/console_session.cmake)
run_console_session(grafel out lines)
set(patterns
  "^0 0x00100000000b000b$"
  "^32 0x0042000000000000$"
  "^32 0x0042000000000000$"
  "^# peek 01000000$"   # firmware-initialised word
  "^# peek 02000000$"   # log channel 1's write index
  "^# peek 09000000$"   # trace write index after the kick (its power-up runs the interrupt thread too)
  "^# peek 09000000$"   # unchanged by the kick of index 3
  "^# peek 01000000$")  # recovery requested
expect_lines_in_order("${lines}" ${patterns})
