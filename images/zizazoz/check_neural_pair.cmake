# The camera paired with the neural engine: endpoint 0 over the pair's rings
# gives the client its service access point and its 17 program blocks; the
# self-test asks program 0's description, loads it and calls it, and the
# output the neural-engine model wrote (the canned blob) comes back as
# "output.raw". The second run finds the description and the load made.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/neural_pair)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/neural/canned_output.py ${dir}/canned.bin
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "canned_output.py exited with ${rc}")
endif()
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --peer-arg --canned-output --peer-arg ${dir}/canned.bin
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_neural_pair.txt --save-files ${dir}
                        --debug "find VektClient" --debug "info $VektClient"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "[neuvar] host: pair: endpoint 0 set over the pair's rings"
  "[zizazoz] host: pair step 0: the rings laid by the neural engine"
  "IPC_ENDPOINT_SET over the pair's rings"
  "[neuvar] host: SHAREDMALLOC remap of handle 0x800 -> 0x25820000, 65536 bytes"
  "ERR: Net 0 Ver. mismatch 0x501040d (need) vs. 0x1 (get)"
  "[neuvar] host: pair: a list finished, BARs 0x25930000 0x25050700 0x25940000 0x0: 65536 canned bytes into the output"
  "Network done"
  "IO_T2H file write \"output.raw\", 65536 bytes: done"
  "Net self-test: output.raw written"
  "ERR: Net 0 Ver. mismatch 0x501040d (need) vs. 0x1 (get)"
  "Net self-test: output.raw written"
  "IO answer 6: message 0xe030000 in place, 1024 bytes, command 0x123 status 0x0"
  "host:   +8: 00000000 00006302 00000000"
  "debug|   total request GetDescription = 1"
  "debug|   total request LoadProgram = 1"
  "debug|   total request CallProc = 2"
  "debug|   total receive CallProc = 2"
  "debug|   endpoint 0: SAP 0, 17 program blocks of 49560 bytes"
  "every answer as expected")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/output.raw ${dir}/canned.bin RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "output.raw is not the canned blob:\n${out}")
endif()

# A pair of two different images only, and a follower that cannot start is
# named.
execute_process(COMMAND ${IMAGE} --pair-with ${IMAGE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "the peer is this same image")
  message(FATAL_ERROR "a pair with itself: ${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${IMAGE} --pair-with ${dir}/no-such-image OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "cannot start .*no-such-image: No such file or directory")
  message(FATAL_ERROR "a follower that cannot start: ${rc}\n${out}${err}")
endif()
