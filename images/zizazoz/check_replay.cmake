# A raw replay asked of K71x's rear channel from the host's request file:
# the recording (tools/camera/replay_recording.py, numpy's: a metadata
# record of format 0x0100 and one 640 x 480 frame) lies in the back
# channel's store, CISP_CMD_CH_REPLAY names both files; with boot argument
# 16 bit 2 the capture filter reads the recording at the request through
# the back channel and upgrades its metadata (every step of the ladder).
# A second request waits for the first's pass, a third is refused. The
# raw-processing start then runs the replay's frames (the first once the
# capture is started; no raw buffer is lent, so each frame moves the list
# without its lines); at the pass's end the waiting request begins. A raw
# frame for reprocessing (the host's 0x108 naming the recording laid in
# its memory) reaches the capture filter, its record upgraded and coming
# back with the recording's exposure.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_replay)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/replay_recording.py ${dir}/rec 640 480
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the recording was not written: ${err}")
endif()
file(WRITE ${dir}/requests.txt "0x0000 0x11\n0x13 1\n"
     "replay 0 ${dir}/rec.meta ${dir}/rec.raw repeat 3\n"
     "replay 0 ${dir}/rec.meta ${dir}/rec.raw\n"
     "replay 0 ${dir}/rec.meta ${dir}/rec.raw refused\n"
     "wait 100000\n0x109 0\n"
     "reprocess 0 ${dir}/rec.meta ${dir}/rec.raw\n"
     "wait 100000\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 700000 --boot-arg16 4 --requests ${dir}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "# halt")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a fault:\n${out}")
endif()
expect_in_order("${out}"
  "(replay of rec.meta and rec.raw on channel 0, repeat 3)"
  "BackWide: replay request [rec.raw, rec.meta, frames 1, loop 0, repeat 3, kind 1]"
  "IO_T2H file information \"rec.meta\": 6780 bytes"
  "IO_T2H file read \"rec.meta\", 6780 bytes: done"
  "BackWide: replay read rec.meta (6780 bytes)"
  "Metadata version not matching, input(256), current(3338)."
  "BackWide: replay metadata format 0x0100, upgrade steps 0x33ff, raw 480 lines of 1280 bytes"
  "command 0x14e status 0x0 (as expected)"
  "BackWide: replay request [rec.raw, rec.meta, frames 1, loop 0, repeat 1, kind 1]"
  "command 0x14e status 0x0 (as expected)"
  "BackWide: One replay in progress and one replay in pending, discard new replay request"
  "(as expected)"
  "BackWide: replay starts: 1 frame(s), repeat 3"
  "BackWide: replay waits for the capture start"
  "BackWide: replay frame 0: 0 of 480 recorded lines fit"
  "BackWide: replay pass done after 3 frame(s)"
  "BackWide: replay read rec.raw (614400 bytes)"
  "host: requests done: every answer as expected")
# The reprocessing runs beside the replay: its lines keep their own order.
expect_in_order("${out}"
  "(raw processing of rec.meta and rec.raw on channel 0)"
  "format 0x0100, source 0, 640 x 480"
  "host metadata: reprocessed frame"
  "command 0x108 status 0x0 (as expected)"
  "host: requests done: every answer as expected")
