# The host asks the kernel test image for a crash 1.2 ms in: the core writes
# the log into the host's buffer, reports it and stops with code 6; the
# host decodes it section by section.
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --crash-at-us 1200 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-aon --crash-at-us exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}" "host -> fw   1 0x0000000000000022  crashlog: crash request"
  "crashlog: log of reason 34" "crashlog: crash log version 0x301" "crashlog:   message: Message Log"
  "crashlog: section Cver" "crashlog: section Ctim" "crashlog: section Ccst" "crashlog: section Csta"
  "crashlog: section Cnvx" "crashlog: section Cmbx" "crashlog: section Ccdp" "# halt 6 (crash logged)")
