# Without a neural-engine peer the camera's neural-engine client is there
# and idle: no endpoint set, nothing requested, as "DEBUG" reports it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --debug "find VektClient" --debug "info $VektClient"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "debug| OBJECT: VektClient child of MSC"
  "debug|     pin [00] - pipe = "
  "debug|   total request GetDescription = 0"
  "debug|   total receive CallProc = 0"
  "debug|   idle: no endpoint set"
  "every answer as expected")

# The face and attention filters are made with the back end (at START)
# and idle without a pair: no frame set, the frame log empty, nothing made.
execute_process(COMMAND ${IMAGE} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_face_idle.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "debug find: handle"
  "FD invalid frameLog count"
  "debug| FD frameLogs 65535"
  "debug| AD FlowADDcn resources not made contexts in use 0 to exposure 0 engaged 0 platform 195"
  "every answer as expected")
