# Kaltro (0x100E3) with --sensor 1=IMX503 and its module image
# (tools/camera/imx503_nvm.py's, -DNVM): the IMX503 probes at 0x10 on
# channel 1's bus ahead of the simulated sensor's row (identity 05 03),
# sizes its split phase-detection side band (the full array's 2,642,448
# bytes), reads its 8192-byte image from its OTP pages, counts the
# image's thirteen defect pixels in mode 0 (a partner off the array
# dropped, a pixel named twice kept once), sends mode 0 of the TN table,
# trains its link at 8.6 Gbit/s and streams 3808-line frames of 8.33 ms
# over it; channel 4 keeps the simulated sensor's frames.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the IMX503 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX503::IsAttached : SensorID(at 0000): 0503  LINE:882"
  "IMX503: isAttach(3)"
  "splitPD cap 2642448"
  "IMX503::IsAttached OK"
  "command 0x107 status 0x0"
  "command 0x517 status 0x0"
  "IMX503 TN Sensor C0000 Config FW Ver: 18.0.0, Cfg#: 0"
  "HsOutputVoltage (indv) IMX503: 300 mV: reg: 0x08"
  "CLPDPRidez::LinkTraining() with freq: 8600000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "command 0x100 status 0x0"
  "host: IMX503: frame 0, 3808 lines of 4464 clocks, 8332 us"
  "host: IMX503: frame 3, "
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(NOT out MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: 00000001 00000000 0000000d( [^\n]*)?\n")
  message(FATAL_ERROR "mode 0 does not hold the module image's thirteen defect pixels:\n${out}")
endif()
if(out MATCHES "IMX503: frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "an IMX503 frame did not cross its link:\n${out}")
endif()
string(REGEX MATCHALL "host: IMX503: frame [0-9]+," frames "${out}")
list(LENGTH frames count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} IMX503 frames:\n${out}")
endif()
