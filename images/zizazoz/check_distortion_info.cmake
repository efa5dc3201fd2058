# The rear group's distortion information reaches the multi-sync wrapper
# from the host (CH_DISTORTION_INFO_GET, 0x7001) while Y63B's pair streams
# synchronised: the wrapper reads the camera's record (type 0) or its
# second set (type 1) from the sensor's module. The tele IMX613's module
# memory carries its lens's record (tools/camera/imx613_otp.py: focal
# length 4.25 mm, radius 2.5 mm, optical centre (-0.125, 0.25), distortion
# centre (0.375, -0.625)), which the
# host reads back as written; the wide IMX603's carries none and neither
# module a second set: those replies are the zeroed one, the wrapper names
# the camera whose read failed, and the host reads "no record".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt text)
string(REPLACE "0x100 1\nwait 100000\n"
       "0x100 1\nwait 30000\n@distortion-info 0 0 absent\n@distortion-info 1 0\n@distortion-info 1 1 absent\nwait 30000\n" info "${text}")
file(WRITE ${WORK}/requests_distortion_info.txt "${info}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3
                        --requests ${WORK}/requests_distortion_info.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the distortion information session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "ICWrapperMultiSyncCams: ch 1 starts with ch 0's next frame"
  "ICWrapperMultiSyncCams: Distortion get fail; 0; BackWideSensor"
  "distortion info: ch 0 type 0: no record"
  "distortion info: ch 1 type 0: efl 4.250000 mm, radius 2.500000 mm, optical centre (-0.125000, 0.250000), distortion centre (0.375000, -0.625000)"
  "ICWrapperMultiSyncCams: Distortion get fail; 1; BackTeleSensor"
  "distortion info: ch 1 type 1: no record"
  "host: requests done: every answer as expected")
