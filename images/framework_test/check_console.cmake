# The same image with --host console: the console lines arrive as "# [time]
# ..." lines, the host model of the log buffer answers in this mode too,
# and the image halts once its checks are done.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 AND NOT rc EQUAL 2)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "CHECK FAILED")
  message(FATAL_ERROR "a system check failed:\n${out}")
endif()
set(expected "fw: ${BUILD} build of the framework" "fw: tree: destroyed P B C A")
if(NOT BUILD STREQUAL "neuvar")
  list(APPEND expected "host: log: message 4\n")
endif()
list(APPEND expected " checks, 0 failed; main returns on CPU 0\n" "# halt 2 main returned")
expect_in_order("${out}" ${expected})
