# The split readout follows the zoom (requests_spd_zoom.txt): before the
# host's zoom the luminance region is the whole 4224 x 3176 frame and the
# SPD filter reads 528 samples by 1588 line pairs; the zoom's window
# (192, 144, 3840 x 2896: the back end's 1920 columns of the side-by-side
# halved frame, centred) becomes the sensor's split-PD crop at the next
# frame (its luminance registers sent once with the enable list), and the
# frames after it carry 480 x 1448 pairs (768 bytes a line). Every dumped
# frame, before and after, holds the model's scene and OpenCV's column
# sums (sim/tests/split_pd_truth.py).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/spd_zoom_dumps)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --sensor 0=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_spd_zoom.txt
                        --dump-frames ${dir}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no memory")
  message(FATAL_ERROR "the split-PD zoom session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "overwrite LUMINANCE setting: 22 roi {0 0 4224 3176} ON"
  "SPD: CH0 inp.totalSize      = 2642448"
  "SPD: CH0 inp.width          = 528"
  "SPD: CH0 inp.height         = 1588"
  "(zoom of channel 0 at 2048)"
  "overwrite LUMINANCE setting: 22 roi {192 144 4224 3176} ON"
  "SplitPD zoom: Frame"
  "SPD: CH0 inp.totalSize      = 2224128"
  "SPD: CH0 inp.width          = 480"
  "SPD: CH0 inp.paddedLineSize = 768"
  "SPD: CH0 inp.height         = 1448"
  "-in.480x1448-768.spd (2224128 bytes, status = OK)"
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "SplitPD zoom: Frame" crops "${out}")
list(LENGTH crops n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the split-PD crop was sent ${n} times, not once for the one zoom:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../sim/tests/split_pd_truth.py ${dir}
                OUTPUT_VARIABLE truth ERROR_VARIABLE truth RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT truth MATCHES "480 x 1448 pairs")
  message(FATAL_ERROR "the split-PD dumps disagree with the scene or OpenCV, or none after the zoom: ${truth}")
endif()
message(STATUS "${truth}")
# A passing check leaves no files behind (a failing one keeps them to read).
file(REMOVE_RECURSE ${dir})
