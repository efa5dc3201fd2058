# Boots the 16 KB page kernel test image: its banner, then main's return.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-16k exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "Nuvex: Nuvex-simsoc-1.4.0.debug - Client: kernel-test-16k ziv-build 1.0 (1)"
  "Modules:"
  "# halt 2 (main returned)")
