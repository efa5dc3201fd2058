# K9x's projector misc script (requests_projector_misc.txt,
# projector_misc.txt): each frame from the stream's first steps to the
# next line, round the script's three, and asks that line's rate of the
# sensor, whose frame length follows it (30 fps twice the lines of 60).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_misc.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector_misc.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the projector misc session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "CmdProjectorScriptSet misc script."
  "TestMiscUpdate[1] 1e00 {3e8 "
  "TestMiscUpdate[2] 3c00 {7d0 "
  "TestMiscUpdate[0] 1e00 {3e8 "
  "TestMiscUpdate[1] 1e00 {3e8 "
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "TestMiscUpdate\\[[0-9]\\] [0-9a-f]+ {[0-9a-f]+ [0-9a-f]+}" steps "${out}")
list(LENGTH steps n)
if(n LESS 12)
  message(FATAL_ERROR "fewer than 12 misc frames: ${steps}")
endif()
set(slow 0)
set(fast 0)
foreach(s ${steps})
  string(REGEX MATCH "\\[([0-9])\\] ([0-9a-f]+) {[0-9a-f]+ ([0-9a-f]+)}" m "${s}")
  math(EXPR lines "0x${CMAKE_MATCH_3}")
  if(CMAKE_MATCH_2 STREQUAL "1e00")
    set(slow ${lines})
  elseif(CMAKE_MATCH_2 STREQUAL "3c00")
    set(fast ${lines})
  else()
    message(FATAL_ERROR "a rate the script does not ask: ${s}")
  endif()
endforeach()
math(EXPR twice "2 * ${fast}")
math(EXPR off "${slow} - ${twice}")
if(fast EQUAL 0 OR off GREATER 2 OR off LESS -2)
  message(FATAL_ERROR "the frame length does not follow the rate: 30 fps ${slow} lines, 60 fps ${fast}")
endif()
