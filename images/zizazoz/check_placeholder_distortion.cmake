# The placeholder sensors' board (platform 65764): a channel whose sensor
# is the placeholder has no module and no lens record, so its distortion
# information (CH_DISTORTION_INFO_GET, 0x7001) answers with the record
# zeroed, done, for both the record (type 0) and the second set (type 1),
# and no read of it fails.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(WRITE ${WORK}/requests_placeholder_distortion.txt
     "0x0 0x31\nwait 30000\n@distortion-info 0 0 absent\n@distortion-info 0 1 absent\n@distortion-info 1 0 absent\nwait 10000\n0x1 0x30\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --platform 65764
                        --requests ${WORK}/requests_placeholder_distortion.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the placeholder distortion session failed (${rc}):\n${out}")
endif()
if(out MATCHES "Distortion get fail")
  message(FATAL_ERROR "a placeholder's distortion record was read as a failure:\n${out}")
endif()
expect_in_order("${out}"
  "CH_DISTORTION_INFO_GET channel 0 type 0"
  "command 0x7001 status 0x0 (as expected)"
  "distortion info: ch 0 type 0: no record"
  "CH_DISTORTION_INFO_GET channel 0 type 1"
  "command 0x7001 status 0x0 (as expected)"
  "distortion info: ch 0 type 1: no record"
  "CH_DISTORTION_INFO_GET channel 1 type 0"
  "command 0x7001 status 0x0 (as expected)"
  "distortion info: ch 1 type 0: no record"
  "host: requests done: every answer as expected")
