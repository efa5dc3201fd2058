# K71x's rear stream loses no sensor frame at its start: its first four
# pictures are numbered 0 to 3 and come from sensor frames 0 to 3 (the
# host matches each picture's time code with the sensor's frame starts), at
# the mode's 60 fps and with 30 fps asked before the start. The set-up the
# first frame's end carries must fit the blanking before the second frame;
# a frame not armed in time is not captured and the next takes its number.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_rear_frames.txt at60)
string(REPLACE "\n0x100 0\n" "\n0x500 0 7680\n0x100 0\n" at30 "${at60}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_rear_frames)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_30.txt "${at30}")
foreach(rate 60 30)
  set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_frames.txt)
  if(rate EQUAL 30)
    set(requests ${dir}/requests_30.txt)
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE4 --requests ${requests}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "# halt")
    message(FATAL_ERROR "${rate} fps: exited with ${rc} or a fault:\n${out}")
  endif()
  set(pieces "command 0x100 status 0x0" "IMX405: frame 0, 3608 lines of 4712 clocks, 16667 us")
  if(rate EQUAL 30)
    set(pieces "command 0x500 status 0x0" "command 0x100 status 0x0" "IMX405: frame 0, 7214 lines of 4712 clocks, 33325 us")
  endif()
  foreach(f 0 1 2 3)
    list(APPEND pieces "host: rear metadata: frame ${f}, format 0x0d0a, 64 sections, section 0 at 276, sensor frame ${f}"
         "host: rear picture: frame ${f}, 2 plane(s)")
  endforeach()
  expect_in_order("${out}" ${pieces} "command 0x101 status 0x0" "host: requests done: every answer as expected")
endforeach()
file(REMOVE_RECURSE ${dir})
