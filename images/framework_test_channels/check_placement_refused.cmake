# A host that lays its boot block or its channel table area where it may
# not (ARGS: the host's options): the firmware refuses it with its reason
# (REASON), answers without channels and stays up instead of returning
# from main.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${IMAGE} --host auto ${args} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# Its scenario never completes: the run's end cuts it off (exit 4).
if(NOT rc EQUAL 4)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "main returned|host ready|# halt")
  message(FATAL_ERROR "the refused handshake went on:\n${out}")
endif()
expect_in_order("${out}" "${REASON}" "no host channels")
