# Boots the video-encoder firmware with the host model of its driver and
# checks, in order: the handshake, the two start-up allocations, the
# tunables of chip version 13, the built-in scenario (every command
# acknowledged in place and in order, every notification decoded and
# matched to its command: a flush answering three held B frames with their
# coded-data headers marked (one lies in the null page and is
# left alone), a COMPLETE at once, a STOP, an unregistered client, RESET
# and an id past the table acknowledged, a short CONFIG, a codec that does
# not exist, an init of the other codec, a COMPLETE naming queue 2, twelve
# clients and a thirteenth refused, the 25th notification in slot 0
# again, ten real frames whose stream decodes to them); then chip version
# 5, which has no tunables.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --stream-dir ${WORK} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
expect_in_order("${out}"
  "host: host ready"
  "host: SHAREDMALLOC allocate 65536 bytes tag 0x004c4f47"
  "host: SHAREDMALLOC allocate 16384 bytes tag 0x4d495343 'MISC'"
  "host: TERMINAL [0] ORVO ready"
  "host: tunables: 23 of 23 written with their masks"
  "host: notify CORVO_CMD_CONFIG_DONE client 1 plane 256 status 0x00ee0000"
  "host: notify CORVO_CMD_INIT_DONE client 1 plane 257 status 0x00ee0000"
  "host: notify CORVO_CMD_ENCODE_DONE client 1 plane 258 status 0x00ee0000"
  "host: coded-data header of frame 1: frame 1, marker 4"
  "host: notify CORVO_CMD_ENCODE_DONE client 1 plane 259 status 0x00ee0000"
  "host: coded-data header of frame 2: frame 2, marker 4"
  "host: notify CORVO_CMD_ENCODE_DONE client 1 plane 260 status 0x00ee0000"
  "host: coded-data header in the null page: untouched"
  "host: notify CORVO_CMD_FLUSH_DONE client 1 plane 261 status 0x00ee0000"
  "host: notify CORVO_CMD_COMPLETE_DONE client 1 plane 262 status 0x00ee0000 frame 2 queue 0"
  "host: notify CORVO_CMD_STOP_DONE client 1 plane 263 status 0x00ee0000"
  "Error: client is not registered: client_id: 99, CORVO_CMD_HEVC_ENCODE!!!"
  "host: notify CORVO_CMD_ENCODE_DONE client 99 plane 264 status 0x00ee0002"
  "host: IO ack: \"raw 3 24 1\" id 3, 64 bytes, cmdStatus 0"
  "host: IO ack: \"raw 12 24 1\" id 12, 64 bytes, cmdStatus 1"
  "host: notify CORVO_CMD_CONFIG_DONE client 1 plane 267 status 0x00ee0001"
  "[ERROR] Wrong CODEC Type!!"
  "host: notify CORVO_CMD_CONFIG_DONE client 2 plane 268 status 0x00ee0001"
  "host: notify CORVO_CMD_INIT_DONE client 3 plane 270 status 0x00ee0001"
  "host: notify CORVO_CMD_COMPLETE_DONE client 3 plane 271 status 0x00ee0001 frame 0 queue 2"
  "(slot 0 again)"
  "No more space for new client:22"
  "host: notify CORVO_CMD_START_DONE client 22 plane"
  "host: stream of frame 9: 1 slices"
  "host: scenario done: ")
# The real frames' stream decodes to the source.
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py ${WORK} 4 10 352 288 IPPPPPPPIP
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "stream check failed:\n${check}")
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 100000 --chip-version 5 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} --chip-version 5 exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "Don't support version 5"
  "host: TERMINAL [0] ORVO ready"
  "host: tunables: none written on chip version 5 (0 written)")
