# K9x's time-of-flight channel (platform 0x54) hands its point clouds to the
# time-of-flight depth filter the way the host's time-of-flight processing
# does: the host lends a buffer holding each cloud to channel 5's depth pool
# ("VavevoDepth", pool id 199), whose buffer-ready callback puts it into the
# filter's FIFO; the filter reads it on its task and gives it back. Two
# clouds (a 40 x 28 grid at 300 mm, then at 50 mm) are both processed and
# both buffers come back unused and unchanged. No channel is enabled: the
# focus filter sends its depth request only from a focus channel's frames,
# and none streams here (check_tof_focus.cmake has one).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_clouds)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/near.bin 300 --time 1000
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/close.bin 50 --time 1000
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
file(WRITE ${work}/requests.txt "0x0 0x281\n@tof-cloud ${work}/near.bin\n@tof-cloud ${work}/close.bin\nwait 20000\n@debug find FlowDepthProcTof\n@debug info $FlowDepthProcTof\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x54 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "lend step 1: 1 buffers to pool id 199"
  "time-of-flight cloud back from pool id 199: unused, unchanged"
  "time-of-flight cloud back from pool id 199: unused, unchanged"
  "clouds processed 2, queued 0" "host: requests done: every answer as expected")
