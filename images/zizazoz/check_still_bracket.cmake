# Kaltro's channel 4 with a frame history of two frames and an exposure
# bracket of three (requests_still_bracket.txt): each bracket frame is a
# capture frame, so the history sends it at once as a still of its own
# (no still request asked): the still picture (pool id 143), its host
# metadata (144) and its raw frame (139) on the still pin, three stills on
# consecutive frames after the bracket's answer, their host metadata
# naming the bracket index 0 (first), 1 and 2 (last) and marking an
# exposure-bracketing frame in the white-balance section; each still's
# picture equals numpy's back end on its raw frame within one code
# (tools/camera/picture_check.py), as every preview's does. The previews go
# on past those frames; buffers back unused are lent again while the
# channel streams, so the raw and still pools never run dry, and after the
# stop every lent buffer is back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_still_bracket_dump)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 3500000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_still_bracket.txt --dump-frames ${dump}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR NOT out MATCHES "requests done: every answer")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "still: answer of 0x128, 1024 bytes, status 0" "still: a bracket of 3 on ch 4 after frame " "command 0x222 status 0x0"
  "BUF_T2H group: pool ids 143, 144, 139;" "still 1 of the bracket of 3, picture of 2 planes"
  "still byte 1, frame type 0" "bracket bytes 1 0 1 0 (index 0), bracketing frame mark 1"
  "BUF_T2H group: pool ids 143, 144, 139;" "still 2 of the bracket of 3" "bracket bytes 1 1 0 0 (index 1)"
  "BUF_T2H group: pool ids 143, 144, 139;" "still 3 of the bracket of 3" "bracket bytes 1 2 0 1 (index 2)"
  "host metadata: frame " "command 0x101 status 0x0" "host: requests done: every answer as expected")
string(REGEX MATCHALL "still [0-9] of the bracket of 3" stills "${out}")
list(LENGTH stills n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "${n} bracket stills, 3 expected:\n${out}")
endif()
file(WRITE ${dump}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dump} --log ${dump}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dump})
string(REGEX MATCHALL "\\(pool 143\\): as numpy" pictures "${oracle}")
list(LENGTH pictures pictures)
if(NOT rc EQUAL 0 OR NOT pictures EQUAL 3 OR NOT oracle MATCHES "picture oracle: [0-9]+ pictures checked, 0 wrong")
  message(FATAL_ERROR "the bracket's still pictures are not numpy's:\n${oracle}")
endif()
