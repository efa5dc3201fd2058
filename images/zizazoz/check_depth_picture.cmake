# Kaltro's channel 4 with the depth engine asked for
# (requests_depth_picture.txt): the direct vision picture comes from
# back-end scaler 1 from the first frame on, so every delivered picture,
# frame 0's too, has both planes written (the host model names a plane
# left at its fill WRONG) and is the picture the same session makes
# without the depth engine; the first engine run writes the picture's luma
# DMA in the picture's format (20), not the vision picture's (16).
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_depth_picture.txt)
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "the session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
session(on ${requests})
string(REGEX MATCHALL "picture: frame [0-9]+, [^\n]*" with "${on}")
list(LENGTH with n)
if(n LESS 5 OR NOT on MATCHES "picture: frame 0, 2 plane\\(s\\), mean")
  message(FATAL_ERROR "${n} pictures, frame 0's not among them whole:\n${on}")
endif()
if(NOT on MATCHES "engine: go 1: [^\n]*BES 1 on src [1-9][0-9]*x[1-9][0-9]* [^\n]*; out format 20;")
  message(FATAL_ERROR "the first run's vision picture is not scaler 1's:\n${on}")
endif()
file(READ ${requests} text)
string(REPLACE "0x5003 4 1 0\n" "" off "${text}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_depth_picture)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_off.txt "${off}")
session(without ${dir}/requests_off.txt)
string(REGEX MATCHALL "picture: frame [0-9]+, [^\n]*" plain "${without}")
if(NOT with STREQUAL plain)
  message(FATAL_ERROR "the pictures differ with the depth engine:\n${with}\nwithout it:\n${plain}")
endif()
