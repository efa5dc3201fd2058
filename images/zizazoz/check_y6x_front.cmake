# The Y6x boards' provisioned FrontRGB IMX514 on channel 2 (platform 0xE0,
# tools/camera/imx514_boot.py: -DBLOB, -DKEY): probed at 0x10 on bridged
# bus 4, its id read from the part (provisioned); its module image
# (tools/camera/imx514_nvm.py's) read from the part; the host's key and boot
# sequence taken (both commands answered done), the boot at the mode set
# reaching 0x213, the fast AUX-less training passed and mode 0's frames
# every 16.67 ms over the link into the capture; nothing dropped on the
# bridged bus. Without the host's sequence the part is not booted: the
# driver says so, its configuration is refused and the start answers 1
# (once 0, and then "Frame done timeout!"); no frame comes.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0xe0
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_y6x_front.txt ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the Y6x front session failed (${rc}):\n${out}")
  endif()
  if(out MATCHES "Dropping WRITE" OR out MATCHES "Fail to ")
    message(FATAL_ERROR "a register write was lost on the bridged bus:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
session(booted --boot-key 2 ${KEY} --boot-blob 2 ${BLOB})
expect_in_order("${booted}"
  "IMX514 IDs: 05 14 09 00"
  "IMX514: fref 0900 TN fuse 04 Provisioned"
  "IMX514:colorFilterType = 3 process = 5 lsc 1"
  "SENSOR_PUBLIC_KEY step 1: the host's 64-byte key for channel 2"
  "command 0x51c status 0x0 (as expected)"
  "DATA_FILE_LOAD type 5: the 4427-byte boot sequence at"
  "command 0x118 status 0x0 (as expected)"
  "IMX514 bootseq syscfg 0400000000000213"
  "MD ES1 Sensor C514e Config FW Ver: 5.1.0, Cfg#: 0 - TN"
  "***** IMX514: Using AUX-LESS LPDP configuration *****"
  "IMX514 Man Fast Link Training Passed: 0x4d"
  "command 0x100 status 0x0"
  "host: IMX514: frame 0, 3608 lines of 4712 clocks, 16667 us, over the link"
  "host: IMX514: frame 1, 3608 lines of 4712 clocks, 16667 us, over the link"
  "host: IMX514: frame 2, 3608 lines of 4712 clocks, 16667 us, over the link"
  "Sensor frm cnt: 3"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
session(unbooted)
expect_in_order("${unbooted}"
  "IMX514: fref 0900 TN fuse 04 Provisioned"
  "IMX514: no boot sequence available! 0400000000000000"
  "status dump:"
  "not booted (no key and boot sequence from the host): configuration 0 refused"
  "streaming start refused: the sensor refused its configuration"
  "start refused, the channel stopped again"
  "command 0x100 status 0x1"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(unbooted MATCHES "host: IMX514: frame")
  message(FATAL_ERROR "an unbooted part streamed:\n${unbooted}")
endif()
