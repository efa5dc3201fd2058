# The host's capture configuration (0x140) reaches the frame history's
# capture mode (Kaltro, channel 4): mode 1 asks two passes of a capture,
# and as the channel's multi-pass machine is idle the mode is current at
# once (pass 0 of 2); mode 2 is a single pass again. The other channels
# keep one pass. The machine stays idle: nothing in the system starts it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_vault_capture_mode)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/requests.txt "0x0 0x101\n0x140 4 1 0\n@debug find FlowFrameVault\n@debug info $FlowFrameVault\n0x140 4 2 0\n@debug info $FlowFrameVault\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "command 0x140 status 0x0" "CH 3" "multi-pass state 0 (idle), pass 0 of 1"
  "CH 4" "multi-pass state 0 (idle), pass 0 of 2" "CH 5" "multi-pass state 0 (idle), pass 0 of 1"
  "command 0x140 status 0x0" "CH 4" "multi-pass state 0 (idle), pass 0 of 1"
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "pass 0 of 2" two "${out}")
list(LENGTH two n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${n} channels with two passes, not one:\n${out}")
endif()
