# Kaltro's IMX503 in its sensor-binned configuration 7 (2112 x 1188, 240
# frames a second; requests_binned_mode_zoom.txt), which its tuning runs
# side by side though its ISP configuration record bins nothing on the
# pixel path: the raw DMA takes sensor columns and the back end halves
# them. Before the zoom the whole frame is in the pictures; after a 2.0x
# zoom the raw crop is the centred 1280 sensor columns the 640-column
# floor of the visible box asks (not 640 columns at half the place), the
# flow reads the cropped frame, and the back end takes its 528 x 594 crop
# at front-end column 56 (not twice that), so numpy finds the ramp's wraps
# where the sensor window at (528, 296) doubled puts them, as steep across
# as down (tools/camera/zoom_ramp_check.py).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(frames ${WORK}/binned_mode_zoom)
file(REMOVE_RECURSE ${frames})
file(MAKE_DIRECTORY ${frames})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_binned_mode_zoom.txt
                        --dump-frames ${frames}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception"
   OR NOT out MATCHES "requests done: every answer as expected")
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "the binned-mode zoom session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "BES 0 on src 1056x1188 out 2112x1188 crop 0,0 step 32768 65536;"
  "MapPerOutputZoomFactor():ch=1,DMA: [416 296 1280 600]"
  "MapPerOutputZoomFactor():ch=1,FES: [0 0 640 600] -> 640x600"
  "BES 0 on src 640x600 out 2112x1188 crop 56,0 step 16384 32768;")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/zoom_ramp_check.py ${frames}
                        2112 1188 1:0:0:1 5:0:0:1 12:528:296:2 13:528:296:2
                OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${frames})
if(NOT rc EQUAL 0 OR NOT check MATCHES "zoom ramp pictures: 4 checked, 0 wrong")
  message(FATAL_ERROR "a picture does not show its sensor window:\n${check}")
endif()
message(STATUS "${check}")
