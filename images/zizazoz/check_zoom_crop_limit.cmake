# A host zoom of 6.0x on Kaltro's channel 1 with the IMX372 part
# (requests_zoom_crop_limit.txt; configuration 0, output 0 at 320 x 240):
# the box of what stays visible would put the sensor crop's top further
# down, but the IMX372's tuning holds a zoom above 2.0x to a crop
# starting at most a quarter of the frame in, (3024 - 1512) / 2 = 756
# lines, aligned down to the crop option's 16, and a quarter of its
# width across, (4224 - 2112) / 2 = 1056 columns, which the box (at
# front-end column 736 of the side-by-side halved frame, sensor column
# 1472) passes: the sensor crop is [1056 752 2112 1520].
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --sensor 1=IMX372
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_zoom_crop_limit.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "(zoom of channel 1 at 6144)"
  "MapPerOutputZoomFactor():ch=1,ZoomFactor: BES 6.000000 AUX 6.000000 YCC 6.000000"
  "MapPerOutputZoomFactor():ch=1,Sen: [1056 752 2112 1520]"
  "requests done: every answer as expected")
