# K71x's rear IMX405 streaming full-frame pictures with the depth engine
# asked for and the host metadata's keypoint section on
# (requests_keypoint_counts.txt): the back end's source is the binned
# 2112-wide frame, and a quarter of that crop is within channel 0's
# 640-wide vision picture, so back-end scaler 1 makes the picture directly
# on every engine run, the first too (2112 x 3176 into 640 x 480). The
# keypoint input is recorded only on the resizer path, so every delivered
# frame's keypoint grid, read by the host model field by field, counts
# over nothing, and no picture is left part-written. Without the depth
# engine scaler 1 is not programmed.
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_keypoint_counts.txt)
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --meta --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "does not fit"
     OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "the session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
session(on ${requests})
string(REGEX MATCHALL "engine: go [0-9]+: [^\n]*" runs "${on}")
string(REGEX MATCHALL "engine: go [0-9]+: [^\n]*BES 1 on src 2112x3176 out 640x480 [^\n]*" direct "${on}")
list(LENGTH runs n)
list(LENGTH direct d)
if(n LESS 2 OR NOT d EQUAL n)
  message(FATAL_ERROR "${d} of ${n} engine runs with scaler 1's vision picture:\n${on}")
endif()
string(REGEX MATCHALL "meta: keypoints on 0, output 0 x 0, margins 5 5, cells 0 x 0 of 320 x 320, tiles 0 x 0"
       found "${on}")
list(LENGTH found k)
if(k LESS 2 OR on MATCHES "meta: keypoints on 0, output [1-9]")
  message(FATAL_ERROR "${k} frames whose keypoint grid counts over no resizer picture:\n${on}")
endif()
file(READ ${requests} text)
string(REPLACE "0x5003 0 1 0\n" "" off "${text}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_keypoint_counts)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_off.txt "${off}")
session(without ${dir}/requests_off.txt)
if(NOT without MATCHES "meta: keypoints on 0, output 0 x 0, margins 5 5, cells 0 x 0 of 320 x 320, tiles 0 x 0"
   OR without MATCHES "BES 1 on src [1-9]")
  message(FATAL_ERROR "without the depth engine a vision picture or keypoint input:\n${without}")
endif()
