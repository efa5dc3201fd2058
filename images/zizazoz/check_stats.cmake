# Kaltro's session with boot argument 1 (--stats): every returned host
# metadata buffer holds the frame's statistics in section 11, at the
# section's offset rounded up to 64, whole inside the buffer.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --stats
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "a wrong answer or buffer:\n${out}")
endif()
expect_in_order("${out}"
  "lend step 22: 8 buffers to pool id 136"
  "host metadata: frame 0," "stats: frame 0: section at 16896, size 110976"
  "host metadata: frame 1," "stats: frame 1: section at 16896, size 110976"
  "host metadata: frame 2," "stats: frame 2: section at 16896, size 110976"
  "host: requests done: every answer as expected")
