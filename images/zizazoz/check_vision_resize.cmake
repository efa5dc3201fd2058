# Kaltro's channel 4 with the vision resize forced (requests_vision_resize.txt):
# the capture hands every frame to the vision resize filter, which programs
# the vision statistics block; the simulated block writes the 200 x 100
# picture at the frame's end and raises its DMA done, and the picture goes
# with the frame's group to the host (pool id 157 in every group). The
# stop, which waits for the frame in flight, is answered. Every delivered
# picture agrees with OpenCV's INTER_AREA resize of its raw frame
# (tools/camera/vision_check.py). Without the property no group carries
# a picture.
file(REMOVE_RECURSE ${DUMP})
file(MAKE_DIRECTORY ${DUMP})
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_vision_resize.txt --dump-frames ${DUMP}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "BUF_T2H group: pool ids 136, 157, 137, 139" groups "${out}")
list(LENGTH groups n)
if(n LESS 25)
  message(FATAL_ERROR "${n} groups with a vision picture:\n${out}")
endif()
if(NOT out MATCHES "command 0x101 status 0x0")
  message(FATAL_ERROR "the stop was not answered:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/vision_check.py ${DUMP} 157 200 100 448
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT check MATCHES "vision pictures: ([0-9]+) checked")
  message(FATAL_ERROR "pictures: ${check}")
endif()
if(CMAKE_MATCH_1 LESS 25)
  message(FATAL_ERROR "only ${CMAKE_MATCH_1} pictures checked: ${check}")
endif()
message(STATUS "${check}")
file(REMOVE_RECURSE ${DUMP})
# The same session without the property: the filter is never handed a frame.
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_vision_resize.txt requests)
string(REPLACE "0x122 4 0x5C0 1\n" "" requests "${requests}")
file(WRITE ${DUMP}.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --requests ${DUMP}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "pool ids 136, 157")
  message(FATAL_ERROR "without the property: ${rc}:\n${out}")
endif()
