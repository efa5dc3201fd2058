# The time-of-flight filter's spot verdict in the image: K71x's channel 0
# with the host serving the pixel engine and its canned tiles following
# the lens (the lock scenario of check_pdaf_track.cmake, scene sharp at
# 120). Phase detection hands each result's spot record to the
# time-of-flight filter ("PDAFSpotDefocusToDepthProc"), whose verdict goes
# to the lens controller ("DepthProcSpotDefocus2LC"); the focus assist's
# debug switch (channel property 1359) prints each verdict it takes.
# With the lens at 0 the spots read 120 away and at 40, 80 away: past the
# defocus range, a bad verdict with that median; once the focus-now walks
# the lens to 120 the spots read 0 and the verdict is good.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_spots)
file(MAKE_DIRECTORY ${work})
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_lock.txt requests)
string(REPLACE "\n0x100 0\n" "\n0x100 0\n0x122 0 0x54F 1\n" requests "${requests}")
file(WRITE ${work}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 2000000 --scene 10:6500:f120 --requests ${work}/requests.txt
                        --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_follow.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
# A window of the run: 4 when its scenario goes on past it.
if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "DEBUFG SWT 1" "PDAFSpotRoiDataSet: Status bad, median 120.000000" "command 0x702"
  "PDAFSpotRoiDataSet: Status bad, median 80.000000" "command 0x8415"
  "PDAFSpotRoiDataSet: Status good, median 0.000000")
string(FIND "${out}" "Status good" good)
string(FIND "${out}" "command 0x8415" asked)
if(good LESS asked)
  message(FATAL_ERROR "a good verdict before the lens was walked to the focus:\n${out}")
endif()
