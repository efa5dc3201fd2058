# The visual-inertial filter in the image: the host's VIO rows on Kaltro's
# channel 4 reach it. Blob 100 (64-byte rows: 128), reserve 0 and dump 100
# (2048 and 128) give an output of 2880 bytes (0xb40 after the channel in
# the answer); an operation list of one resource-key entry is taken, one
# whose count runs past it is refused with the old one kept; the run-time
# parameters keep the threshold at -1; the enable brings the engine
# resources up with the flow's VIO pipes and pool bound, the disable takes
# them down. No frame asks for VIO output here.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_vio)
file(MAKE_DIRECTORY ${work})
string(REPEAT "0 " 66 zeros66)
string(REPEAT "0 " 68 zeros68)
file(WRITE ${work}/requests.txt "0x0 0x101\n0x0013 1\n0x3101 4 100\n0x3102 4 0 100\n0x3103 4 0\n"
     "0x3100 4 1 280 0x1 0x8 0xFFFFFFFF 0xC ${zeros66}\n0x3100 4 1 280 0x9 0x8 ${zeros68}\n"
     "0x3104 4 30 0xFFFFFFFF\n0x3105 4 1\n@debug find FlowVio\n@debug info $FlowVio\n0x3105 4 0\n@debug info $FlowVio\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "command 0x3103 status 0x0" "+8: 00000004 00000b40"
  "[4]: Operation list refused (-2), the old one stays"
  "VIO: initialised 1, frames 0, operations run 0"
  "CH 4: enable 1, blob 128, reserve 2048, dump 128, lists 280/0, frameRate 30 thresh -1"
  "FlowVFlowVIOOut04" "FlowVio2Sink04" "MSCVIORaw04"
  "VIO: initialised 0, frames 0, operations run 0" "host: requests done: every answer as expected")
