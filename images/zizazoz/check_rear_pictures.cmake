# K71x's rear IMX405 streams its full mode (4224 x 3176) through the
# capture, the video flow and the back end into the two-plane pictures the
# host lends, each delivered with its frame's host metadata, frames rising
# by one, every line of both planes written; the host lends each delivered
# buffer again, so the stream never runs dry. One picture equals
# numpy's back end on the sensor's frame (tools/camera/picture_check.py),
# binned side by side to the back end's 2112 x 3176 source and filtered
# back up to the stream's width by the scaler's taps:
# one only, as a full-size picture takes the oracle seconds. The back
# end's warp and sensor cores are loaded in their sequence first and
# stopped when the last driver goes.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(frames ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_rear_pictures)
file(REMOVE_RECURSE ${frames})
file(MAKE_DIRECTORY ${frames})
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE4 --dump-frames ${frames}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_pictures.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "# halt"
   OR out MATCHES "load out of sequence")
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "0xE4: exited with ${rc} or a fault:\n${out}")
endif()
if(out MATCHES "can't get output yuv buf")
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "0xE4: a frame found no picture:\n${out}")
endif()
set(group "host: BUF_T2H group: pool ids 0, 1; sizes 17344, 13415424+6707712; frame counter")
expect_in_order("${out}" "engine: warp core loaded 589 words, running"
  "engine: sensor core loaded 446 words, running" "command 0x100 status 0x0"
  "IMX405: frame 0, 3608 lines of 4712 clocks, 16667 us" "BES 0 on src 2112x3176 out 4224x3176 crop 0,0 step 32768 65536; BES 0 taps"
  "${group} 0" "host: rear metadata: frame 0, format 0x0d0a, 64 sections, section 0 at 276, sensor frame 0"
  "host: rear picture: frame 0, 2 plane(s)"
  "${group} 1" "sensor frame 1" "host: rear picture: frame 1, 2 plane(s)"
  "${group} 2" "sensor frame 2" "host: rear picture: frame 2, 2 plane(s)"
  "command 0x101 status 0x0" "command 0x104 status 0x0" "engine: warp core stopped" "engine: sensor core stopped"
  "host: requests done: every answer as expected")
file(WRITE ${frames}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${frames} 4224 3176
                        --log ${frames}/host.log --ramp --most 1
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${frames})
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: 1 pictures checked, 0 wrong")
  message(FATAL_ERROR "the rear picture is not numpy's:\n${oracle}")
endif()
