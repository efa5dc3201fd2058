# K71x's channel 0 (the IMX405, "BackWideSensor") decodes its module's phase-pixel
# calibration when it reads the module information, and the AF-engine
# filter's first set-up programs the generated images (the PDP stage on
# with the decoded gains, crosstalk, correction, the horizontal engine
# stream) before the phase-detection results. The sections are read at
# the module's places (0x0B00, 0x0C40): a module image whose header names
# a gain map cut short by the image's end (-DSHORT) decodes the same.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "BackWideSensor: PDAF calibration unit decoded: gain H0 1030 H1 1030 at the centre"
  "channel 0 images programmed: PDP on (T0 centre 0x40902), FPX on, FPC on"
  "AF engine streams 1, window (24, 22)-(4200, 3158), DMA 3273984 bytes"
  "PDAF:CH0 OUT #")
execute_process(COMMAND ${IMAGE} --host auto --imx405-nvm ${SHORT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} with the short module image exited with ${rc}:\n${out}")
endif()
if(out MATCHES "runs uncalibrated")
  message(FATAL_ERROR "the header's gain map was taken for the module's:\n${out}")
endif()
expect_in_order("${out}"
  "BackWideSensor: PDAF calibration unit decoded: gain H0 1030 H1 1030 at the centre"
  "channel 0 images programmed: PDP on (T0 centre 0x40902), FPX on"
  "PDAF:CH0 OUT #")
