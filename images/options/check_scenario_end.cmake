cmake_minimum_required(VERSION 3.20)
# --host auto without --run-us ends when the host's scenario is complete,
# with its verdict as the exit status: each of IMAGES (in BIN) ends clean
# (exit 0) before the default run's end, and so does each of PARALLEL with
# its cores on host threads at once (--parallel); a scenario with a wrong
# answer (BAD_SCRIPT on encovo) exits 1; --run-us runs on past the scenario
# and still gives its verdict, and a run --run-us ends before its scenario
# is complete exits 4.
function(ends_clean exe)
  execute_process(COMMAND ${BIN}/${exe} --host auto ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 300)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\n# scenario complete at [0-9]+ us: every answer as expected\n$"
     OR out MATCHES "still running")
    message(FATAL_ERROR "${exe} ${ARGN}: exit ${rc}, no clean end at its scenario's:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
foreach(exe ${IMAGES})
  ends_clean(${exe})
endforeach()
# The heap line at 900000 us tells where the run's time stood: at the
# scenario's end, not at that time (a run that went on).
foreach(exe ${PARALLEL})
  ends_clean(${exe} --parallel --heap-at-us 900000)
  if(NOT out MATCHES "# host heap: [0-9]+ bytes in use at ([0-9]+) us" OR CMAKE_MATCH_1 GREATER_EQUAL 900000)
    message(FATAL_ERROR "${exe} --parallel ran on past its scenario:\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${BIN}/encovo --host auto --script ${BAD_SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc
                TIMEOUT 300)
if(NOT rc EQUAL 1 OR NOT out MATCHES "# scenario complete at [0-9]+ us: WRONG answers seen")
  message(FATAL_ERROR "a wrong answer: exit ${rc}:\n${out}")
endif()
execute_process(COMMAND ${BIN}/encovo --host auto --run-us 40000 --heap-at-us 30000 OUTPUT_VARIABLE out
                RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0 OR NOT out MATCHES "host: scenario done: .*at the end, 40000 us\n# scenario complete at [0-9]+ us: every answer as expected\n$")
  message(FATAL_ERROR "--run-us 40000: exit ${rc}:\n${out}")
endif()
execute_process(COMMAND ${BIN}/vorio --host auto --run-us 20000 OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\n# scenario complete at [0-9]+ us: every answer as expected\n$")
  message(FATAL_ERROR "--run-us 20000, past the scenario's end: exit ${rc}, no verdict:\n${out}")
endif()
execute_process(COMMAND ${BIN}/vorio --host auto --run-us 2000 OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 4 OR out MATCHES "scenario complete")
  message(FATAL_ERROR "--run-us 2000, before the scenario's end: exit ${rc}:\n${out}")
endif()
# A load option's run covers the load asked for: more swaps than the
# default second holds, and a hub load longer than the scenario's run.
ends_clean(glazon --swap-loop 80)
if(NOT out MATCHES "glazon: swap loop: 80 swaps")
  message(FATAL_ERROR "glazon --swap-loop 80 did not run its loop:\n${out}")
endif()
ends_clean(wakrel --hub-load 150000000)
