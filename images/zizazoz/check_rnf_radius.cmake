# Kaltro's channel 4 (requests_rnf_radius.txt): the host's radial-gain
# command gives radius scale 5 with the raw noise filter's component on;
# every back-end request then carries it in the noise filter (which
# programs it on each frame it is due) and in the demosaic (which takes it
# at the channel's first frame). Without the commands
# (requests_block_setups.txt) neither shows a radius of its own.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(requests_run file out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "${file}: exited with ${rc} or a wrong answer:\n${out}")
  endif()
  string(REPLACE ";" "|" flat "${out}")
  string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" runs "${flat}")
  list(LENGTH runs count)
  if(count LESS 6)
    message(FATAL_ERROR "${file}: only ${count} back-end requests:\n${out}")
  endif()
  set(${out_var} "${runs}" PARENT_SCOPE)
  set(${out_var}_all "${flat}" PARENT_SCOPE)
endfunction()
requests_run(${CMAKE_CURRENT_LIST_DIR}/requests_rnf_radius.txt runs)
expect_in_order("${runs_all}" "command 0x8100 status 0x0" "command 0xc404 status 0x0" "engine: go 1: source 9")
foreach(run IN LISTS runs)
  if(NOT run MATCHES "[|] RNF off radius 5[|] HRD off[|] HR off[|] DMS on radius 5[|]")
    message(FATAL_ERROR "a request without the host's radius scale:\n${run}")
  endif()
endforeach()
requests_run(${CMAKE_CURRENT_LIST_DIR}/requests_block_setups.txt runs)
foreach(run IN LISTS runs)
  if(NOT run MATCHES "[|] RNF off[|] HRD off[|] HR off[|] DMS on[|]")
    message(FATAL_ERROR "a radius scale without the host's command:\n${run}")
  endif()
endforeach()
