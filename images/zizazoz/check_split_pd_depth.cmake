# Split phase detection through the depth engine on Kaltro with an IMX503
# in mode 3 (requests_split_pd_depth.txt): the capture lays each frame's
# side band into a split-PD buffer, the frame history passes it to the
# SPD filter, which smooths it and passes it on "SPD2PCE"; the depth
# filter takes the readout's geometry from the record's split-PD image
# (528 samples by 1588 line pairs, 832 bytes a line), programs the engine
# once and runs each frame, reading the left half from the frame's start
# and the right half a line later: every frame it got runs (none
# declined), the engine's set-up made once.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0x100E3 --sensor 0=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_split_pd_depth.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "split-PD frame [0-9]+[:a-z ]")
  message(FATAL_ERROR "the split-PD depth session failed (${rc}) or a frame was declined:\n${out}")
endif()
expect_in_order("${out}" "SPD: CH0 set ISP_PROPERTY_CSPD_EXEC_MODE = 1" "CSPD::Complete (mode=LOCAL"
  "debug> info $PDE" "declined 0" "split PD: frames " ", set-ups 1;"
  "host: requests done: every answer as expected")
string(REGEX MATCH "split PD: frames ([0-9]+)" frames "${out}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 2)
  message(FATAL_ERROR "fewer than two split-PD frames ran through the depth engine:\n${out}")
endif()
