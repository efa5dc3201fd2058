# Kaltro's built-in session on a grey scene whose light falls off to the
# corners (30 degrees there): the host lends the calibration of that
# fall-off and asks for the tone curve's section before the start, and
# starts the curve after it. Each frame's host metadata shows the
# lens-shading result the capture held and, once the curve came, the curve
# its picture took; the pictures are corrected to the corners
# (tools/camera/lsc_check.py) and equal numpy's back end with the grid and
# curve their request lines show (tools/camera/picture_check.py).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_builtin_shading)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${IMAGE} --host auto --platform 0x100E3 --scene 10:6500:30 --dump-frames ${dir}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  file(REMOVE_RECURSE ${dir})
  message(FATAL_ERROR "exited with ${rc} or a fault:\n${out}")
endif()
expect_in_order("${out}" "COLOR_LSC_TABLE_SET of channel 4: 17 x 13 nodes over 640 x 480, 30.0 degrees at the corners"
  "command 0x126 status 0x0 (as expected)" "command 0x100 status 0x0 (as expected)"
  "command 0xc300 status 0x0 (as expected)"
  "host: host metadata: frame 0," "lens shading strength 256 index 110 cct 4000 als 0"
  "host: host metadata: frame 2," "tone curve changed 1 black" "lens shading strength 256"
  "host: requests done: every answer as expected")
file(WRITE ${dir}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/lsc_check.py ${dir} 640 480 30 corrected
                OUTPUT_VARIABLE shading ERROR_VARIABLE shading RESULT_VARIABLE rc_shading)
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dir} --log ${dir}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc_oracle)
file(REMOVE_RECURSE ${dir})
if(NOT rc_shading EQUAL 0 OR NOT shading MATCHES "lens shading: [3-9] pictures checked, 0 wrong")
  message(FATAL_ERROR "the corners are not corrected:\n${shading}")
endif()
if(NOT rc_oracle EQUAL 0 OR NOT oracle MATCHES "picture oracle: [4-9] pictures checked, 0 wrong")
  message(FATAL_ERROR "the pictures are not numpy's:\n${oracle}")
endif()
