# Kaltro's channel 4 with a picture pool smaller than its output
# (requests_small_pool.txt): an output the host configured refuses the
# start where both sizes are known, naming the output and the sizes (once
# it answered 0 and every picture came back empty, "... is larger than its
# buffer"); one it never configured says so once at the start; laid out
# again for the output, the start is taken and pictures come.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_small_pool.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the small pool's session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "[MSC] ch 4: output 0 640x480 (format 0, the mode's) needs 307200 bytes in plane 0, its pool 76800: no pictures"
  "command 0x100 status 0x0"
  "command 0x101 status 0x0"
  "command 0xb01 status 0x0"
  "[MSC] ch 4: output 0 640x480 (format 0) needs 307200 bytes in plane 0, its pool 76800: start refused"
  "command 0x100 status 0x1"
  "command 0x117 status 0x0"
  "command 0x100 status 0x0"
  "BUF_T2H group: pool ids 136, 137, 139; sizes 17344, 307200+153600, 552960; frame counter 0"
  "command 0x101 status 0x0"
  "requests done: every answer as expected")
