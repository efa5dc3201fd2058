# Boots the kernel test image and checks the story it tells.
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-aon exited with ${rc}:\n${out}")
endif()
set(expected
  "Nuvex: Nuvex-simsoc-1.4.0.debug - Client: kernel-test-aon ziv-build 1.0 (1)"
  "init: platform start answered 0x0"
  "init: a second platform start answered 0x80000009"
  "init: the start-up context is now thread \"init\""
  "low: effective priority 30 while holding the lock"
  "high: got the lock, counter 11"
  "low: released the lock, back at priority 10"
  "kt_work: tick 3 at 3000 us"
  "init: consumer ended and was reclaimed"
  "# halt 2 (main returned)")
set(rest "${out}")
foreach(line IN LISTS expected)
  string(FIND "${rest}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing or out of order: ${line}\n--- output ---\n${out}")
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()
