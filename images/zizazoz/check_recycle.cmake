# Kaltro's channel 4 (requests_recycle.txt): while every buffer of the
# channel is recycled in the firmware (recycle mode 0, then start) the
# sink lets go of the channel, and no frame of it reaches the host (the
# host model fails any delivery of the channel's pools meanwhile); once
# stopped the frames come again, numbered on past the ones recycled.
# Recycling only the empty buffers keeps the frames coming.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_recycle.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  string(REGEX MATCHALL "[^\n]*WRONG[^\n]*" bad "${out}")
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${bad}")
endif()
expect_in_order("${out}"
  "BUF_T2H group: pool ids 136, 137, 139"
  "command 0x10f status 0x0"
  "recycle: ch 4 delivers again; the frames recycled meanwhile never came"
  "command 0x110 status 0x0"
  "BUF_T2H group: pool ids 136, 137, 139"
  "command 0x10f status 0x0"
  "BUF_T2H group: pool ids 136, 137, 139"
  "command 0x110 status 0x0"
  "host: requests done: every answer as expected")
