# Kaltro (0x100E3) with --sensor 0=IMX503 --sensor 2=IMX372, each with its
# module image (-DNVM503, -DNVM372): the IMX503 probes at 0x10 on channel
# 0's bus 4, the IMX372 at 0x20 on channel 2's bus 5; each reads its image
# from its OTP pages and counts its defect pixels in mode 0 (13 and 11);
# one channel after the other (the host's shared memory holds one
# full-size channel's buffers at a time) sends its mode (the IMX503's
# split phase-detection mode 3, the IMX372's 0), sets the channel's own
# output level (channel 0's 450 mV; channel 2 names none), trains its
# three lanes over AUX (8.6 and 6.216 Gbit/s) and streams over them; the
# capture's start takes the IMX503's side band of the full array
# (2,642,448 bytes) for its link, and once the readout is asked for the
# part sends, beside each frame, the side band the driver programmed: 528
# x 1588 luminance values, 2,642,448 bytes in 6882 packets.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x100E3 --sensor 0=IMX503 --sensor 2=IMX372
                        --family-nvm 0=${NVM503} --family-nvm 2=${NVM372}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family_pair.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no memory")
  message(FATAL_ERROR "the IMX503 and IMX372 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX503::IsAttached : SensorID(at 0000): 0503  LINE:882"
  "ICWrapperMultiSyncCamsIC00Senso splitPD cap 2642448"
  "IMX503::IsAttached OK"
  "IMX372 Probably new V2 NVM format: CAMPROJ : 0x39"
  "command 0x107 status 0x0"
  "command 0x517 status 0x0"
  "command 0x107 status 0x0"
  "command 0x517 status 0x0"
  "ICWrapperMultiSyncCamsIC00Senso ConfigUpdate 3 SPD 528 x 1588, 2642448"
  "IMX503 TN Sensor C0000 Config FW Ver: 18.0.0, Cfg#: 3"
  "HsOutputVoltage (indv) IMX503: 450 mV: reg: 0x0e"
  "CLPDPRidez::LinkTraining() with freq: 8600000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "ICWrapperMultiSyncCamsIC00Senso StreamInfoSet 3 SPD 528 x 1588, 2642448"
  "ICWrapperMultiSyncCamsIC00 StartDeviceStreaming: cfg 3 sdp 8004 ON size 2642448"
  "host: IMX503: frame 0, 5060 lines of 6720 clocks, 16668 us"
  "overwrite LUMINANCE setting: 22 roi {0 0 4224 3176} ON"
  "Enable SplitPD: 0 @"
  "host: IMX503: frame 2, 5060 lines of 6720 clocks, 16668 us"
  "over the link, side band 528 x 1588, 2642448 bytes in 6882 packets (2752560 with headers)\n"
  "host: IMX503: frame 5, "
  "command 0x101 status 0x0"
  "IMX372 ES2 Sensor Config FW Ver: 4.7.4, Cfg#: 0"
  "CLPDPRidez::LinkTraining() with freq: 6216000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "host: IMX372: frame 0, 3198 lines of 4128 clocks, 16668 us"
  "host: IMX372: frame 5, "
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
foreach(count IN ITEMS "00000000 00000000 0000000d" "00000002 00000000 0000000b")
  if(NOT out MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: ${count}( [^\n]*)?\n")
    message(FATAL_ERROR "no mode-0 defect count ${count} (channel, mode, pixels):\n${out}")
  endif()
endforeach()
if(out MATCHES "(IMX503|IMX372): frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "a family frame did not cross its link:\n${out}")
endif()
# The slots the board has: channels 0 and 1 share receiver controller 0,
# channel 3 has no slot, and a module image names a channel with one.
foreach(args "--sensor;0=IMX503;--sensor;1=IMX356" "--sensor;3=IMX503" "--family-nvm;5=${NVM503}")
  execute_process(COMMAND ${IMAGE} --host auto --platform 0x100E3 ${args} OUTPUT_VARIABLE o ERROR_VARIABLE e
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR NOT e MATCHES "(share receiver controller 0|has no part slot)")
    message(FATAL_ERROR "${args} was not refused (${rc}):\n${e}")
  endif()
endforeach()
