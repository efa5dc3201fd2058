# Y63B's rear pair with the depth engine asked for on both rear cameras
# (requests_rear_sync_depth.txt): the video flow's sync output is on and
# carries both cameras' frames of each two-camera group to the depth
# filter's rear pins. The modules carry no distortion calibration, so the
# cameras' models have no focal length and every pair is declined with
# the line the pair's model refresh gives; nothing is run. Without the
# depth-engine enable the sync output stays off and no rear frame reaches
# the filter.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_sync_depth.txt)
file(READ ${requests} text)
string(REPLACE "0x5003 0 1 0\n0x5003 1 1 0\n" "" off "${text}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_rear_sync_depth)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_off.txt "${off}")
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
    message(FATAL_ERROR "the rear pair's session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

session(on ${requests})
expect_in_order("${on}"
  "command 0x5003 status 0x0"
  "command 0x5003 status 0x0"
  "command 0x6002 status 0x0"
  "Pinhole focal length is 0!, ST=0x"
  "rear pair: frames "
  "FlowVFlow,SyncOutEnabled=1,"
  "host: requests done: every answer as expected")
if(NOT on MATCHES "rear pair: frames ([0-9]+), pairs run 0, without a picture 0")
  message(FATAL_ERROR "the depth filter's rear counts are not there:\n${on}")
endif()
set(frames ${CMAKE_MATCH_1})
if(frames LESS 8)
  message(FATAL_ERROR "only ${frames} rear frames reached the depth filter:\n${on}")
endif()

session(off ${dir}/requests_off.txt)
expect_in_order("${off}"
  "rear pair: frames 0, pairs run 0, without a picture 0"
  "FlowVFlow,SyncOutEnabled=0,"
  "host: requests done: every answer as expected")
if(off MATCHES "Pinhole focal length")
  message(FATAL_ERROR "a rear frame reached the depth filter without the depth-engine enable:\n${off}")
endif()
file(REMOVE_RECURSE ${dir})
