# The camera's framework test image with a log buffer in the host's boot
# block: once the channels are up the logger writes into the buffer, so
# every text reaches the host there (read back slot by slot) and none on
# "TERMINAL"; the conversation goes on as without it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shared_region.cmake)
execute_process(COMMAND ${IMAGE} --host auto --log-buffer OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "host: TERMINAL|MISMATCH|WRONG|MOVED|ERR: boot")
  message(FATAL_ERROR "a text went to TERMINAL, or the host model found a fault:\n${out}")
endif()
shared_region("${out}")
shared_at(0x40000 slots_at)
expect_in_order("${out}"
  "host: SHAREDMALLOC allocate 98304 bytes tag 0x4c4f47 -> ${slots_at}"
  "host: log: page wiring: enabled\n"
  "host: log: mmu logger : enabled\n"
  "host: log: fw: zizazoz build: image at 0x40000000, platform 0x4b39\n"
  "host: log: ERR: : an error line\n"
  "host: log: a log line\n"
  "host: log: fw: held-back text 9\n"
  "host: IO: 3 requests answered in place and in request order"
  "host: resumed: register 7 = the handshake word"
  "host: IO: 4 requests answered in place and in request order, after the resume too")
