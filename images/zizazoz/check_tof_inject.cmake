# The time-of-flight depth filter in the image: the host's back channel
# holds a point cloud of 1120 points (a 40 x 28 grid at 300 mm) as
# "pointCloudData.bin"; the DEBUG tool's special function 0 0 0 1 makes
# the filter read it over the back channel into host-shared memory and
# process it as a captured cloud. No channel is enabled (no configuration
# record reaches the filter here), so no depth record is made: the filter
# counts the cloud and holds nothing. Asked before the host switches the
# back channel on, the injection is refused (nothing read, nothing
# processed): the one cloud counted is the one read.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_inject)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/cloud.bin 300
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point cloud")
endif()
file(WRITE ${work}/requests.txt "0x0 0x101\n@tof-inject ${work}/cloud.bin\n0x0013 1\n@tof-inject ${work}/cloud.bin\n@debug info $FlowDepthProcTof\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "debug> special $FlowDepthProcTof 0 0 0 1"
  "File access fail: RPC client not available" "debug special: called"
  "debug> special $FlowDepthProcTof 0 0 0 1"
  "IO_T2H file read \"pointCloudData.bin\", 32316 bytes: done"
  "Read pointCloudData.bin (32316 bytes, status = ok)" "Inject fake depth data, num point cloud 1120"
  "debug special: called" "clouds processed 1, queued 0" "host: requests done: every answer as expected")
