# The board's parts told to fail (--fault FAULT) and the firmware's error
# path for each, as the host sees it:
# imx303-bridge: the FPGA board's IMX303 bridge never ready again: every
#   AUX transfer logs that its ready flag stuck and goes on; the channel
#   still starts and its frames reach the host.
# imx303-id: the IMX303 answers another part's identity: no sensor is
#   found on the board (the strobe probe names none), the channel's
#   configuration is refused, its start and stop answered (a channel
#   without a sensor is left out of the start) and no frame comes
#   (requests_fpga_probe.txt waits for none).
# imx590-id: K9x's IMX590 answers device id 0x0591: its probe says so and
#   finds no sensor on channel 5, whose configuration and time-of-flight
#   sequences are refused (the scenario, written for a working part, calls
#   those answers wrong; its other channels run as ever).
# imx590-tbcbsy: the IMX590's transfer busy flag never clears: the
#   time-of-flight sequence's bank transfer gives up after its 100 polls
#   and says so; the sensor is not started on the banks half written, so
#   channel 5's start is refused (1: the scenario, written for a working
#   part, calls that one answer wrong) and its stop answered at once, not
#   after a frame-done time-out; every other answer as expected.
# imx590-bank-bus: the IMX590 refuses the bank window's next two write
#   transfers on the bus: the driver names the refused register and the
#   sequence fails, the start refused and the stop prompt as above; the
#   host's own bank writes later go through.
# ad5844-id: K71x's AD5844 answers a wrong identification: its probe
#   attaches no focus chip, and the lens commands are refused (status 1).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# The run's exit status must be one of `rcs`; a wrong answer fails it
# unless `wrong` (the scenario's own expectations of a part that failed).
function(run rcs wrong)
  execute_process(COMMAND ${IMAGE} --host auto --fault ${FAULT} ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc MATCHES "^(${rcs})$" OR (NOT wrong AND out MATCHES "WRONG") OR out MATCHES "# halt"
     OR out MATCHES "Exception")
    message(FATAL_ERROR "--fault ${FAULT} (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
# Channel 5's start refused for the failed programming, the one wrong
# answer, and its stop answered within 10 ms of its request.
function(tof_start_refused)
  expect_in_order("${out}" "TofFrameSeqSetFrame failed"
                  "BackVavevo: the time-of-flight programming failed"
                  "BackVavevo: streaming start refused: the sensor did not start"
                  "command 0x100 status 0x1 (WRONG)")
  string(REGEX MATCHALL "\\(WRONG\\)" wrong "${out}")
  list(LENGTH wrong n)
  string(REGEX MATCH "\\[ *([0-9]+) us\\] host: IO request [0-9]+: command 0x101, [^\n]*\\(CH_STOP of channel 5\\)" asked "${out}")
  set(asked_us "${CMAKE_MATCH_1}")
  string(FIND "${out}" "${asked}" at)
  string(SUBSTRING "${out}" ${at} -1 after)
  string(REGEX MATCH "\\[ *([0-9]+) us\\] host: IO answer [0-9]+: [^\n]*command 0x101 status 0x0" answered "${after}")
  math(EXPR limit "${asked_us}0 / 10 + 10000")
  if(NOT n EQUAL 1 OR NOT asked OR NOT answered OR CMAKE_MATCH_1 GREATER limit)
    message(FATAL_ERROR "--fault ${FAULT}: ${n} wrong answers, channel 5's stop asked at ${asked_us} us answered at "
                        "${CMAKE_MATCH_1} us:\n${out}")
  endif()
endfunction()
function(absent text)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "--fault ${FAULT}: \"${text}\" seen:\n${out}")
  endif()
endfunction()

if(FAULT STREQUAL "imx303-bridge")
  run(0 OFF --run-us 900000 --platform 0x100e2 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fpga.txt)
  expect_in_order("${out}" "command 0x107 status 0x0" "LPDP:AUX ready status stuck!" "command 0x100 status 0x0"
                  "host: picture: frame 0," "host: requests done: every answer as expected")
elseif(FAULT STREQUAL "imx303-id")
  run(0 OFF --run-us 900000 --platform 0x100e2 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fpga_probe.txt)
  expect_in_order("${out}" "Unknown Strobe combination, 0xbeef" "command 0x107 status 0x1" "command 0x100 status 0x0"
                  "command 0x101 status 0x0" "host: requests done: every answer as expected")
  absent("host: IMX303: frame 0")
elseif(FAULT STREQUAL "imx590-id")
  # The scenario expects the IMX590's answers: those of channel 5 differ.
  run(1 ON --run-us 1400000 --platform 0x54)
  expect_in_order("${out}" "IMX590: UNRECOGNIZED DID 0591" "No sensor found on channel 5 !"
                  "maxDataRate[5]= 0 sensor not detected!" "command 0x107 status 0x1 (WRONG)"
                  "command 0x3301 status 0x1 (WRONG)")
  absent("IMX590: DID 0590")
  absent("IMX590 Full Link Training Passed")
elseif(FAULT STREQUAL "imx590-tbcbsy")
  run(1 ON --run-us 4000000 --platform 0x54)
  expect_in_order("${out}" "IMX590: DID 0590" "IMX590 Full Link Training Passed"
                  "IMX590: TBCBSY still set after 100 polls")
  tof_start_refused()
elseif(FAULT STREQUAL "imx590-bank-bus")
  run(1 ON --run-us 4000000 --platform 0x54)
  expect_in_order("${out}" "IMX590 Full Link Training Passed" "Error writing to 0x300" "TofFrameSeqSetFrame failed"
                  "(I2C write: bank 1 closed with a wrong CRC)")
  tof_start_refused()
elseif(FAULT STREQUAL "ad5844-id")
  run(0 OFF --run-us 1600000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens.txt)
  expect_in_order("${out}" "command 0x100 status 0x0" "command 0x784 status 0x1" "command 0x780 status 0x1"
                  "command 0x781 status 0x1")
  absent("IsAttached AD5844 succeed")
else()
  message(FATAL_ERROR "no check for --fault ${FAULT}")
endif()
