# A raw replay through the frame loop on Kaltro's channel 4: the channel
# streams its sensor first (so its flow is set up), stops, and the host
# asks for a replay of a recording (tools/camera/replay_recording.py,
# numpy's: a 640 x 480 ramp packed as RAW14, not the sensor's ramp) with
# repeat 3 and starts raw processing. The capture filter lays each frame
# into the raw buffer the host lent, starts it from the memory input, and
# hands it on as a frame of memory: three pictures come back, each record
# saying replay (numbered from 0) with the recording's exposure (8000 us
# at gain 0x180), repeated at 1740-1745 (the time, the gain product,
# which a record of format 0x0100 has none of, and the gain), each raw
# buffer holding the
# recording's lines (the host model's comparison), each picture numpy's
# back end on that raw frame (tools/camera/picture_check.py); then the
# pass ends and every lent buffer comes back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/replay_session.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_replay_pictures)
replay_session(${dir} ${CMAKE_CURRENT_LIST_DIR}/requests_replay_pictures.txt 1500000 "# halt" out)
set(ic "ICWrapperMultiSyncCamsIC02")
expect_in_order("${out}"
  "(replay of rec.meta and rec.raw on channel 4, repeat 3)"
  "${ic}: replay metadata format 0x0100, upgrade steps 0x33ff, raw 480 lines of 1120 bytes"
  "command 0x14e status 0x0 (as expected)"
  "${ic}: replay starts: 1 frame(s), repeat 3"
  "${ic}: replay waits for the capture start"
  "${ic}: replay read rec.raw (537600 bytes)"
  "${ic}: replay frame 0"
  "${ic}: replay frame 0 (repeated)"
  "host metadata: replayed frame 0, format 0x0d0a, 64 sections, section 0 at 276, rate 6400, exposure 8000 us gain 0x180 (the recording's), repeats 8000 0x0 0x180"
  "raw buffer: replayed frame 0, the recording's 480 lines"
  "${ic}: replay frame 0 (repeated)"
  "host metadata: replayed frame 1"
  "raw buffer: replayed frame 1, the recording's 480 lines"
  "${ic}: replay pass done after 3 frame(s)"
  "host metadata: replayed frame 2"
  "raw buffer: replayed frame 2, the recording's 480 lines"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "replay read rec.raw" reads "${out}")
list(LENGTH reads n)
if(NOT n EQUAL 1)
  file(REMOVE_RECURSE ${dir})
  message(FATAL_ERROR "the raw file was read ${n} times, not once for its three repetitions:\n${out}")
endif()
file(WRITE ${dir}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/picture_check.py ${dir} 640 480 --log ${dir}/host.log --frames 0 3
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: 3 pictures checked, 0 wrong")
  message(FATAL_ERROR "the replayed pictures are not numpy's:\n${oracle}")
endif()
# The same replay twice on the channel, raw processing started and stopped
# each time: the second pass's start is answered (it once stopped at
# "[Flow]Start IC...", the first pass's capture left started after its last
# frame holding the next mode change), its frames numbered from 0 again.
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_replay_pictures.txt text)
set(pass "replay 4 @DIR@/rec.meta @DIR@/rec.raw repeat 3\n0x109 4\nwait 130000\n0x10A 4\n")
string(REPLACE "${pass}" "${pass}${pass}" twice "${text}")
if(twice STREQUAL text)
  message(FATAL_ERROR "the request file holds no replay pass to repeat")
endif()
set(dir2 ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_replay_twice)
file(MAKE_DIRECTORY ${dir2})
file(WRITE ${dir2}/requests_twice.txt "${twice}")
replay_session(${dir2}/run ${dir2}/requests_twice.txt 1500000 "# halt" again)
file(REMOVE_RECURSE ${dir2})
expect_in_order("${again}"
  "command 0x109 status 0x0"
  "${ic}: replay pass done after 3 frame(s)"
  "command 0x10a status 0x0"
  "command 0x14e status 0x0 (as expected)"
  "command 0x109 status 0x0"
  "host metadata: replayed frame 0"
  "${ic}: replay pass done after 3 frame(s)"
  "host metadata: replayed frame 2"
  "command 0x10a status 0x0"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
