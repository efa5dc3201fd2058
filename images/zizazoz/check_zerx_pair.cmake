# The camera paired with the neural engine, pyramids injected into the
# detection filter of channel 0 with frame decimation 3, tracking and
# attributes on: every frame admitted runs the detection, the tracking
# (exemplar on the first, correlation after) and the attribute networks,
# and gets its 12,672-byte block in the host's buffer (version
# 0x20080000, 3300, all ones, the frame's number); of nine frames the
# third, sixth and ninth are dropped and their buffers stay as laid. The engine's package answers the
# detection and saliency programs with canned tensors: each block holds
# the two faces and the object of the canned cells, and the saliency map
# on the frames that run saliency (every second scheduled one). No flow
# records an injected frame's windows, so the injector makes the frame its
# own preview: the boxes come out in its 640 x 360 pixels (scale 640 /
# 608) and in thousandths of it. The always-on side's motion samples give
# the motion service a gravity of (0, 0, -9.8), which turns the detector's
# orientation to 3. The DEBUG tool's info shows the filter with its
# counters, the orientation, the region-of-interest service's newest
# detection record (faces and objects, the first of each in thousandths)
# and its task.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/zerx_pair)
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/neural)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
set(requests "0x0013 1\n0x0 0x11\n0x0122 0 0x1B0B 3\n0x0122 0 0x1B14 1\n")
foreach(frame 1 2 3 4 5 6 7 8 9)
  execute_process(COMMAND /usr/bin/python3 ${tools}/zerx_pyramid.py ${dir}/f${frame}.zpyr --size 640x360
                          --frame ${frame} --disc 300,180,40 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zerx_pyramid.py frame ${frame} exited with ${rc}")
  endif()
  string(APPEND requests "@pyramid 0 ${dir}/f${frame}.zpyr\nwait 150000\n")
endforeach()
string(APPEND requests "@zerx\n@debug find FlowDADiv\n@debug info $FlowDADiv\n0x1 0x10\n")
file(WRITE ${dir}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --aon-samples 400 --run-us 3000000 --requests ${dir}/requests.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "frameDecimation = 3"
  "DADiv inject: channel 0 started for the pyramids"
  "DADiv inject: pyramid 640x360 on channel 0"
  "[neuvar] host: pair: detection program: 2150784 canned bytes"
  "[neuvar] host: pair: saliency program: 7168 canned bytes"
  "[neuvar] host: pair: program 10 finished: nothing written"
  "[neuvar] host: pair: program 12 finished: nothing written"
  "DADiv inject: block of frame 1: 2 faces, 1 objects; extra record {1, 640, 360, 2}"
  "[neuvar] host: pair: program 11 finished: nothing written"
  "[neuvar] host: pair: program 12 finished: nothing written"
  "DADiv inject: block of frame 2: 2 faces, 1 objects"
  "DADiv inject: block of frame 4: 2 faces, 1 objects"
  "zerx block 0: version 0x20080000, frame 1, preview 640x360, scale 1.053, 2 faces, 1 objects, salient 1, map 76x43 valid 1\n"
  "zerx block 0 face 0: id 1 box 73 107 188 188 thousandths 114 297 293 522 confidence 1000"
  "zerx block 0 face 1: id 2 box 343 107 188 188 thousandths 535 297 293 522 confidence 1000"
  "zerx block 0 object 0: id 3 class 1 box 208 309 188 188 confidence 1000"
  "zerx block 1: version 0x20080000, frame 2, preview 640x360, scale 1.053, 2 faces, 1 objects, salient 0, map 0x0 valid 0\n"
  "zerx block 2: frame 3 not written"
  "zerx block 3: version 0x20080000, frame 4, preview 640x360, scale 1.053, 2 faces, 1 objects, salient 1, map 76x43 valid 1\n"
  "zerx block 4: version 0x20080000, frame 5, preview 640x360, scale 1.053, 2 faces, 1 objects, salient 0,"
  "zerx block 5: frame 6 not written"
  "zerx block 6: version 0x20080000, frame 7,"
  "zerx block 7: version 0x20080000, frame 8,"
  "zerx block 8: frame 9 not written"
  "debug|   DADiv: enabled 1, reload requested 0, frames done 6, dropped 3, metadata 12672 bytes"
  "debug|   ch 0: started 1, received 9, slots 6, scheduled 6, time-outs 0, decimation 3"
  "debug|   ch 0: orientation 3, roi list 1 frame 8: 2 faces (114 297 292 519), 1 objects (325 858 292 142), salient 0"
  "debug| OBJECT: FlowDADiv child of Flow"
  "priority = 118"
  "every answer as expected")
# The tracker schedules the detector: it runs on the first frame, the
# tracks carry the faces after it.
string(REGEX MATCHALL "program 1[01] finished" tracking "${out}")
list(LENGTH tracking n)
if(NOT n EQUAL 6 OR out MATCHES "LoadProgram failed" OR out MATCHES "block of frame [369]:" OR out MATCHES "timeout")
  message(FATAL_ERROR "the tracking programs ran ${n} times, not once a frame admitted, a load failed, a network timed out or frames 3, 6 and 9 were not dropped:\n${out}")
endif()
