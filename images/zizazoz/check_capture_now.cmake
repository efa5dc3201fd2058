# K71x's rear channel asked twice for a capture now while it streams: both
# answered, the two asks make one request that the frame ends serve, and
# the DEBUG `info` shows it served and nothing left waiting.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_capture_now.txt
                        --debug "find BackWide" --debug "info $BackWide"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "command 0x100 status 0x0"
  "command 0x132 status 0x0"
  "command 0x132 status 0x0"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0"
  "Capture request = state 0, countdown 0, served 1")
