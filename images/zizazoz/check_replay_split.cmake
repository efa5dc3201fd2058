# The forced split on replay: Kaltro's channel 4, its second readout given
# buffers of its own (the resource manager's property 17), replays a
# recording read out in two halves (tools/camera/replay_recording.py
# --split: rec.raw the first readout's 240 lines, rec_SIFR.raw the
# second's) twice. The host names the second file in its request and
# serves it; the capture filter reads both once for the two repetitions,
# lays the first readout in the raw buffer the host lent (the host model
# finds its 240 lines there) and reads the second from its own file's
# copy through the memory input's second bank: each frame ends at the
# second half's done, its record the recording's.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/replay_session.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_replay_split)
replay_session(${dir} ${CMAKE_CURRENT_LIST_DIR}/requests_replay_split.txt 1500000 "# halt" out --split)
file(REMOVE_RECURSE ${dir})
set(ic "ICWrapperMultiSyncCamsIC02")
expect_in_order("${out}"
  "command 0x122 status 0x0"
  "(replay of rec.meta and rec.raw on channel 4, repeat 2, second readout rec_SIFR.raw)"
  "${ic}: replay request [rec.raw, rec.meta, frames 1, loop 0, repeat 2, kind 1]"
  "${ic}: replay starts: 1 frame(s), repeat 2"
  "${ic}: replay read rec.raw (268800 bytes)"
  "${ic}: replay read rec_SIFR.raw (268800 bytes)"
  "${ic}: replay frame 0"
  "${ic}: replay frame 0 (repeated)"
  "host metadata: replayed frame 0, format 0x0d0a"
  "exposure 8000 us gain 0x180 (the recording's)"
  "raw buffer: replayed frame 0, the recording's 240 lines"
  "${ic}: replay pass done after 2 frame(s)"
  "host metadata: replayed frame 1"
  "raw buffer: replayed frame 1, the recording's 240 lines"
  "host: requests done: every answer as expected")
foreach(file rec.raw rec_SIFR.raw)
  string(REGEX MATCHALL "replay read ${file}" reads "${out}")
  list(LENGTH reads n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${file} was read ${n} times, not once for its two repetitions:\n${out}")
  endif()
endforeach()
