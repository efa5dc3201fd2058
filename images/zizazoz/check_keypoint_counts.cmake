# K71x's rear IMX405 streaming full-frame pictures with the depth engine
# asked for and the host metadata's keypoint section on
# (requests_keypoint_counts.txt): a quarter of the 4224-wide picture is
# wider than channel 0's 640-wide vision picture, so vision pipe 0's
# resizer makes it and records the keypoint input (the 640 x 480 picture:
# no keypoint target is kept, so no subsampling); every delivered frame's
# keypoint grid, read by the host model field by field, counts over it:
# (640 - 2 x 5) / 320 = 1 cell each way and (640 - 8) / 5 = 126 by
# (480 - 8) / 5 = 94 tiles. Without the depth engine the vision path makes
# no picture and the section counts over nothing.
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
string(REGEX MATCHALL "meta: keypoints on 0, output 640 x 480, margins 5 5, cells 1 x 1 of 320 x 320, tiles 126 x 94, window [1-9][0-9]* x [1-9][0-9]*"
       found "${on}")
list(LENGTH found n)
if(n LESS 2)
  message(FATAL_ERROR "${n} frames with the keypoint grid over the resizer's picture:\n${on}")
endif()
if(on MATCHES "meta: keypoints on 0, output 0 x 0")
  message(FATAL_ERROR "a frame without the keypoint input:\n${on}")
endif()
file(READ ${requests} text)
string(REPLACE "0x5003 0 1 0\n" "" off "${text}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_keypoint_counts)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_off.txt "${off}")
session(without ${dir}/requests_off.txt)
if(NOT without MATCHES "meta: keypoints on 0, output 0 x 0, margins 5 5, cells 0 x 0 of 320 x 320, tiles 0 x 0")
  message(FATAL_ERROR "without the depth engine the keypoint grid counts over a picture:\n${without}")
endif()
