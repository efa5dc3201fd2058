# Registration in the stream: Kaltro's channel 4 in the CSI-2 sensor's
# 1920 x 1080 configuration with the temporal filter on
# (requests_ncc_stream.txt), the sensor looking at a texture that moves
# 6, -4 pixels a frame. Every frame the capture hands on asks for image
# registration and goes on "IC2NCC" (the capture's `info`: mode 2, frames
# sent); the NCC filter takes each (frames received and completed as
# many), makes its 480 x 270 registration image, whose grid has cells
# inside channel 4's margins, and the detector finds keypoints in it; the
# matches with the previous frame give an accepted fit (status 1) whose
# shift is the scene's: OpenCV's phase correlation of the raw frames the
# host got (tools/camera/registration_check.py) and the filter's last
# transform move the frame's corners and centre alike within 0.5 px (the
# NCC result's step is half a pixel of the quarter-size registration
# image, 2 raw pixels: the scene's move lies on that grid). The same
# stream without the temporal filter asks for no registration:
# nothing goes to the filter.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_ncc_stream)
file(MAKE_DIRECTORY ${work})
file(REMOVE_RECURSE ${DUMP})
file(MAKE_DIRECTORY ${DUMP})
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene texture:6,-4
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ncc_stream.txt --dump-frames ${DUMP}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Drop registration" OR out MATCHES "Output pipe full"
   OR out MATCHES "Registration resize")
  message(FATAL_ERROR "exited with ${rc} or a registration lost:\n${out}")
endif()
expect_in_order("${out}" "command 0xc100 status 0x0" "command 0xc113 status 0x0" "command 0x100 status 0x0"
  "CH 4: trace 1, keypoints " "CH 4: registered " ", last status 1, confidence " "CH 4: transform "
  "Registration = mode 2, scheme 0, frames sent " "host: requests done: every answer as expected")
string(REGEX MATCH "CH 4: trace 1, keypoints ([0-9]+)" m "${out}")
if(CMAKE_MATCH_1 LESS 16)
  message(FATAL_ERROR "channel 4's registration image gave ${CMAKE_MATCH_1} keypoints:\n${out}")
endif()
string(REGEX MATCH "frames received ([0-9]+), completed ([0-9]+)," m "${out}")
set(received ${CMAKE_MATCH_1})
set(completed ${CMAKE_MATCH_2})
string(REGEX MATCH "CH 4: registered ([0-9]+)," m "${out}")
set(registered ${CMAKE_MATCH_1})
string(REGEX MATCH "Registration = mode 2, scheme 0, frames sent ([0-9]+)" m "${out}")
set(sent ${CMAKE_MATCH_1})
string(REGEX MATCH "Output frames = ([0-9]+)," m "${out}")
set(frames ${CMAKE_MATCH_1})
if(NOT received EQUAL sent OR NOT completed EQUAL sent OR NOT registered EQUAL sent OR NOT sent EQUAL frames
   OR sent LESS 25)
  message(FATAL_ERROR "frames ${frames}, sent ${sent}, received ${received}, completed ${completed}, "
                      "registered ${registered}:\n${out}")
endif()
string(REGEX MATCH "CH 4: transform ([-0-9.e+ ]+)" m "${out}")
string(STRIP "${CMAKE_MATCH_1}" transform)
separate_arguments(transform)
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/registration_check.py ${DUMP} 1920 1080 1 0.5 ${transform}
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${DUMP})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the transform is not the scene's move: ${check}\n${out}")
endif()
message(STATUS "${check}")

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/requests_ncc_stream.txt lines)
list(FILTER lines EXCLUDE REGEX "^#|^0xC1")
list(JOIN lines "\n" plain)
file(WRITE ${work}/requests.txt "${plain}\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "CH 4: registered")
  message(FATAL_ERROR "without the temporal filter: ${rc}:\n${out}")
endif()
expect_in_order("${out}" "frames received 0, completed 0" "Registration = mode 0, scheme 0, frames sent 0"
  "host: requests done: every answer as expected")
