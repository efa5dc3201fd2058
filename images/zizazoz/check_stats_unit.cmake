# Kaltro's session in algorithm control's statistics mode (the flow type 3
# by the controller's property 0x1, requests_stats_unit.txt) on the moving
# colour gradients: the back end measures each frame with statistics unit
# 0 and algorithm control hands the unit to the exposure filter on
# "Algo2AE". The test build of the image (zizazoz_ae_probe) writes every
# record the filter's input gives its core, named by the frame its
# metadata names: one a frame, ten frames at least. Each record's header
# lays out the grid the controller's default statistics configuration
# asks (32 x 32 tiles of 16 x 12 from (32, 24) of the 640 x 480 frame),
# measured decimated: the sensor's tuning, asked with its force flag as
# the per-frame set-up asks it, halves both axes, so the unit measures
# 32 x 32 tiles of 8 x 4 (12 / 2 rounded down to 4) from (16, 12); and
# each tile equals numpy's sums over the frame the sensor sent (dumped by
# --dump) exactly, taken through the unit's black-level stage as the back
# end's request lines show its registers (tools/camera/stats_sums.py
# --units). The host's answers hold no WRONG, the back end's requests
# show unit 0 measured, and every delivered picture equals numpy's back
# end on its raw frame within one code (--dump-frames,
# tools/camera/picture_check.py), as in the front end's mode.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_stats_unit_dump)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump} ${dump}/pictures)
set(ENV{ZIZAZOZ_AE_INPUT_DIR} ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --scene gradients --dump ${dump}
                        --dump-frames ${dump}/pictures
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_stats_unit.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR err MATCHES "ae probe")
  file(REMOVE_RECURSE ${dump})
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer or a record not written:\n${out}\n${err}")
endif()
string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*; stats 0 measured 1 off" measured "${out}")
list(LENGTH measured n_measured)
if(n_measured LESS 10)
  message(FATAL_ERROR "${n_measured} back-end requests measured with unit 0:\n${out}")
endif()
expect_in_order("${out}" "command 0x122 status 0x0" "command 0x107 status 0x0" "command 0x100 status 0x0"
  "command 0x101 status 0x0" "command 0x104 status 0x0" "host: requests done: every answer as expected")
file(WRITE ${dump}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/stats_sums.py ${dump}/host.log
                        --units ${dump}
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dump}/pictures
                        --log ${dump}/host.log
                OUTPUT_VARIABLE pictures ERROR_VARIABLE pictures RESULT_VARIABLE pictures_rc)
file(REMOVE_RECURSE ${dump})
if(NOT pictures_rc EQUAL 0 OR NOT pictures MATCHES "picture oracle: 1[0-9] pictures checked, 0 wrong")
  message(FATAL_ERROR "the pictures are not numpy's:\n${pictures}")
endif()
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "unit oracle: ([0-9]+) records of ([0-9]+) frames checked [(]32 x 32 tiles of 8 x 4 at [(]16, 12[)][)], 0 of [0-9]+ tiles wrong")
  message(FATAL_ERROR "the unit's tiles are not numpy's:\n${oracle}")
endif()
if(CMAKE_MATCH_2 LESS 10 OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "the exposure filter was handed ${CMAKE_MATCH_1} records of ${CMAKE_MATCH_2} frames:\n${oracle}")
endif()
