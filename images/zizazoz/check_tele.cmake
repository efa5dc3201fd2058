# Y63B's BackTele (platform 0xE3): with no IMX356A on bus 8 the probe list's
# next row, the IMX613, attaches at 0x20; its OTP image
# (tools/camera/imx613_otp.py's) read from the part into the block-registry
# container, its defect map and its phase pixels' gain and crosstalk maps
# (decoded into the phase-detection unit); configuration 0 set with the TN streams,
# the AUX-less fast training passed and its 120 frames a second over the
# link into the capture.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0xe3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tele.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the tele session failed (${rc}):\n${out}")
endif()
if(out MATCHES "Dropping WRITE" OR out MATCHES "Fail to ")
  message(FATAL_ERROR "a register write was lost on the bridged bus:\n${out}")
endif()
expect_in_order("${out}"
  "IMX613::IsAttached : SensorID(at 0000): 0613"
  "supported = 1"
  "BackTeleSensor: block-registry NVM: project 0x39 version 0"
  "BackTeleSensor: PDAF calibration unit decoded: gain H0 1030 H1 1030 at the centre"
  "IMX613 TN Sensor C3001 Config FW Ver: 2.1.4, Cfg#: 0"
  "***** IMX613: Using AUX-LESS LPDP configuration *****"
  "IMX613 Man Fast Link Training Passed: 0x4d"
  "command 0x100 status 0x0"
  "host: IMX613: frame 0, 3600 lines of 2360 clocks, 8329 us"
  "host: IMX613: frame 2, 3600 lines of 2360 clocks, 8329 us"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(out MATCHES "defect map cut")
  message(FATAL_ERROR "the default image's defect map was cut:\n${out}")
endif()
