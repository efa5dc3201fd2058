# A multi-camera bracket on Y63B's rear pair naming only the master
# channel 0 (requests_sync_pair_multi_bracket.txt, its -2, 0, +2 EV steps):
# the group's other camera, channel 1, is not listed, so its exposure core
# derives its own block of three frames from channel 0's ("Dummy ch 1 bkt
# 0" to "bkt 2" of FlowAE00Dev01), and channel 1's capture takes that
# block as its bracket, one frame of mode 17 each ("ch 1:BKTMETA"). The
# 1284-byte request is answered 0. Both cameras keep a history entry per
# frame of the bracket, then the one they go back to; the burst waits for
# a frame taken with the last exposure sent.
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
# The burst's history, on both cameras: an entry per frame of each block
# at consecutive counters and history counts, then the camera's entry
# from before the bracket one counter and one count on.
foreach(ch 0 1)
  string(REGEX MATCHALL "ch ${ch}, (bkt|restore) histCnt [0-9]+ cntr [0-9]+" lines "${out}")
  list(LENGTH lines n)
  if(NOT n EQUAL 4)
    message(FATAL_ERROR "channel ${ch}'s bracket history has ${n} entries, not 3 and the restore:\n${lines}")
  endif()
  set(i 0)
  foreach(l IN LISTS lines)
    string(REGEX MATCH "ch ${ch}, (bkt|restore) histCnt ([0-9]+) cntr ([0-9]+)" m "${l}")
    set(kind ${CMAKE_MATCH_1})
    if(i EQUAL 0)
      set(count0 ${CMAKE_MATCH_2})
      set(cntr0 ${CMAKE_MATCH_3})
    endif()
    math(EXPR count "${count0} + ${i}")
    math(EXPR cntr "(${cntr0} + ${i}) % 65536")
    if(i LESS 3)
      set(want bkt)
    else()
      set(want restore)
    endif()
    if(NOT kind STREQUAL want OR NOT CMAKE_MATCH_2 EQUAL count OR NOT CMAKE_MATCH_3 EQUAL cntr)
      message(FATAL_ERROR "channel ${ch}'s history entry ${i} is \"${l}\", not ${want} ${count} ${cntr}:\n${lines}")
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
endforeach()
# The request lands while channel 0's frames still carry the exposure
# before its last result: the burst waits a frame with a result that sets
# nothing, and leaves on the frame that carries the last counter sent, one
# counter on.
expect_in_order("${out}" "command 0x25d status 0x0" "FlowAE00: ch 0 defer bktcmd, cntrs" "MultiUB ch 0 bkt 0")
string(REGEX MATCH "ch 0 defer bktcmd, cntrs ([0-9]+) ([0-9]+)" m "${out}")
math(EXPR next "(${CMAKE_MATCH_2} + 1) % 65536")
if(CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR NOT out MATCHES "ch 0, bkt histCnt [0-9]+ cntr ${next} ")
  message(FATAL_ERROR "the deferred burst did not leave at counter ${next}: ${m}\n${out}")
endif()
