# Tile GDC needs the channel's distortion calibration, which channel set-up
# takes from the camera's static distortion: Y6x's BackWide with a module
# image carrying a distortion block (tools/camera/block_nvm.py, -DWRITER)
# accepts the enable (status 0); Kaltro's camera, whose module has no
# distortion record, refuses it with its line (status 1).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(otp ${WORK}/static_gdc_otp.bin)
execute_process(COMMAND ${WRITER} ${otp} --revision 4 --module 0x39 --config 32 --ext H4_Y6xBase --ext-model 3
                        --ext-pair A:1.5,-2.25,0.125,0.5,-0.75,1.0 --ext-pair B:-10,0.25,3.5,-1.25,0.0625,2
                        --dist 2 --dist-centre 0.5,-0.25 --dist-pixel 1.25
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the image writer failed (${rc})")
endif()
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_static_gdc.txt)
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 600000 --imx603-otp ${otp}
                        --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the calibrated session failed (${rc}):\n${out}")
endif()
if(out MATCHES "ChannelInit: Distortion static unavailable on ch 0" OR out MATCHES "has no distortion cal")
  message(FATAL_ERROR "channel 0 took no static distortion:\n${out}")
endif()
expect_in_order("${out}"
  "CNVMParserDistCal_H4_Y6xBase pDistCal = "
  "command 0x100 status 0x0"
  "CMD = 0xa42 [CISP_CMD_CH_TILE_GDC_ENABLE]"
  "command 0xa42 status 0x0"
  "host: requests done: every answer as expected")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the uncalibrated session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "AlgoCtrl: ChannelInit: Distortion static unavailable on ch 0"
  "command 0x100 status 0x0"
  "ERR: CmdTileGDCEnable: Ch 0 has no distortion cal - GDC disabled."
  "command 0xa42 status 0x1"
  "host: requests done: every answer as expected")
