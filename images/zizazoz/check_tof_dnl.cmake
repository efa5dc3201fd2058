# K9x (platform 0x54), channel 5's IMX590 in the DNL self-test: its
# configuration 8 forces the link AUX-less, so the start trains it fast
# (the part's phases on receiver controller 3, clock recovery then
# equalisation) and starts the self-test (0x4005 = 1); the init settings
# gave the part the link frequency (0x0228 = 13500). The part then sends
# its self-test frames on its own, numbered 0xCC00 (52224) for frame
# table 0, into the side band the capture arms, and the capture records
# each as the frame of its index 0.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tof_dnl.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the DNL self-test session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x107 status 0x0"
  "BackVavevoSensor force to AUX_LESS in DNL BIST mode"
  "CImageSensorIMX590::ConfigSet 8 8 63088 256"
  "***** IMX590: Using AUX-LESS LPDP configuration *****"
  "IMX590 Fast Link Training Passed: 0x41"
  "command 0x100 status 0x0"
  "IMX590: frame 52224 on bank 0, its side band taken, SPAD bias -19.75 V, the part's frame 2 of 8333 us"
  "DNL BIST FrameId=52224, frame rate=120"
  "IMX590: frame 52224 on bank 0, its side band taken, SPAD bias -19.75 V, the part's frame 3 of 8333 us"
  "DNL BIST FrameId=52224, frame rate=120"
  "+8: 00000009 00000010 00004005 00000002 01000000 00000001"
  "+8: 00000009 00000010 00000228 00000002 34bc0000 00000002"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
foreach(refusal "poll timed out" "link training has failed")
  string(FIND "${out}" "${refusal}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${refusal}\" in the DNL self-test session:\n${out}")
  endif()
endforeach()
