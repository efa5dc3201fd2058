# Y63B's rear pair in a multi-camera session with a still of both
# readouts across both cameras (requests_vault_both_pair.txt). Once the
# pair streams in groups the host asks the session for one still of both
# readouts (0x12A, the channel word's group bit, capture frame type 2).
# Each channel sends two stills of one frame on its own still pin, the
# main image's first, then the short readout's (the main image again: the
# pair's frames have none), each with the picture and host metadata
# alone, which the host model checks in full; the four carry one tag.
# A main readout given away without keeping its frame would hand the
# host the capture's own raw frame beside it and leave the short
# readout's still owed. After the stops every lent buffer is back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_vault_both_pair.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block"
   OR NOT out MATCHES "requests done")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
if(out MATCHES "lent never came back")
  message(FATAL_ERROR "a buffer kept after the stops:\n${out}")
endif()
expect_in_order("${out}"
  "pair still: answer of 0x12a, 1024 bytes, status 0, with both channels streaming"
  "pair still: both readouts asked of each channel of the session (two stills a channel)"
  "pair still: ch 0 on pin 4, 2 buffer(s), frame " ", frame type 0, sync word 0x8"
  "pair still: ch 0 on pin 4, 2 buffer(s), frame " ", frame type 0, sync word 0x8"
  "; the pair's four stills carry tag "
  "command 0x101, 12 bytes")
string(REGEX MATCHALL "pair still: ch [01] on pin 1?4, 2 buffer" stills "${out}")
list(LENGTH stills stills)
string(REGEX MATCHALL "the pair's four stills carry tag" pairs "${out}")
list(LENGTH pairs pairs)
if(NOT stills EQUAL 4 OR NOT pairs EQUAL 1)
  message(FATAL_ERROR "${stills} stills in ${pairs} sets, 4 in 1 expected:\n${out}")
endif()
