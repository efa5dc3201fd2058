# The fake-sensor bring-up board (platform 0x100E1): every channel's probe
# list starts with the IMX503's fake probe, which takes the host's record
# (an image, no sensor named) and builds the driver for channel 1 off the
# bus; channel 1 configures it in mode 0 (the TN table's banner), starts,
# and the board's generated stream (the mode's 4224 x 3176 at 120 a
# second) crosses sensor interface 0 into the host's buffers: each frame's
# picture written, none dropped, the capture's frame-done watchdog quiet;
# the stop answers.
# With MODE (its output SIZE and the RATE the driver's record gives) the
# host selects that configuration instead, and the board's stream takes
# that mode's shape and pace; the driver is programmed in that mode and
# the capture's information line reads its index.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
if(NOT DEFINED MODE)
  set(MODE 0)
  set(SIZE 4224x3176)
  set(RATE 120.0)
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_family_fake.txt requests)
string(REPLACE "\n0x107 1 0\n" "\n0x107 1 ${MODE}\n" requests "${requests}")
file(WRITE ${WORK}/requests_family_fake_${MODE}.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100e1
                        --requests ${WORK}/requests_family_fake_${MODE}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the fake IMX503 session failed (${rc}):\n${out}")
endif()
set(pieces "ICWrapperMultiSyncCamsIC01Senso splitPD cap 2642448" "command 0x107 status 0x0"
    "IMX503 TN Sensor C0000 Config FW Ver: 18.0.0, Cfg#: ${MODE}" "command 0x100 status 0x0"
    "host: bring-up stream: frame 0, ${SIZE} into SIF 0")
foreach(f 0 1 2 3 4 5 6 7)
  list(APPEND pieces "host: picture: frame ${f}, 2 plane(s), mean")
endforeach()
expect_in_order("${out}" ${pieces} "debug| OBJECT: ICWrapperMultiSyncCamsIC01Senso"
                "debug|   Frame rate ${RATE}" "debug|   numTestPatterns 18" "debug> info $ICWrapperMultiSyncCamsIC01"
                "Current configuration index = ${MODE} " "droppedFrames = 0" "command 0x101 status 0x0"
                "host: requests done: every answer as expected")
if(out MATCHES "Frame done timeout" OR out MATCHES "dropping frame")
  message(FATAL_ERROR "a frame of the fake IMX503's stream was lost:\n${out}")
endif()
