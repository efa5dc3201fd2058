# The white balance's daylight smoothing on Y6x's BackWide camera (0xE0,
# the orange-mask photometer set; requests_awb_smoothing.txt): the host's
# time-lapse smoothing row starts it from the daylight value the first
# measurement set (1.00); after the second measurement (0.95) the value
# lags it by at most the frame period over the 1 Hz sampling period, over
# 60, a frame, and the line names the white point's slowed x step; the
# host's smoothing off ends it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1400000 --platform 0xe0
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_awb_smoothing.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "Property Write [0x401 = 0x1]"
  "photometer measurement 1 (mode 4) at lux "
  "Timelapse sampling rate set=16777216 = 1.00 Hz"
  "daylight smoothing on, daylight 1.00 at its start"
  "Timelapse smoothing set on=1"
  "photometer measurement 2 (mode 4) at lux "
  "daylight smoothing: 1.000 toward 0.95 by at most "
  "daylight smoothing off"
  "host: requests done: every answer as expected")
string(REGEX MATCH "photometer measurement 1 \\(mode 4\\) at lux [0-9]+: daylight ([0-9.]+)" m "${out}")
if(NOT CMAKE_MATCH_1 STREQUAL "1.00")
  message(FATAL_ERROR "the first measurement's daylight is not 1.00: ${m}")
endif()
string(REGEX MATCH "daylight smoothing: 1.000 toward 0.95 by at most ([0-9.]+) a frame" m "${out}")
# 1/120 s to 1/15 s frames at one sample a second: 0.00014 to 0.0011.
if(CMAKE_MATCH_1 LESS 0.0001 OR CMAKE_MATCH_1 GREATER 0.0012)
  message(FATAL_ERROR "the daylight's step is not a frame's share of the sampling period: ${m}")
endif()
# No frame's line says the value jumped to the photometer's.
if(out MATCHES "daylight smoothing: 0.95")
  message(FATAL_ERROR "the smoothed daylight took the photometer's value at once:\n${out}")
endif()
