# The high-resolution path in the frame loop (requests_hr_thumbnail.txt):
# K71x's IMX405 in its two-readout configuration 5 with a lens-shading
# result held: after the restart every split frame arms its thumbnail
# and sets the phase pixel map from the sensor's layout, and the stream
# keeps running to its stop. Each such frame waits for its thumbnail's
# DMA, which the sensor interface model completes on the pixel path's
# source: a frame whose completion never came would hold the stream
# before its fourth frame.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --requests ${CMAKE_CURRENT_LIST_DIR}/requests_hr_thumbnail.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the HR thumbnail session failed (${rc}):\n${out}")
endif()
string(REGEX MATCHALL "BackWide: frm#[0-9-]+ HR thumbnail, phase pixel map of [1-9][0-9]* cells" maps "${out}")
list(LENGTH maps n)
if(n LESS 4)
  message(FATAL_ERROR "${n} frames set the phase pixel map, 4 expected:\n${out}")
endif()
expect_in_order("${out}"
  "COLOR_LSC_TABLE_SET of channel 0"
  "BackWide: frm#0 HR thumbnail, phase pixel map of"
  "BackWide: frm#2 HR thumbnail, phase pixel map of"
  "IMX405: frame 4,"
  "host: requests done: every answer as expected")
