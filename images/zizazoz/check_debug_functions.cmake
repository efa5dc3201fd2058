# The debug tool's special functions on K9x's infrared capture filter
# (requests_debug_functions.txt): the machine's logging level and the
# projector's test mode show in its DEBUG info; the agile clocking's call
# returns (the debug task waited for the filter's command) before the info;
# the projector's description row answers the driver's record into the
# host's reply.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 650000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_debug_functions.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "debug> special $FrontIR 3513 30 0 0" "debug special: called"
  "debug> special $FrontIR 2 1 0 0" "debug special: called"
  "debug> special $FrontIR 5 0 1000 2000" "debug special: called"
  "command 0x61d status 0x0"
  "+8: 00000003 00001001 00000102 001e1720 00000000 00000000 00000000 00002328 00000000"
  "FrontIRFSM: state 5, refused posts 0, recoveries 0, commands dropped 0, debug level 30"
  "projector: steps 0, fired 0, held 0, windows 0, protection state 0, test mode 3"
  "host: requests done: every answer as expected")
