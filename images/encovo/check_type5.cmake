# Forty frames typed by the firmware (images/encovo/type5_script.txt) go
# through the pipe start, the pipe, the in-pipe LRME and the transcode to
# their ENCODE_DONE: every one 0xEE0000; in display order I B B P B B P
# ... with each B run dispatched after its anchor; where the IDR falls
# due after a B (frame 30) a P first and the IDR next; the POC and NAL
# type words of each coded-data header (the host model checks them
# against the type); three slice records a frame from transcoder 0's
# positions; pipe contexts alternating.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 200000 --script ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
# No refusal on the way (a picture buffer that took no stores, a POC
# missing from it, a slice record past its table).
if(out MATCHES "ERROR")
  message(FATAL_ERROR "the firmware reported an error:\n${out}")
endif()
string(REGEX MATCHALL "notify CORVO_CMD_ENCODE_DONE client 1 plane [0-9]+ status 0x00ee0000" done "${out}")
list(LENGTH done n)
if(NOT n EQUAL 40)
  message(FATAL_ERROR "${n} frames done, not 40:\n${out}")
endif()
set(order
  "frame 0: frame 0, type 3, temporal id 0, nal 20, poc 0"
  "slice records of frame 0: 1000 1500 1596"
  "frame 3: frame 3, type 1, temporal id 0, nal 1, poc 3"
  "slice records of frame 3: 1000 1500 1596"
  "frame 1: frame 1, type 2, temporal id 0, nal 1, poc 1"
  "frame 2: frame 2, type 2, temporal id 0, nal 1, poc 2"
  "frame 6: frame 6, type 1"
  "frame 4: frame 4, type 2"
  "frame 5: frame 5, type 2"
  "frame 27: frame 27, type 1"
  "frame 25: frame 25, type 2"
  "frame 26: frame 26, type 2"
  "frame 30: frame 30, type 1, temporal id 0, nal 1, poc 30"
  "frame 28: frame 28, type 2"
  "frame 29: frame 29, type 2"
  "frame 31: frame 31, type 3, temporal id 0, nal 20, poc 0"
  "frame 34: frame 34, type 1, temporal id 0, nal 1, poc 3"
  "frame 32: frame 32, type 2, temporal id 0, nal 1, poc 1"
  "frame 38: frame 38, marker 4"
  "frame 39: frame 39, marker 4"
  "notify CORVO_CMD_FLUSH_DONE client 1"
  "pipe contexts: 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1"
  "context words: 36 of 36 LRME starts after their own controller's pipe start"
  "encoder: 36 pipe runs, 36 transcoder runs, 0 stalled"
  "scenario done: 43 commands, 43 notifications, every answer as expected")
expect_in_order("${out}" ${order})
