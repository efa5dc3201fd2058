# K71x's channel 0 (the IMX405, descriptor 4) runs its AF-engine output
# into the phase-detection filter: with the filter's output line on (the
# built-in scenario writes its logging property before CH_START), every
# AF-engine frame gives one result, each NO_DATA until the controller
# exists, and the conversation ends as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ [A-Z_/]+" lines "${out}")
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ NO_DATA" nodata "${out}")
list(LENGTH lines n)
list(LENGTH nodata k)
if(n LESS 2 OR NOT n EQUAL k)
  message(FATAL_ERROR "channel 0's phase-detection results: ${n}, ${k} of them NO_DATA:\n${lines}")
endif()
expect_in_order("${out}" "PDAF: logging(0x00000010)" "PDAF:CH0 OUT #" "host: requests done: every answer as expected")
# The same conversation with the host serving the pixel engine (--pdaf-rpc):
# its RPC_ENABLE carries the procedures' bits 14-17 and is answered with
# them, and the engine's updates go to the host.
execute_process(COMMAND ${IMAGE} --host auto --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_20.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} --pdaf-rpc exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "RPC_ENABLE 0x3c001 (the pixel engine's procedures too)" "command 0x13 status 0x0"
                "IO_T2H pixel engine (procedure 14)" "PDAF:CH0 OUT #" "host: requests done: every answer as expected")
