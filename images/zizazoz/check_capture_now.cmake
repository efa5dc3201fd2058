# K71x's rear channel asked twice for a capture now while it streams: both
# answered, the two asks make one request that the frame ends serve; then
# a quadra capture's request, whose sensor-contexts machine hears the
# quadra on, its no-switch answer (back to normal) and the quadra off at
# the serve (three posts; the switch machine none, nor the stop a machine
# at rest). The
# DEBUG `info` shows both served and nothing left waiting.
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
  "command 0x131 status 0x0"
  "command 0x132 status 0x0"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0"
  "side machines: FSMFlash 0/0 FSMFocus 0/0 FSMCS 0/0 FSMCSs 0/3"
  "Capture request = state 0, countdown 0, served 2")
