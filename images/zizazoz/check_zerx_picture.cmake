# A 4032 x 3024 pyramid injected into the detection filter of a paired
# camera, the filter's details on (0x1B03 bit 0) and one detector input
# saved (0x1B05): the filter scales level 1 (1008 x 756, the first at most
# 1,216 wide) by step 27,648 into the 608 x 448 input, of which the
# picture fills 597 x 448, on the simulated computer-vision pipe; the
# host keeps the file the filter writes and tools/neural/zerx_input_check.py
# compares it with OpenCV's resize and colour conversion of the same level.
# No flow records the injected frame's windows, so the injector makes the
# frame its own preview: the block's preview is 4032 x 3024 and its scale
# 6.750 (3024 / 448, the larger of the two ratios). Property 0x1B02 with
# bit 3 (replay data) then makes the metadata 3,019,264 bytes a frame.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/zerx_picture)
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/neural)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND /usr/bin/python3 ${tools}/zerx_pyramid.py ${dir}/f1.zpyr --size 4032x3024 --frame 1
                        --disc 1300,1200,260 --disc 2900,1900,180 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zerx_pyramid.py exited with ${rc}")
endif()
file(WRITE ${dir}/requests.txt "0x0013 1\n0x0 0x11\n0x0122 0 0x1B03 1\n0x0122 0 0x1B05 1\n"
                               "@pyramid 0 ${dir}/f1.zpyr\nwait 300000\n"
                               "@save-file zerx/fr000001-det-input.argb ${dir}/det-input.argb\n"
                               "@zerx\n@debug find FlowDADiv\n@debug info $FlowDADiv\n0x0122 0 0x1B02 8\n"
                               "@debug info $FlowDADiv\n0x1 0x10\n")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --run-us 2000000 --requests ${dir}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "saveInputCount = 1"
  "DADiv inject: pyramid 4032x3024 on channel 0"
  "DADiv: frame 1: levels 2016x1512 1008x756 504x378, level 1 scaled, input 597x448, step 27648"
  "IO_T2H file write \"zerx/fr000001-det-input.argb\""
  "file \"zerx/fr000001-det-input.argb\": "
  "zerx block 0: version 0x20080000, frame 1, preview 4032x3024, scale 6.750"
  "debug|   DADiv: enabled 1, reload requested 0, frames done 1, dropped 0, metadata 12672 bytes"
  "debug|   ch 0: orientation 0, roi list 1 frame 1: 2 faces"
  "debug|   DADiv: enabled 1, reload requested 0, frames done 1, dropped 0, metadata 3019264 bytes"
  "every answer as expected")
execute_process(COMMAND /usr/bin/python3 ${tools}/zerx_input_check.py ${dir}/f1.zpyr ${dir}/det-input.argb
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
message(STATUS "${check}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the detector input is not OpenCV's scaling and conversion of level 1:\n${check}")
endif()
expect_in_order("${check}"
  "zerx input: frame 4032x3024, levels 2016x1512 1008x756 504x378, level 1 (1008x756 read), step 27648, chroma 13824"
  "zerx input: 597x448 against OpenCV")
