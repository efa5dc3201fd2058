# Runs the camera build alone against the scripted neural-engine peer
# (sim/host/media_bus_peer.h), which checks every endpoint command the
# camera writes (marker, length, sequence, index) and the ring (offsets,
# the wrap marker), and answers them; here the camera's requests must come
# as the scenario gives them: one ping with its text, 32 remaps of distinct
# blocks inside the shared region, the wrap of the outgoing ring with a
# marker, a buffer of block 0 whose bytes the peer reads in shared memory,
# the unmap of that block and its remap again, and "done".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --scripted-peer OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG|never came|SharedRegionHost|no host allocator")
  message(FATAL_ERROR "the scripted peer found a fault:\n${out}")
endif()
expect_in_order("${out}"
  "peer: rings initialised, 4032 data bytes each"
  "fw: camera: the peer's ring headers are there"
  "peer: ping 1 (index 0) answered"
  "fw: camera: ping answered (1 acknowledged)"
  "peer: remap of handle 0x400 (4096 bytes): status 0, 1 remapped"
  "peer: wrap marker at 3968 (length 56) skipped"
  "(4096 bytes): status 0, 32 remapped"
  "fw: camera: 32 blocks allocated, 33 answers in; the local table holds 32"
  "peer: buffer message to SAP 5: 1 buffer(s), inline \"inline\"; [0] handle 0x400 offset 128 size 256 holds \"frame 1\""
  "peer: unmap of handle 0x400, 31 remapped"
  "peer: remap of handle 0x400 (4096 bytes): status 0, 32 remapped"
  "peer: buffer message to SAP 6: 0 buffer(s), inline \"done\""
  "fw: camera: done sent; 37 acknowledged, 0 requests processed, 0 failed"
  "# halt 2")
# Every block is its own: 32 distinct handles were remapped.
string(REGEX MATCHALL "remap of handle 0x[0-9a-f]+" remaps "${out}")
list(REMOVE_DUPLICATES remaps)
list(LENGTH remaps distinct)
if(NOT distinct EQUAL 32)
  message(FATAL_ERROR "${distinct} distinct blocks remapped, not 32:\n${out}")
endif()
