# Time-of-flight depth reaches focus in the image: Kaltro's channel 4
# streams with contrast AF while the host's point clouds go to the
# time-of-flight depth filter (the DEBUG tool's injection). The first
# cloud's points make the focus frames' records say the data is usable,
# so the focus filter sends its depth request and channel 4 is
# configured; the next cloud, a target at 300 mm filling the middle of
# the scene (background 2.5 m), gives 300 mm as channel 4's focus target,
# and the records then carry it as the request's default depth, and the
# host's AF sections their time-of-flight words (enabled, 300 mm). A cloud
# whose kept points give 50 mm reports that default, invalid: the
# sections then say time of flight is off, at the same 300 mm.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_focus)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/target.bin 2500 --box 40 280 30 210 300
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/close.bin 50
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_tof_focus.txt requests)
string(REPLACE "@WORK@" "${work}" requests "${requests}")
file(WRITE ${work}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "Inject fake depth data, num point cloud 1120"
  "Inject fake depth data, num point cloud 1120" "tof 1 at 300.0 mm blind 0"
  "clouds processed 2, queued 0"
  "CH 4: target 300 mm (invalid 0), region 300 mm (invalid 0, kind 0)"
  "Inject fake depth data, num point cloud 1120"
  "tof 0 at 300.0 mm blind 0" "clouds processed 3, queued 0"
  "CH 4: target 300 mm (invalid 1), region 300 mm (invalid 1, kind 0)"
  "host: requests done: every answer as expected")
