# The camera paired with the neural engine, three frame sets injected into
# the face filter: a picture of three face discs (the synthetic face
# program finds them, the post-processing reports three faces within 2 % of
# the drawn boxes, section 35 with its header and check values), a picture
# without faces (0 faces, the section still written) and a depth frame set
# (passed on without detection: header bit 17, frame flags 2). Then the
# client's bypass (property 0x6301): the call comes back at once as its own
# record, the neural engine runs nothing and the frame reports no face.
# PART names the behaviours one run checks: "faces" (the above and the
# attention filter's sections), "engine" (an engine that stops answering,
# a program refused) or "platforms" (the platform's paths, the infrared
# channel, the fake attention).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
if(NOT DEFINED PART)
  set(PART faces)
endif()
set(dir ${WORK_DIR}/face_pair_${PART})
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/neural)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
foreach(set "three;--face;250,350,90;--face;850,350,90;--face;550,1000,110;--frame;1;--expect;${dir}/three.json"
            "empty;--frame;2" "depth;--frame;3;--depth" "bypass;--face;550,656,100;--frame;4")
  list(POP_FRONT set name)
  execute_process(COMMAND /usr/bin/python3 ${tools}/face_frameset.py ${dir}/${name}.fset ${set} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "face_frameset.py ${name} exited with ${rc}")
  endif()
endforeach()
if(PART STREQUAL "faces")
file(WRITE ${dir}/requests.txt "0x0013 1\n0x0 0x11\n@frameset 3 ${dir}/three.fset\nwait 100000\n"
     "@frameset 3 ${dir}/empty.fset\nwait 100000\n@frameset 3 ${dir}/depth.fset\nwait 100000\n@faces\n"
     "0x0122 0 0x6301 1\n@frameset 3 ${dir}/bypass.fset\nwait 100000\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --requests ${dir}/requests.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "FD inject: channel 3 started for the frame sets"
  "FD inject: frame set of frame 1 on sub-input 0"
  "[neuvar] host: pair: face program: 3 discs"
  "fr 1 I Face 3/3"
  "FD inject: frame set of frame 2 on sub-input 0"
  "[neuvar] host: pair: face program: 0 discs"
  "fr 2 I Face 0/0"
  "FD inject: frame set of frame 3 on sub-input 1"
  "fr 3 D Valid"
  "frame set 0 (infrared): section 35 header 0x10010, 3 faces, 3 passed, flags 0x5, checks 0:"
  "frame set 0 face 0:"
  "frame set 1 (infrared): section 35 header 0x10010, 0 faces, 0 passed, flags 0x1, checks 0:"
  "frame set 2 (depth): section 35 header 0x30010, 0 faces, 0 passed, flags 0x2, checks 0:"
  "[VektClient] bypassFlagBits = 0x1"
  "FD inject: frame set of frame 4 on sub-input 0"
  "fr 4 I Face 0/0"
  "every answer as expected")
# The face filter's frame sets reach the attention filter over "FDDCN":
# its one set-up finds the synthetic programs 2, 3 and 8; the face frame
# runs the attention and landmark programs and gets section 40 with its
# entry (eyes open, the face reported close: the synthetic face program
# gives no distance), section 41's mark, check node 40 and the AD
# configuration and module version texts ("15.5", "4f2e303"); the frame
# without a face takes the attention path, whose preparation fails (flags
# 0x408, no entry, no mark).
expect_in_order("${out}"
  "WRN: ADDCN: initialize at first frame 0"
  "[neuvar] host: pair: attention program: input mean"
  "[neuvar] host: pair: landmark program: input mean"
  "scores flag 0 attn 1.000 gaze -1.000 eye 0.000 bio 1"
  "fr 1 I Engage 0 (Close 2) ux 0 Q 1 score 1.0 attn 1"
  "frame set 0: section 40 header 0x10014, entries 1, flags 0x2, bits 0x1, score 1.000, eyes 0.000, mode 0, ux 0,"
  "frame flags 0x9, section 41 10, node 40\n"
  "frame set 0: section 40 fields, glasses "
  "\"15.5\", \"4f2e303\""
  "frame set 1: section 40 header 0x10014, entries 0, flags 0x1,"
  "frame flags 0x408, section 41 0, node 40\n")
