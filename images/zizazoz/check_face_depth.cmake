# K9x's built-in session as a user runs it (no requests, no files, no run
# time): after the infrared channel's first run the host sends its own
# structured-light calibration and the raw reference of the simulated
# VD56G0's dot pattern (data files 255 and 256), lends the depth outputs
# and streams the channel again: each delivered frame carries the host
# metadata's depth section whole (its copies of the host's calibration
# checked) and a depth map whose centre lies within 1 % of the plane the
# sensor sees (600 mm); the session then ends on its own.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --platform 0x54 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "still running")
  message(FATAL_ERROR "the K9x built-in session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(CH_STOP of channel 3)"
  "debug> info $FrontIR"
  "(DATA_FILE_LOAD type 255: the host's 13128-byte depth calibration for channel 3)"
  "[PDE] PCE Calibration v0 loaded!"
  "(DATA_FILE_LOAD type 256: the host's 2938900-byte reference of the dot pattern for channel 3)"
  "(CH_START of channel 3 (face depth))"
  "depth: frame " "section tag 0x11007 reference 256" "depth: centre " "(the plane at 600 mm)"
  "depth: frame " "section tag 0x11007 reference 256" "depth: centre " "(the plane at 600 mm)"
  "(CH_STOP of channel 3 (face depth))"
  "debug> info $PDE"
  "structured light: runs started "
  "(CAMERA_CONFIG_SELECT 4 of channel 5)"
  "# scenario complete at ")
# Every delivered map matched nearly all of its centre, and every run the
# engine took came to an end with none declined, each with its safety
# notice to the capture (the one the channel's stop ended too).
string(REGEX MATCHALL "depth: centre [0-9.]+ mm \\(the plane at 600 mm\\), [0-9]+ of 76800 samples matched" maps "${out}")
string(REGEX MATCHALL "depth: centre " centres "${out}")
list(LENGTH maps good)
list(LENGTH centres all)
if(good LESS 2 OR NOT good EQUAL all)
  message(FATAL_ERROR "${good} of ${all} face depth maps lay at the plane:\n${out}")
endif()
if(NOT out MATCHES "structured light: runs started ([1-9][0-9]*), completed ([1-9][0-9]*), declined 0; safety notices ([1-9][0-9]*)")
  message(FATAL_ERROR "the depth filter's structured-light runs are not as expected:\n${out}")
endif()
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR NOT CMAKE_MATCH_3 EQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "a structured-light run did not complete or sent no safety notice:\n${out}")
endif()
