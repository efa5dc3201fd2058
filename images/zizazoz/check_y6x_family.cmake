# Y63B (0xE3) with --tele IMX356A (the super-wide IMX372 is the board's
# without an option): beside the wide
# IMX603, the IMX356A's probe (first on the tele list, ahead of the
# IMX613) takes the part at 0x20 on bus 8 and the IMX372's the part at
# 0x20 on bus 7; each channel's start sends its mode 0, trains the link of
# its three lanes over AUX at 6.216 Gbit/s and streams 3198-line frames of
# 16.67 ms over it, one channel after the other (the host's shared memory
# holds one full-size channel's buffers at a time).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE3 --tele IMX356A
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_y6x_family.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the Y6x family session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX603::IsAttached OK"
  "IMX356A: IsAttached: Line:117"
  "IMX372: CImageSensorIMX372: 0372"
  "IMX356A Sensor C0000 Config FW Ver: 4.7.2, Cfg#: 0"
  "CLPDPRidez::LinkTraining() with freq: 6216000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "host: IMX356A: frame 0, 3198 lines of 4128 clocks, 16668 us"
  "host: IMX356A: frame 5, "
  "IMX372 ES2 Sensor Config FW Ver: 4.7.4, Cfg#: 0"
  "CLPDPRidez::LinkTraining() with freq: 6216000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "host: IMX372: frame 0, 3198 lines of 4128 clocks, 16668 us"
  "host: IMX372: frame 5, "
  "host: requests done: every answer as expected")
if(out MATCHES "IMX613::IsAttached OK")
  message(FATAL_ERROR "the IMX613 took the tele channel ahead of the IMX356A:\n${out}")
endif()
if(out MATCHES "(IMX356A|IMX372): frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "a family frame did not cross its link:\n${out}")
endif()
