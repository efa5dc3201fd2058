# Y63B's rear pair in a multi-camera session with a still across both
# cameras (requests_vault_still_pair.txt). Asked while channel 0 streams
# alone, a still of the session is refused (status 1, "Capture request
# cannot finish!") and none comes. Once the pair streams in groups the
# host asks the session for one still (0x12A, the channel word's group
# bit). The answer is the header alone, status 0; then each channel sends
# its still on its own still pin, and the host model checks each in full
# (picture planes written, the 12 bytes of metadata, the host metadata of
# that frame marked a still, its sync word a group of 2 cameras) and that
# the two carry one tag. After the stops every lent buffer is back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_vault_still_pair.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block"
   OR NOT out MATCHES "requests done")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
if(out MATCHES "lent never came back")
  message(FATAL_ERROR "a buffer kept after the stops:\n${out}")
endif()
expect_in_order("${out}" "Capture request cannot finish! totActiveCh 1,"
  "pair still: answer of 0x12a, 1024 bytes, status 1, with one channel streaming: refused as expected"
  "pair still: answer of 0x12a, 1024 bytes, status 0, with both channels streaming"
  "pair still: one still asked of each channel of the session"
  "pair still: ch 0 on pin 4, 2 buffer(s), frame " ", 4224 x 3024, " " in sync, host metadata of frame " ", still byte 1, frame type 0, sync word 0x8"
  "pair still: ch 1 on pin 14, 2 buffer(s), frame " ", 2112 x 1512, " " in sync, host metadata of frame " "; the pair's two stills carry tag "
  "command 0x101, 12 bytes")
string(REGEX MATCHALL "the pair's two stills carry tag" pairs "${out}")
list(LENGTH pairs pairs)
if(NOT pairs EQUAL 1)
  message(FATAL_ERROR "${pairs} still pairs, 1 expected:\n${out}")
endif()
