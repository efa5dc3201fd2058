# Boots the two-CPU kernel test image: each pinned thread reports the CPU
# it ran on, then main returns (halt 2, exit 0); every line carries its
# virtual time, and the halt its reason, as on every kernel test image.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-smp exited with ${rc}:\n${out}")
endif()
foreach(line "thread main runs on CPU 0" "thread cpu0-worker runs on CPU 0" "thread cpu1-worker runs on CPU 1")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${line}\" in:\n${out}")
  endif()
endforeach()
expect_in_order("${out}" "both CPUs ran their threads" "# halt 2 (main returned)"
  "# scenario complete at")
if(NOT out MATCHES "\n\\[ +[0-9]+ us\\] both CPUs ran their threads\n\\[ +[0-9]+ us\\] # halt 2 \\(main returned\\)\n")
  message(FATAL_ERROR "no time stamps, or no halt reason:\n${out}")
endif()
