# Drives the always-on image with --host console: the kernel's start-up
# handshake by hand, then an endpoint whose host breaks the handshake order
# (the firmware keeps running and opens the next endpoint) and one whose
# handshake completes; exit status 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/console_session.cmake)
run_console_session(wakrel out lines)
set(patterns
  "^0 0x00100000000b000b$"
  "^52 0x0080000000000008$"       # hello on "wireless_chrg"
  "^46 0x0080000000000008$"       # the walk went on after the broken handshake
  "^46 0x008900000200cafe$"       # region request, 32 KiB
  "^# alloc 0x16000$"
  "^46 0x008a00000100cafe$"       # host-to-firmware ring at 0
  "^46 0x008b01000100cafe$"       # firmware-to-host ring at 16 KiB
  "^53 0x0080000000000008$")      # and the next endpoint
expect_lines_in_order("${lines}" ${patterns})
foreach(line IN LISTS lines)
  if(line MATCHES "^52 0x0089")
    message(FATAL_ERROR "the failed endpoint asked for a region:\n${out}")
  endif()
endforeach()
