# K71x's two cameras streaming together (requests_dual_start.txt) on a
# host that lends a larger shared region (--shared-mib 640): the rear
# IMX405's six full-size raw buffers and six front-end buffers, then the
# front IMX414's six and six, all fit; both starts answer 0, both
# cameras' frames cross the link while the other streams, and each stop,
# return and STOP is answered with the region given back. (The default
# 384 MiB region refuses the front camera's start: zizazoz_faults.)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --shared-mib 640 --run-us 2500000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_dual_start.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "# halt" OR out MATCHES "Exception")
  message(FATAL_ERROR "the two-camera session failed (${rc}):\n${out}")
endif()
if(out MATCHES "no host block" OR out MATCHES "start refused")
  message(FATAL_ERROR "a camera's buffers found no room in the larger region:\n${out}")
endif()
expect_in_order("${out}"
  "extra heap asked 0x6000000: lent 0x36000000+0x6000000"
  "BackWide: StartDeviceStreaming: ch 0"
  "command 0x100 status 0x0"
  "FrontRGB: StartDeviceStreaming: ch 2"
  "command 0x100 status 0x0"
  "host: IMX414: frame 0,"
  "host: IMX405: frame"
  "host: IMX414: frame 1,"
  "command 0x101 status 0x0" "command 0x101 status 0x0"
  "command 0x104 status 0x0" "command 0x104 status 0x0"
  "command 0x1 status 0x0"
  "host: requests done: every answer as expected")

# A region the option does not take is refused before the boot.
execute_process(COMMAND ${IMAGE} --host auto --shared-mib 641 --run-us 1000
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "--shared-mib 641 was taken:\n${out}${err}")
endif()
