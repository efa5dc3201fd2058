# A multi-camera bracket on Y63B's rear pair naming only the master
# channel 0 (requests_sync_pair_multi_bracket.txt, its -2, 0, +2 EV steps):
# the group's other camera, channel 1, is not listed, so its exposure core
# derives its own block of three frames from channel 0's ("Dummy ch 1 bkt
# 0" to "bkt 2" of FlowAE00Dev01), and channel 1's capture takes that
# block as its bracket, one frame of mode 17 each ("ch 1:BKTMETA"). The
# 1284-byte request is answered 0.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2300000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_multi_bracket.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
  message(FATAL_ERROR "the pair's multi-camera bracket session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "Create Session numCh 2, chMask 3 numGrps 1"
  "command 0x25d, 1284 bytes, room 1284"
  "command 0x25d status 0x0"
  "FlowAE00Dev00: MultiUB ch 0 bkt 0"
  "FlowAE00Dev01: Dummy ch 1 bkt 0"
  "FlowAE00Dev01: Dummy ch 1 bkt 1"
  "FlowAE00Dev01: Dummy ch 1 bkt 2"
  "ch 1:BKTMETA metaIDX 0, mode 17")
string(REGEX MATCHALL "ch 1:BKTMETA metaIDX [0-9]+, mode 17" taken "${out}")
list(LENGTH taken n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "channel 1 took ${n} frames of the derived block, not 3:\n${out}")
endif()
