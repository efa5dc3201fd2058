# The camera paired with the neural engine, pyramids injected into the
# detection filter of channel 0 with frame decimation 3: every frame
# admitted gets its 12,672-byte block in the host's buffer (version
# 0x20080000, 3300, all ones, the frame's number), the third frame is
# dropped and its buffer stays as laid. The engine's package has no
# detection, tracking, attribute or saliency networks (programs 9 to 13):
# each load is refused, once, and the frames go on without them. The
# DEBUG tool's info shows the filter with its counters and its task.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/zerx_pair)
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/neural)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
set(requests "0x0013 1\n0x0 0x11\n0x0122 0 0x1B0B 3\n")
foreach(frame 1 2 3 4)
  execute_process(COMMAND /usr/bin/python3 ${tools}/zerx_pyramid.py ${dir}/f${frame}.zpyr --size 640x360
                          --frame ${frame} --disc 300,180,40 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zerx_pyramid.py frame ${frame} exited with ${rc}")
  endif()
  string(APPEND requests "@pyramid 0 ${dir}/f${frame}.zpyr\nwait 300000\n")
endforeach()
string(APPEND requests "@zerx\n@debug find FlowDADiv\n@debug info $FlowDADiv\n0x1 0x10\n")
file(WRITE ${dir}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --run-us 3000000 --requests ${dir}/requests.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "frameDecimation = 3"
  "DADiv inject: channel 0 started for the pyramids"
  "DADiv inject: pyramid 640x360 on channel 0"
  "Net 9: LoadProgram failed 20 times"
  "Net 13: LoadProgram failed 20 times"
  "DADiv inject: block of frame 1: 0 faces, 0 objects"
  "DADiv inject: block of frame 2: 0 faces, 0 objects"
  "DADiv inject: block of frame 4: 0 faces, 0 objects"
  "zerx block 0: version 0x20080000, frame 1,"
  "zerx block 1: version 0x20080000, frame 2,"
  "zerx block 2: frame 3 not written"
  "zerx block 3: version 0x20080000, frame 4,"
  "debug|   DADiv: enabled 1, reload requested 0, frames done 3, dropped 1"
  "debug|   ch 0: started 1, received 4, slots 3, scheduled 3, time-outs 0, decimation 3"
  "debug| OBJECT: FlowDADiv child of Flow"
  "priority = 118"
  "every answer as expected")
string(REGEX MATCHALL "LoadProgram failed" loads "${out}")
list(LENGTH loads n)
if(NOT n EQUAL 5 OR out MATCHES "block of frame 3")
  message(FATAL_ERROR "the networks were loaded ${n} times, not once each, or frame 3 was not dropped:\n${out}")
endif()
