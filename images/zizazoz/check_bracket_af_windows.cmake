# An exposure bracket with AF windows on K71x's channel 0
# (requests_bracket_af_windows.txt): the bracket waits for the AF filter's
# focus and suspend, then each window in range goes to the channel's
# statistics block, mapped from the back end's view to statistics
# coordinates and logged with the ISP time: the channel's span is the
# preview's AUX crop (4224 across, in the back end's output) over the
# front end's 2112 output columns of its 2112-column crop, shifted back
# by the side-by-side shift of 1, 8448 x 3176, so the middle quarter
# (250 250 500 500 thousandths) is x 2112, y 794 rounded down to 792,
# 4224 x 1588, and the whole picture 8448 x 3176. Index 16 is past the
# block's windows and is not sent.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1400000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_bracket_af_windows.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "command 0x222, 296 bytes"
  "[CH0] AFWIN[0]=[2112 792 4224 1588]"
  "[CH0] AFWIN[3]=[0 0 8448 3176]"
  "[MSC] CH = 0x10000 AE Bracketing Set [count #3, mode 1, GB 0x1, MaxInt 0, maxGain 0x0]"
  "\t\t afWin #3"
  "\t\t FV brackets [en 0 retain 0 numFrames 0] AE 0, FV 0, "
  "command 0x222 status 0x0")
if(out MATCHES "AFWIN\\[16\\]")
  message(FATAL_ERROR "a window past the block's 16 was sent:\n${out}")
endif()
# The windows' lines carry the time they were set, not 0.
string(REGEX MATCHALL "\\[MSC: [0-9.]+\\] \\[CH0\\] AFWIN" lines "${out}")
foreach(l IN LISTS lines)
  if(l MATCHES "MSC: 0\\.000000")
    message(FATAL_ERROR "an AF window's line without its time: ${l}")
  endif()
endforeach()
