# Y63B (0xE3) with --wide IMX503: the BackWide bus answers no IMX603, so
# the IMX603's probe refuses the part's 05 03 and the IMX503's, next on the
# list, takes it; its module information, mode 0 of the TN table at the
# board's 24 MHz input clock, fast training without AUX (the channel has
# no AUX lane) through the receiver's polls as the part trains its three
# lanes, and 3808-line frames of 8.33 ms over the link while the exposure
# loop moves its coarse time; the scenario's answers all as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0xE3 --wide IMX503
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the wide IMX503 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX603::IsAttached : SensorID(at 0000): 0503"
  "IMX503::IsAttached : SensorID(at 0000): 0503  LINE:882"
  "IMX503::IsAttached OK"
  "IMX503:lscVersion = 0x2"
  "IMX503 TN Sensor C0000 Config FW Ver: 18.0.0, Cfg#: 0"
  "InputClockFreqSet IMX503: running at 24mHz"
  "***** IMX503: Using AUX-LESS LPDP configuration *****"
  "IMX503 Man Fast Link Training Passed: 0x4d"
  "host: IMX503: frame 0, 3808 lines of 4464 clocks, 8332 us"
  "host: IMX503: frame 5, "
  "host: requests done: every answer as expected")
if(out MATCHES "IMX503: frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "an IMX503 frame did not cross its link:\n${out}")
endif()
if(out MATCHES "IMX603 TN Sensor")
  message(FATAL_ERROR "the IMX603 driver ran on the IMX503's bus:\n${out}")
endif()
string(REGEX MATCHALL "host: IMX503: frame [0-9]+, [0-9]+ lines of [0-9]+ clocks, [0-9]+ us, exposure [0-9]+ lines" frames "${out}")
list(LENGTH frames count)
if(count LESS 6)
  message(FATAL_ERROR "only ${count} IMX503 frames:\n${out}")
endif()
list(GET frames 0 first)
list(GET frames -1 last)
string(REGEX REPLACE ".*exposure ([0-9]+) lines" "\\1" firstExposure "${first}")
string(REGEX REPLACE ".*exposure ([0-9]+) lines" "\\1" lastExposure "${last}")
if(firstExposure EQUAL lastExposure)
  message(FATAL_ERROR "the exposure loop never moved the IMX503's coarse time:\n${out}")
endif()
# The IMX503 feeds the AF engine: its filter takes each armed frame from
# the capture within the hand-over's time, and the unit ends each one
# (at 60 fps and more a frame whose end comes late is dropped).
if(NOT out MATCHES "FlowAFEProc00: channel 0 images programmed" OR out MATCHES "CaptureDataSend2AFEProc ruzSemaWait timeout"
   OR out MATCHES "input dropped, state" OR out MATCHES "stopped without the unit's completion")
  message(FATAL_ERROR "the IMX503's AF-engine hand-over failed:\n${out}")
endif()
