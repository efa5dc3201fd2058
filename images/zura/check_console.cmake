# Drives the power-management image with --host console: the start-up
# handshake held by hand, then the script: a ping answered before the init
# message, the hello, pm_buffer given once (a second init message gets no
# second answer), and a ping after; exit status 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/console_session.cmake)
run_console_session(zura out lines)
set(init_answers 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^32 0x0002")
    math(EXPR init_answers "${init_answers} + 1")
  endif()
endforeach()
if(NOT init_answers EQUAL 1)
  message(FATAL_ERROR "${init_answers} init answers, one expected\n--- output ---\n${out}")
endif()
set(patterns
  "^0 0x00100000000b000b$"
  "^32 0x00000000000"            # hello with the capability word
  "^32 0x0006000000000000$"      # ping before the init message
  "^# alloc 0x6000$"
  "^32 0x0002"                   # the init answer
  "^32 0x0006000000000000$")     # ping after it
expect_lines_in_order("${lines}" ${patterns})
