# K9x's projector with the on-demand monitor capture
# (requests_projector_on_demand.txt): the debug tool's timed code with a
# threshold of 12,000 us switches the quiet window off, and each frame the
# capture is asked that long after the rising sync (the millisecond timer
# ends it up to 1 ms early) and its result read at the next frame (a
# threshold past the frame's period would be restarted by every frame
# before it ends); a threshold of 200 us is past by the time the frame's
# work runs after its rising sync, so the request
# goes at once; the proximity-off row with 0 ends the requests. The pulse
# history, dumped on the debug tool's ask, holds the newest 16 pulses of
# the script's 1 ms, newest first.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_script_short.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector_on_demand.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the on-demand projector session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "FrontIR: projector script of 1 steps enabled"
  "always-on: projector signal value 1 type 3 argument"
  "FrontIR: disable zovaro window 10030400 700007e4"
  "MBCAP req @ "
  "Tollup Capacitance: "
  "FrontIR: disable zovaro window 10030400 700007e4"
  "Late MB req @ "
  "MBCAP req @ "
  "FrontIR: enable zovaro window 400 7e4"
  "pulse index: 16, ls "
  "    -00: st "
  "    -15: st "
  "projector: steps 1, fired "
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "    -[0-9][0-9]: st [0-9]+, pw [0-9]+" pulses "${out}")
list(LENGTH pulses n)
if(NOT n EQUAL 16)
  message(FATAL_ERROR "not 16 pulses in the history: ${pulses}")
endif()
foreach(p ${pulses})
  if(NOT p MATCHES "pw 1000$")
    message(FATAL_ERROR "a pulse other than the script's 1 ms: ${p}")
  endif()
endforeach()
string(FIND "${out}" "Late MB req @ " lateAt)
string(SUBSTRING "${out}" 0 ${lateAt} timed)
string(REGEX MATCHALL "MBCAP req @ [0-9]+ - [0-9]+" requests "${timed}")
list(LENGTH requests n)
if(n LESS 6)
  message(FATAL_ERROR "fewer than 6 timed requests: ${requests}")
endif()
foreach(r ${requests})
  string(REGEX MATCH "@ ([0-9]+) - ([0-9]+)" m "${r}")
  math(EXPR after "${CMAKE_MATCH_1} - ${CMAKE_MATCH_2}")
  # The millisecond timer may end up to 1 ms early; the task takes its
  # signal a little after (up to 0.5 ms, busy with the frame's work).
  if(after LESS 11000 OR after GREATER 12500)
    message(FATAL_ERROR "a request ${after} us after its sync (threshold 12000): ${r}")
  endif()
endforeach()
string(FIND "${out}" "enable zovaro window 400 7e4" onAt)
string(SUBSTRING "${out}" ${onAt} -1 back)
if(back MATCHES "MBCAP req" OR back MATCHES "Late MB req")
  message(FATAL_ERROR "a monitor capture asked after the window came back on")
endif()
