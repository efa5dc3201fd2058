# Kaltro's session with boot argument 1 (--stats) on the moving colour
# gradients: every returned host metadata buffer holds the frame's
# statistics in section 11, at the section's offset rounded up to 64, AWB
# window 0 over the whole 640 x 480 frame (the back end's crop at 1.0x;
# windows 2 and 3, the face's, parked off with no face in sight), with
# thumbnails 0-3 on (each 34 x 26 cells of 18 x 18 pixels
# of the tone map's thumbnail window over the sensor at ratio 0.5: 7,104
# bytes more); each frame's arming
# and its AE and AWB collections are traced to the host ("IO_T2H" records
# 302-305, 309 and 311); each window's first accumulator, and each of the
# 32 x 32 tiles at 16,512 in the dumped sections, equals numpy's sums over
# the frame the sensor sent (dumped
# by --dump, checked by tools/camera/stats_sums.py, on the 8-bit scale
# with the sensor's pedestal (64 of 1023) taken off); every delivered
# picture equals numpy's back end on its raw frame within one code
# (--dump-frames, tools/camera/picture_check.py). The first frame's record
# names its size (the luma row sums, on for the exposure filter's flicker
# detector, among its parts), so frame 0 goes through the flow too.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_stats_dump)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump} ${dump}/pictures)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --stats --scene gradients
                        --dump ${dump} --dump-frames ${dump}/pictures
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "a wrong answer or buffer:\n${out}")
endif()
set(window "0:\\(640 << 16\\) \\| 480")
if(out MATCHES "stats: frame [0-9]+ awb\\[[23]\\]")
  message(FATAL_ERROR "a face window (AWB window 2 or 3) measured with no face in sight:\n${out}")
endif()
foreach(f 0 1 2 3 4)
  if(NOT out MATCHES "stats: frame ${f}: section at 16896, size 118592, awb active 1, awb windows ${window}; tiles 32 x 32 of [0-9]+ x [0-9]+ at [(][0-9]+, [0-9]+[)], offset 16512")
    message(FATAL_ERROR "frame ${f}'s statistics section is not as laid:\n${out}")
  endif()
endforeach()
# Each back-end request the flow runs shows the white-balance stage and the
# scalers its bank was given: offsets 0, clips -8448 and 57087, shift 0 on
# every colour (gains near 1.0), the frame's output 640 x 480 from the
# IMX514's side-by-side binned source of 320 x 480 (step 0.5 across, 1.0
# down), written in 4:2:0 two planes (DMA format 20).
set(wbg "gain [0-9]+ shift 0 offsets 0 0 clips -8448 57087")
# (The lines' semicolons would split CMake's lists.)
string(REPLACE ";" "|" lines "${out}")
string(REGEX MATCHALL "engine: go [0-9]+: source 9 bank [01] WBG on R ${wbg}, B ${wbg}, Gr ${wbg}, Gb ${wbg}[|] BES 1 on [^|]*[|] BES 0 on src 320x480 out 640x480 crop 0,0 step 32768 65536[|] BES 0 taps[^|]*[|] out format 20[|] stats"
       requests "${lines}")
string(REGEX MATCHALL "engine: go [0-9]+:" gos "${lines}")
# Tracing is on (kinds 8 and 9): every frame's arming (302-305) and its AE
# and AWB collections (309, 311) post their records to the host.
foreach(event 0x12e 0x12f 0x130 0x131 0x135 0x137)
  string(REGEX MATCHALL "[{]8,8,${event}," collected "${lines}")
  list(LENGTH collected n_collected)
  if(n_collected LESS 5)
    message(FATAL_ERROR "${n_collected} collection records ${event} reached the host:\n${out}")
  endif()
endforeach()
list(LENGTH requests n_requests)
list(LENGTH gos n_gos)
if(n_requests LESS 5 OR NOT n_requests EQUAL n_gos)
  message(FATAL_ERROR "${n_requests} of ${n_gos} back-end requests as set up:\n${out}")
endif()
expect_in_order("${out}"
  "lend step 34: 9 buffers to pool id 136"
  "stats: frame 1 awb[0] R" "N 76800"
  "stats: frame 2 awb[0] R" "N 76800"
  "host: requests done: every answer as expected")
file(WRITE ${dump}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/stats_sums.py ${dump}/host.log ${dump}
                        --black 64 --white 1023
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${dump})
  message(FATAL_ERROR "the window sums are not numpy's:\n${oracle}")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dump}/pictures --log ${dump}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dump})
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
  message(FATAL_ERROR "the pictures are not numpy's:\n${oracle}")
endif()
