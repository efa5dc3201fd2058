# Runs ${IMAGE} with the host scenario ${SCRIPT} and checks that the pieces
# of ${EXPECT} (a list) appear in order; the host model's faults, and
# ${FORBID} (a pattern) when given, fail the test.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 200000 --script ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(FORBID AND out MATCHES "${FORBID}")
  message(FATAL_ERROR "the output matches ${FORBID}:\n${out}")
endif()
expect_in_order("${out}" ${EXPECT})
