# The single-camera boards' FrontRGB part streams on channel 0: the IMX364
# on K86x (platform 2) and U6642 (0xF5), the IMX248 on K704 (1). Their row
# names the serial link and CSI-2 port 1; the parts are CSI-2 ones, so the
# member gets port 1's receiver, set up for the part's lanes and rate:
# every frame the part sends crosses the port, and the host is handed each
# frame's metadata and picture.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(run "2|IMX364|1920x1080|rgb_stream|2073600+1036800" "0xF5|IMX364|1920x1080|rgb_stream|2073600+1036800"
        "1|IMX248|1296x736|rgb_k704|0+0")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 platform)
  list(GET run 1 part)
  list(GET run 2 size)
  list(GET run 3 requests)
  # The picture's two planes, each delivered whole; K704's 1296-byte lines
  # are no whole number of the engine DMA's 64-byte units: no picture is
  # written there, and none is reported.
  list(GET run 4 planes)
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 700000
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_${requests}.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the FrontRGB session on platform ${platform} failed (${rc}):\n${out}")
  endif()
  if(out MATCHES "refused by CSI-2 port 1")
    message(FATAL_ERROR "a frame was refused by the receiver on platform ${platform}:\n${out}")
  endif()
  expect_in_order("${out}" "${part} IDs: " "command 0x100 status 0x0"
    "host: ${part}: frame 0, ${size}, "
    "host: BUF_T2H group: pool ids 0, 1; sizes 17344, ${planes}; frame counter 0"
    "host: ${part}: frame 1, ${size}, "
    "host: BUF_T2H group: pool ids 0, 1; sizes 17344, ${planes}; frame counter 1"
    "command 0x101 status 0x0" "host: requests done: every answer as expected")
endforeach()