if(out MATCHES "the filter stays disabled" OR out MATCHES "section 40[^\n]*WRONG")
  message(FATAL_ERROR "the attention filter did not run or its section is not as laid:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${tools}/check_attention.py ${dir}/out.txt ${dir}/three.json 0
                OUTPUT_VARIABLE attention RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${attention}\n${out}")
endif()
string(REGEX MATCHALL "face program: [0-9]+ discs" runs "${out}")
list(LENGTH runs n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "the face program ran ${n} times, not 2 (the bypassed call ran it):\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${tools}/check_faces.py ${dir}/out.txt ${dir}/three.json 0
                OUTPUT_VARIABLE faces RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${faces}\n${out}")
endif()
endif()

if(PART STREQUAL "engine")
# The neural engine stops answering after the first frame (the camera's
# doorbell no longer reaches it): the next frame's call fails with -1 by
# the client's time-out, 200 ms after its send, and the frame completes
# with no face. The network's image, input and output go to the host as
# debug files (property 0x180B).
file(WRITE ${dir}/deaf.txt "0x0013 1\n0x0 0x11\n0x0122 0 0x180B 1\n@frameset 3 ${dir}/three.fset\nwait 200000\n"
     "@frameset 3 ${dir}/bypass.fset\nwait 400000\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --peer-arg --deaf-after-us --peer-arg 350000
                        --requests ${dir}/deaf.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/deaf.out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} (engine deaf) exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "FD: save intermediate results"
  "fd-resout-001.raw\", 110592 bytes: done"
  "fd-netout-001.raw\", 65536 bytes: done"
  "fd-netin-001.raw\", 65536 bytes: done"
  "fr 1 I Face 3/3"
  "FD inject: frame set of frame 4 on sub-input 0"
  "pair: the camera's doorbell no longer reaches the engine"
  "VEKT IPC command 200ms timeout"
  "ERR: FD: network ended with status -1: no result"
  "fr 4 I Face 0/0"
  "every answer as expected")
string(REGEX MATCH "\\[ *([0-9]+) us\\] [^\n]*doorbell no longer reaches" ring "${out}")
set(sent ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[ *([0-9]+) us\\] [^\n]*200ms timeout" late "${out}")
math(EXPR after "${CMAKE_MATCH_1} - ${sent}")
if(after LESS 199000 OR after GREATER 201000)
  message(FATAL_ERROR "the time-out came ${after} us after the send, not 200 ms:\n${out}")
endif()

# The engine's package gives its program another id: the camera's load of
# program 0 is refused, each refusal within one answer (no 200 ms wait),
# the bounded retries end and the frame set is dropped well within one
# time-out of 200 ms per try.
file(WRITE ${dir}/refused.txt "0x0013 1\n0x0 0x11\n@frameset 3 ${dir}/three.fset\nwait 100000\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --peer-arg --program-id --peer-arg 5
                        --requests ${dir}/refused.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/refused.out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} (program refused) exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "FD inject: frame set of frame 1 on sub-input 0"
  "VektClient: program 0 refused request 9"
  "Net 0: LoadProgram failed 20 times"
  "VektIpc not initialized, frame 1 dropped"
  "every answer as expected")
string(REGEX MATCH "\\[ *([0-9]+) us\\] [^\n]*FD inject: frame set of frame 1" begin "${out}")
set(from ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[ *([0-9]+) us\\] [^\n]*frame 1 dropped" end "${out}")
math(EXPR took "${CMAKE_MATCH_1} - ${from}")
if(took GREATER 100000)
  message(FATAL_ERROR "20 refused loads took ${took} us: they waited\n${out}")
endif()
endif()

if(PART STREQUAL "platforms")
# The platform decides the faceless frame's path: on code 80 it runs the
# object network (the synthetic program sees the dark picture as a covered
# lens): header bit 18, "CamObs" (0x40) and the UX code 64, frame flags
# bits 16, 12 and 3; on code 11 it takes the attention path and ends with
# flags 0x408. A face frame runs the attention networks on both.
file(WRITE ${dir}/platform.txt "0x0013 1\n0x0 0x11\n@frameset 3 ${dir}/empty.fset\nwait 100000\n"
     "@frameset 3 ${dir}/three.fset\nwait 100000\n@faces\n0x1 0x10\n")
foreach(run "0x50;object program: input mean;header 0x50014, entries 0, flags 0x41,;ux 64,;object 1.000 detected, frame flags 0x11008"
            "0x0B;ADDCN: initialize at first frame 0;header 0x10014, entries 0, flags 0x1,;ux 0,;object 0.000, frame flags 0x408")
  list(POP_FRONT run platform)
  execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --platform ${platform} --requests ${dir}/platform.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(WRITE ${dir}/platform_${platform}.out "${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} (platform ${platform}) exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}" ${run} "frame set 1: section 40 header 0x10014, entries 1," "every answer as expected")
  string(REGEX MATCHALL "object program" od "${out}")
  list(LENGTH od n)
  if((platform STREQUAL "0x50" AND NOT n EQUAL 1) OR (platform STREQUAL "0x0B" AND NOT n EQUAL 0))
    message(FATAL_ERROR "platform ${platform}: the object program ran ${n} times:\n${out}")
  endif()
endforeach()

# On a set-up infrared channel (K9x, channel 3 streaming) the attention
# filter's sub-output 1 is channel 3's "ADDCN-AE": each frame set's host
# metadata reaches the infrared exposure filter, which counts it.
file(WRITE ${dir}/ir.txt "0x0 0x281\n0x107 3 0\n0x100 3\nwait 200000\n0x0013 1\n0x0 0x11\n"
     "@frameset 3 ${dir}/three.fset\nwait 100000\n@frameset 3 ${dir}/empty.fset\nwait 100000\n@faces\n"
     "@debug find FlowAEIR03\n@debug info $FlowAEIR03\n@debug find FlowADDcn\n@debug info $FlowADDcn\n"
     "0x101 3\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --platform 0x54 --requests ${dir}/ir.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/ir.out "${out}")
if(NOT rc EQUAL 0 OR out MATCHES "FD2AE: pipe/buffer not available")
  message(FATAL_ERROR "${IMAGE} (infrared channel) exited with ${rc} or kept the metadata:\n${out}")
endif()
expect_in_order("${out}"
  "frame set 0: section 40 header 0x10014, entries 1,"
  "frame set 1: section 40 header 0x10014, entries 0,"
  "attention metadata received 2"
  "debug| OBJECT: FlowAEIR03 child of Flow"
  "AD FlowADDcn resources ready contexts in use 0 to exposure 2 engaged 0 platform 84"
  "every answer as expected")

# With the filter's fake attention (0x1907) the face frame is engaged:
# header bit 17, no engagement flag, the score 0.99.
file(WRITE ${dir}/fake.txt "0x0013 1\n0x0 0x11\n0x0122 0 0x1907 1\n@frameset 3 ${dir}/three.fset\nwait 100000\n"
     "@faces\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --requests ${dir}/fake.txt OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/fake.out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} (fake attention) exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "Attn: fake attn 1"
  "fr 1 I Engage 1 (Success 0) ux 0 Q 1 score 1.0 attn 1"
  "frame set 0: section 40 header 0x30014, entries 1, flags 0x0, bits 0x1, score 0.990,"
  "every answer as expected")
endif()
# A passing check leaves no files behind (a failing one keeps them to read).
file(REMOVE_RECURSE ${dir})
