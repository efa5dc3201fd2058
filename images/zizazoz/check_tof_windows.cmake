# The time-of-flight filter's modes C and E in the image
# (requests_tof_windows.txt): the host's AF windows give Kaltro's channel 4
# first the grid layout of fifteen windows, which the focus filter's depth
# request carries as the mode C switch (result 1 of kind 0 from window 0's
# corner at (100, 100) to window 14's far corner at (300, 300), in the
# host's thousandths of the frame: 200 x 200), then the covering layout of
# sixteen, the mode E switch (kind 2, to window 15's far corner at (450,
# 450): 350 x 350). A 300 mm target fills the middle of the clouds
# (background 2.5 m), so both regions lie on it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_windows)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/target.bin 2500 --box 40 280 30 210 300
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point cloud")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_tof_windows.txt requests)
string(REPLACE "@WORK@" "${work}" requests "${requests}")
file(WRITE ${work}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1800000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "command 0x8403 status 0x0" "clouds processed 2, queued 0"
  "CH 4: target 300 mm (invalid 0), region 300 mm (invalid 0, kind 0) at 100 100 200 200 step 0"
  "command 0x8403 status 0x0" "clouds processed 3, queued 0"
  "CH 4: target 300 mm (invalid 0), region 300 mm (invalid 0, kind 2) at 100 100 350 350 step 0"
  "host: requests done: every answer as expected")
