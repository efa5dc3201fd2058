# The dual wrappers. With boot argument 16 bit 1 (K71x) the rear pairs
# ("ICWrapperDualPrime", "ICWrapperDualPrimeNew") and the front pair
# ("ICWrapperDualFront") host a stub filter per camera; the front pair
# takes only the colour camera's clock (0 and 1 are logged and camera 0
# still drives the line), and its report shows each member with its sensor
# and frames. Kaltro's front channel 2 with --sensor 2=IMX314: the CSI-2
# part found on a row naming the serial link gets the port's receiver,
# set up for its lanes and rate, and every frame crosses CSI-2 port 0 into
# the front pair's member.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0xE4 --boot-arg16 2
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_dual_wrappers.txt
                        --debug "find ICWrapperDualFront" --debug "info $ICWrapperDualFront"
                        --debug "find ICWrapperDualPrimeNew" --debug "info $ICWrapperDualPrimeNew"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "Frame done timeout")
  message(FATAL_ERROR "the dual-wrapper session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "ImageCaptureChannelGet ch 0 IC"
  "ImageCaptureChannelGet ch 1 IC"
  "command 0x100 status 0x0"
  "Unsupported clock master 0"
  "Unsupported clock master 1"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "debug| ICWrapperDualFront: sync mode 0, hardware master 0, "
  "debug|   camera 0: FrontRGB ch 2, sensor yes, interval 1, frames processed "
  "debug|   camera 1: FrontIR ch 3, "
  "debug| ICWrapperDualPrimeNew: sync mode 0, hardware master 0, "
  "debug|   camera 0: BackSWide ch 4, "
  "debug|   camera 1: BackVavevo ch 5, ")
if(NOT out MATCHES "camera 0: FrontRGB ch 2, sensor yes, interval 1, frames processed [1-9][0-9]*, skipped 0")
  message(FATAL_ERROR "the front pair's colour camera processed no frame:\n${out}")
endif()
# Refused as errors of the front pair's own (the line is the source's).
if(NOT out MATCHES "ERR: ICWrapperDualFront, [0-9]+: Unsupported clock master 0")
  message(FATAL_ERROR "the front pair's clock refusal is no error of its own:\n${out}")
endif()
if(out MATCHES "Unsupported clock master 2")
  message(FATAL_ERROR "the colour camera's own clock was refused:\n${out}")
endif()

execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100E3 --sensor 2=IMX314
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_front_imx314.txt
                        --debug "find ICWrapperDualFront" --debug "info $ICWrapperDualFront"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "Frame done timeout")
  message(FATAL_ERROR "the IMX314 session failed (${rc}):\n${out}")
endif()
if(out MATCHES "IMX314: frame [0-9]+, [0-9x]+, refused by CSI-2 port 0")
  message(FATAL_ERROR "an IMX314 frame did not cross CSI-2 port 0:\n${out}")
endif()
expect_in_order("${out}"
  "IMX314 Hollin Identified. ES1 version"
  "command 0x100 status 0x0"
  "host: IMX314: frame 0, 3856x2340, "
  "ICWrapperDualFrontIC00: Cannot get host meta buffer, dropping frame #0"
  "host: IMX314: frame 5, 3856x2340, "
  "command 0x101 status 0x0"
  "debug|   camera 0: ICWrapperDualFrontIC00 ch 2, sensor yes, interval 1, frames processed ")
# The ES1 part's binned configuration 4: its lists leave the line length
# to the row's (once the part's reset value, and no frame came); its
# frames cross the port every 16.7 ms.
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100E3 --sensor 2=IMX314
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_front_imx314_binned.txt
                OUTPUT_VARIABLE binned RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR binned MATCHES "WRONG" OR binned MATCHES "Exception" OR binned MATCHES "Frame done timeout")
  message(FATAL_ERROR "the IMX314 binned session failed (${rc}):\n${binned}")
endif()
expect_in_order("${binned}"
  "NH ES1 Sensor C"
  ", Cfg#: 4"
  "command 0x100 status 0x0"
  "host: IMX314: frame 0, 3088x1170, "
  "host: IMX314: frame 10, 3088x1170, "
  "command 0x101 status 0x0")
