# K9x's projector under the proximity guard (requests_projector_pocket.txt):
# while the always-on side reports the device in the pocket each firing
# frame counts, and at the driver's limit for an 8 ms pulse of both outputs
# at 60 fps (33; the count reaches 34 when the pocket state comes in time
# for the frame before, a 1 ms pulse with a higher limit, to count) the
# projector goes into protection and fires no more;
# once the pocket state clears it comes back on, and the stop ends the run.
# The same holds after the host's debug row switched the safety window off
# (requests_projector_pocket_window_off.txt): it may change what is
# logged, never what is safe.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(session requests_projector_pocket requests_projector_pocket_window_off)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2100000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_script_long.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/${session}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the projector session ${session} failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "FrontIR: projector script of 1 steps enabled"
  "always-on: proximity state 0x10 from"
  "ProjectorSafety: Zovaro in pocket state detected"
  "Pulses exceed limit. Projector Off. {"
  "always-on: proximity state 0x00 from"
  "ProjectorSafety: Zovaro in pocket state cleared"
  "Pulses resumed. Projector Back On."
  "always-on: projector signal value 1 type 0 argument 0"
  "projector: steps 1, fired "
  "host: requests done: every answer as expected")
if(NOT out MATCHES "Pulses exceed limit[.]  ?Projector Off[.]  ?{3[34] 33, 1 0}")
  message(FATAL_ERROR "${session}: the projector did not go off at the 8 ms pulse's limit in the pocket:\n${out}")
endif()
# Protection held the steps dark from the limit to the clearing (about
# 28 frames of the second in the pocket); the projector fired before and after.
string(REGEX MATCH "projector: steps 1, fired ([0-9]+), held ([0-9]+)" m "${out}")
if(NOT m OR CMAKE_MATCH_2 LESS 20 OR CMAKE_MATCH_1 LESS 40)
  message(FATAL_ERROR "${session}: protection did not hold the projector dark, or it never fired again: ${m}")
endif()
endforeach()
