# Runs the camera build and the neural-engine build as one simulation and
# checks what each side must see, in its own order:
# - neural engine: its rings initialised first; the 33rd remap refused for a
#   full remote table; SAP 5 gets the camera's buffer with its record (one
#   buffer, 256 bytes, a remote item) and reads the camera's bytes in it; 32
#   remote blocks, one unmapped by the camera but still held; unset leaves
#   the endpoint DRAINING, giving the buffer back drains it to IDLE;
# - camera: it sets its side only after the peer's ring headers are there;
#   the ping is answered; 32 blocks are allocated one by one and remapped;
#   its outgoing ring has wrapped with a marker at 3968 (a 56-byte remap
#   that did not fit the 64 bytes left) and goes on at 256; the buffer
#   message, the free and the refused allocation are all answered (36), and
#   so is "done" (37), with nothing failed.
# A second run gives the same output: the lock-step replays exactly.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${LEADER} --pair-with ${FOLLOWER} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the pair exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "[neuvar] fw: neural engine side up: RAM 0xa000000, shared region 0xe200000"
  "[neuvar] fw: neural engine: endpoint set 0, rings initialised"
  "[neuvar] ERR: " "ERROR: Remap out of space : handle 0x"
  "[neuvar] fw: neural engine: SAP 5 got 1 buffer(s) on endpoint 0: 256 bytes, item 0xff000000, \"inline\" inline, \"frame 1\" in it"
  "[neuvar] fw: neural engine: 32 remote blocks, 1 unmapped by the peer but held; 37 requests, 0 failed"
  "[neuvar] WRN: " "EndPointUnset remap not by local 1"
  "[neuvar] fw: neural engine: unset while the buffer is held: DRAINING"
  "[neuvar] fw: neural engine: buffer given back: IDLE, 0 remote blocks"
  "[neuvar] # halt 2")
expect_in_order("${out}"
  "[neuvar] fw: neural engine: endpoint set 0, rings initialised"
  "[zizazoz] fw: camera side up: RAM 0xc000000, shared region 0xe200000"
  "[zizazoz] fw: camera: the peer's ring headers are there"
  "[zizazoz] fw: camera: endpoint set 0"
  "[zizazoz] fw: camera: ping answered (1 acknowledged)"
  "[zizazoz] fw: camera: 32 blocks allocated, 33 answers in; the local table holds 32"
  "[zizazoz] fw: camera: outgoing ring write offset 256, wrap marker at 3968 with length 56"
  "[zizazoz] fw: camera: buffer of block 0 sent to SAP 5"
  "[zizazoz] fw: camera: block 0 freed and one more allocated (item 0); 36 answers in"
  "[zizazoz] fw: camera: done sent; 37 acknowledged, 0 requests processed, 0 failed"
  "[zizazoz] # halt 2")
if(out MATCHES "IOP racing|never came|never said done|ASSERT|SharedRegionHost|no host allocator")
  message(FATAL_ERROR "a side saw a fault:\n${out}")
endif()
execute_process(COMMAND ${LEADER} --pair-with ${FOLLOWER} OUTPUT_VARIABLE again RESULT_VARIABLE rc2)
if(NOT again STREQUAL out)
  message(FATAL_ERROR "a second run differs:\n${again}")
endif()
