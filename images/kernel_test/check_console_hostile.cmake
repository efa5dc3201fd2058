# Drives the kernel test image with --host console through the start-up
# handshake and then host messages outside the protocol (console_hostile.txt):
# the image never halts, sends no second endpoint map, logs each refusal
# through syslog, and still answers the echo, the snapshot (in the buffer
# granted at start, 0x1000) and the report update.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/console_session.cmake)
run_console_session(kernel_test_hostile out lines)
set(map_blocks 0)
set(refusals 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^0 0x0080000000000117$")
    math(EXPR map_blocks "${map_blocks} + 1")
  endif()
  if(line MATCHES "^2 0x0050")
    math(EXPR refusals "${refusals} + 1")
  endif()
endforeach()
if(NOT map_blocks EQUAL 1)
  message(FATAL_ERROR "${map_blocks} endpoint maps sent, one expected\n--- output ---\n${out}")
endif()
# Three entries of the start-up, then one per refused message while the
# ring has room.
if(refusals LESS 15)
  message(FATAL_ERROR "${refusals} syslog entries, at least 15 expected\n--- output ---\n${out}")
endif()
expect_lines_in_order("${lines}"
  "^8 0x02005d6000000000$"       # the start-up's last answer
  "^0 0x0040000000000055$"       # the echo
  "^1 0x0010100000001000$"       # the snapshot, in the granted buffer
  "^4 0x0040000000000000$")      # the report update
