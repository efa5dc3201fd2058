# POWERDOWN: acknowledged in its own entry with cmdStatus 0 and answered by
# no notification; the encoder then leaves its shutdown word in mailbox
# register 0 and serves nothing more.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 60000 --script ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "host: notify CORVO_CMD_CONFIG_DONE client 1 plane 256 status 0x00ee0000"
  "host: IO ack: \"raw 11 24 1\" id 11, 64 bytes, cmdStatus 0"
  "host: scenario done: 2 commands, 1 notifications, every answer as expected"
  "host: register 0: shutdown word 0x08042006")
if(out MATCHES "Exception|# halt")
  message(FATAL_ERROR "the shutdown did not stop quietly:\n${out}")
endif()
