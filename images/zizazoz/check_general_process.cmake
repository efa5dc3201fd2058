# A general-processing session on Kaltro (requests_general_process.txt.in):
# the request of session 3 before its start is dropped by the frame history
# ("Session not started!"); session 0's raw frame (10 bits, black 64,
# white 1023, range stretched; exposure derived, gain 512) gets its record
# (black 4096 at 16 bits, digital gain 1024 x 256 / 960 = 273, range 1024 /
# 959 = 273, exposure gain 512 x 256 / 273 = 480, all Q8), goes through
# the back end and comes back to the host on "BUF_T2H": the picture (pool
# id 137) with the session's output metadata and the raw input (the
# controller's dummy pool, id 32). Every buffer is back by the end.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_general_process)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 -c
  "import struct,sys; open(sys.argv[1],'wb').write(b''.join(struct.pack('<H', 64 + (4 * x + y) % 900) for y in range(480) for x in range(640)))"
  ${work}/raw.bin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the raw frame")
endif()
set(RAW ${work}/raw.bin)
configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_general_process.txt.in ${work}/requests.txt @ONLY)
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
# The drop is the frame history's, logged while or after the controller answers.
expect_in_order("${out}" "command 0x12f status 0x0" "+8: 00000004 00000000"
  "(GENERAL_PROCESS of session 3 on channel 4: " "FlowFrameVault: Session not started!")
expect_in_order("${out}" "(GENERAL_PROCESS of session 3 on channel 4: " "command 0x12d status 0x0 (as expected)"
  "(GENERAL_PROCESS of session 0 on channel 4: " "command 0x12d status 0x0 (as expected)"
  "BUF_T2H delivery, pin 40: 3 descriptor(s)" "BUF_T2H group: pool ids 137, 32, 32; sizes 307200+153600, 4096, 614400"
  "general process: 1 posted, last black 4096 (16 bits), digital gain 273, range 273, exposure gain 480 (Q8)"
  "command 0x130 status 0x0" "host: requests done: every answer as expected")
string(REGEX MATCHALL "Session not started!" dropped "${out}")
list(LENGTH dropped dropped)
string(REGEX MATCHALL "BUF_T2H delivery" delivered "${out}")
list(LENGTH delivered delivered)
if(NOT dropped EQUAL 1 OR NOT delivered EQUAL 1)
  message(FATAL_ERROR "${dropped} requests dropped and ${delivered} pictures delivered, not 1 and 1:\n${out}")
endif()
