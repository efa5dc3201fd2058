# K71x's rear IMX405 (requests_pdp_setups.txt): with the channel's
# phase-pixel component on and both focus-pixel corrections allowed, every
# back-end request generates raw scaler 0's PDP stage from the sensor's
# layout over the frame (two pattern regions, gain table T0's centre node
# from the module's decoded calibration, 1030 -> 258) and runs the
# crosstalk and focus-pixel corrections; without the commands
# (requests_rear_pictures.txt) the stages stay bypassed. The front-end
# statistics unit's PDP runs from the sensor's description either way.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE4
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pdp_setups.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REPLACE ";" "|" flat "${out}")
expect_in_order("${flat}" "BackWideSensor: PDAF calibration unit decoded: gain H0 1030 H1 1030 at the centre"
                "command 0x8100 status 0x0" "command 0xc600 status 0x0"
                "| PDP on regions 2 T0 centre 258| FPX on FPC on|")
# The front-end statistics unit's own PDP, from the description the unit
# was given, from its first frame on.
expect_in_order("${flat}" "BackWideSensor: PDAF calibration unit decoded" "stats block 0: PDP on regions 2")
if(flat MATCHES "stats block 0: PDP off")
  message(FATAL_ERROR "the statistics unit's PDP was bypassed:\n${out}")
endif()
string(REGEX MATCHALL "engine: go [0-9]+: source 5 [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(count LESS 2)
  message(FATAL_ERROR "only ${count} back-end requests:\n${out}")
endif()
foreach(run IN LISTS runs)
  if(NOT run MATCHES "[|] PDP on regions 2 T0 centre 258[|] FPX on FPC on[|]")
    message(FATAL_ERROR "a request without the generated phase-pixel stages:\n${run}")
  endif()
endforeach()
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE4
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_pictures.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(REPLACE ";" "|" flat "${out}")
string(REGEX MATCHALL "engine: go [0-9]+: source 5 [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(NOT rc EQUAL 0 OR count LESS 2)
  message(FATAL_ERROR "the run without the commands failed (${rc}, ${count} requests):\n${out}")
endif()
foreach(run IN LISTS runs)
  if(NOT run MATCHES "[|] PDP off[|] FPX off FPC off[|]")
    message(FATAL_ERROR "phase-pixel stages without the channel's component:\n${run}")
  endif()
endforeach()
