# The NCC registration filter in the image: the host's properties of its
# group (0x6501 bit-perfect test, 0x6502 a channel's trace, 0x6503 tripod
# detection, 0x6504 none of its own) reach the filter's task through the
# controller on Kaltro's channel 4 and answer 0; the motion service exists
# here, so the tripod switch reaches it. The filter's information shows its
# engine operations made, the switches set and channel 4's trace; no frame
# has come (registration is not enabled on this stream).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_ncc)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/requests.txt "0x0 0x101\n0x0013 1\n0x0122 4 0x6501 1\n0x0122 4 0x6502 1\n0x0122 4 0x6503 1\n"
     "0x0122 4 0x6504 1\n0x0122 4 0x6503 0\n@debug find NCC\n@debug info $NCC\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "is not available yet")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "\t bitperfectTest 1" "command 0x122 status 0x0" "command 0x122 status 0x0"
  "Enable NccProc TRIPOD Detection" "command 0x122 status 0x0" "command 0x122 status 0x0"
  "Disable NccProc TRIPOD Detection" "command 0x122 status 0x0"
  "frames received 0, completed 0, disabled 0, bit-perfect 1, engine yes" "CH 4: trace 1, keypoints 0"
  "debug| OBJECT: NCC child of Flow" "FlowNCC2AlgoTf04"
  "host: requests done: every answer as expected")
