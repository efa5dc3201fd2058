# A raw frame reprocessed on Kaltro's channel 4 (the host's 0x108 naming a
# recording laid in its memory: tools/camera/replay_recording.py, numpy's
# 640 x 480 ramp packed as RAW14, its record of format 0x0100): the
# capture filter upgrades the record in place and hands the frame to the
# back end, whose picture comes back in a buffer of the host's picture
# pool. The record names the recording's size, exposure and bracket (the
# recording marks the frame the first of a bracket, at index 2), and the
# picture is numpy's back end on the raw frame the host handed
# (tools/camera/picture_check.py), not only a written one.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/replay_session.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_reprocess_picture)
replay_session(${dir} ${CMAKE_CURRENT_LIST_DIR}/requests_reprocess_picture.txt 700000 "wrote no picture" out --bracket)
expect_in_order("${out}"
  "(raw processing of rec.meta and rec.raw on channel 4)"
  "ICWrapperMultiSyncCamsIC02: raw image process: frame 0, format 0x0100, source 0, 640 x 480"
  "engine: go 1: source 9"
  "host metadata: reprocessed frame 0, format 0x0d0a, 64 sections, 640 x 480, exposure 8000 us gain 0x180 (the recording's), bracket (1 2 1 0) (the recording's)"
  "dump: ${dir}/frame-0-raw.bin"
  "picture: frame 0, 2 plane(s), mean"
  "dump: ${dir}/frame-0-pool137.bin"
  "command 0x108 status 0x0 (as expected)"
  "host: requests done: every answer as expected")
file(WRITE ${dir}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/picture_check.py ${dir} 640 480 --log ${dir}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: 1 pictures checked, 0 wrong")
  message(FATAL_ERROR "the reprocessed picture is not numpy's:\n${oracle}")
endif()
