# K86x (platform 2) and U6642 (0xF5): the FrontRGB IMX364 streams on
# channel 0. Its row names the serial link and CSI-2 port 1; the part is a
# CSI-2 one, so its member gets port 1's receiver, set up for the part's
# lanes and rate: every frame the part sends crosses the port, and the
# host is handed each frame's metadata and 1920 x 1080 picture.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(platform 2 0xF5)
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 600000
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rgb_stream.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the FrontRGB session on platform ${platform} failed (${rc}):\n${out}")
  endif()
  if(out MATCHES "refused by CSI-2 port 1")
    message(FATAL_ERROR "a frame was refused by the receiver on platform ${platform}:\n${out}")
  endif()
  expect_in_order("${out}" "IsAttached, sensor IMX364 discovered" "command 0x100 status 0x0"
    "host: IMX364: frame 0, 1920x1080, over CSI-2 port 1"
    "host: BUF_T2H group: pool ids 0, 1; sizes 17344, 0+0; frame counter 0"
    "host: IMX364: frame 1, 1920x1080, over CSI-2 port 1"
    "host: BUF_T2H group: pool ids 0, 1; sizes 17344, 0+0; frame counter 1"
    "command 0x101 status 0x0" "host: requests done: every answer as expected")
endforeach()
