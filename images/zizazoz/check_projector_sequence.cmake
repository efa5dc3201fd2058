# K9x's structured-light projector given the host's sequence
# (requests_projector_sequence.txt, 0x624): each position's look-up index
# and repeat count become the pattern map's pair there, and the control
# table is built again (not activated: nothing fires). Indices 1 and 2,
# twice and three times, give 5 steps; index 3 four times after them gives
# 4 (the list's end ends the map, so the longer sequence's second pair
# does not run on), which the capture's DEBUG info shows; a list that ends
# at once leaves no step and stops the projector.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x54 --aon-samples 400
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector_sequence.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception"
   OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the projector sequence session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x624, 268 bytes" "FrontIR: projector sequence set, 5 steps" "command 0x624 status 0x0"
  "command 0x624, 268 bytes" "FrontIR: projector sequence set, 4 steps" "command 0x624 status 0x0"
  "debug> info $FrontIR" "projector: steps 4, fired 0,"
  "command 0x624, 268 bytes" "FrontIR: projector sequence of 0 steps, projector stopped"
  "FrontIR: projector sequence set, 0 steps" "command 0x624 status 0x0"
  "host: requests done: every answer as expected")
