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

# Every self-test mode's frames are recorded: the part numbers its frames
# by the frame table it holds (0xCC00 + k for table k: modes 9-11 hold
# tables 1-3, mode 14 table 4), and the capture records the frames of the
# index the sensor answers it has in use. Mode 6 starts as mode 8 (table
# 0) and, its steps done, moves on after 100 frames to table 1.
get_filename_component(work "${IMAGE}" DIRECTORY)
foreach(row "9;52225;40000" "10;52226;40000" "11;52227;40000" "14;52228;40000" "6;52224;40000"
            "6;52225;1300000")
  list(GET row 0 mode)
  list(GET row 1 number)
  list(GET row 2 wait)
  set(requests "${work}/requests_tof_dnl_${mode}_${wait}.txt")
  file(WRITE "${requests}" "0x0 0x201\n0x107 5 ${mode}\n0x100 5\nwait ${wait}\n0x101 5\n0x1 0x200\n")
  math(EXPR run "${wait} + 1060000")
  execute_process(COMMAND ${IMAGE} --host auto --run-us ${run} --platform 0x54 --requests ${requests}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(REMOVE "${requests}")
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the DNL self-test session of mode ${mode} failed (${rc}):\n${out}")
  endif()
  expect_in_order("${out}"
    "CImageSensorIMX590::ConfigSet ${mode} ${mode} 63088 256"
    "command 0x100 status 0x0"
    "DNL BIST FrameId=${number}, frame rate=120"
    "DNL BIST FrameId=${number}, frame rate=120"
    "command 0x101 status 0x0"
    "host: requests done: every answer as expected")
endforeach()
