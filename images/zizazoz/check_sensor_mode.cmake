# The capture section's sensor mode and its record (requests_sensor_mode.txt):
# Kaltro's channel 4 streams mode 0 (no binning, no HDR) after the host
# gave mode 0's noise model and ISO pair and mode 3's noise model; the host
# model reads every frame's mode at 340 and its six values at 344-364
# against what it sent (the noise model's four words, then the ISO pair).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sensor_mode.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the sensor-mode session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x8104 status 0x0"
  "command 0x11c status 0x0"
  "command 0x8104 status 0x0"
  "command 0x100 status 0x0"
  ", sensor mode 0 values 101 102 103 104 105 106"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
string(REGEX MATCHALL ", sensor mode [0-9]+ values [0-9 ]+" modes "${out}")
list(LENGTH modes n)
if(n LESS 8)
  message(FATAL_ERROR "only ${n} frames named their sensor mode:\n${out}")
endif()
