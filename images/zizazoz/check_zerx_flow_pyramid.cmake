# Kaltro's channel 4 (requests_pyramid.txt), the back channel on, paired
# with the neural engine and given to the AI camera (property 0x1420) with
# the auxiliary pyramid at four levels and its chroma on: each preview
# frame's pyramid leaves the video flow on "VFlowPYROut" for the detection
# filter, whose channel 4 takes all five (the frame and the pyramid's size
# read from the message) and runs its networks on each; with the flow's pyramid dump
# count at 2 (property 0x2009) the first two pyramid outputs are saved to
# the host as the levels their DMA bits lit (luma B to E; chroma C to E;
# named by channel and frame; no auxiliary output, so no "DADiv-Scale0")
# and no later one is.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/zizazoz_zerx_flow_pyramid)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_pyramid.txt requests)
string(REPLACE "0x0 0x101\n" "0x0 0x101\n0x13 1\n" requests "${requests}")
string(REPLACE "0xB0F 4 0x30001\n" "0xB0F 4 0x40101\n0x122 4 0x1420 1\n0x122 4 0x2009 2\n" requests "${requests}")
string(REPLACE "@debug find FlowVFlow\n@debug info $FlowVFlow\n" "@debug find FlowDADiv\n@debug info $FlowDADiv\n"
       requests "${requests}")
file(WRITE ${dir}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --pair-with ${PEER} --host auto --run-us 1500000 --platform 0x100E3 --requests ${dir}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dir}/out.txt "${out}")
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected"
   OR out MATCHES "FLOW ERR")
  message(FATAL_ERROR "exited with ${rc}, a wrong answer or a flow error:\n${out}")
endif()
expect_in_order("${out}"
  "Config FD 1 (DaDiv 4)"
  "IO_T2H file write \"/data/DADiv-Y-B-4-0.yuv\"" "IO_T2H file write \"/data/DADiv-Y-C-4-0.yuv\""
  "IO_T2H file write \"/data/DADiv-UV-C-4-0.yuv\"" "IO_T2H file write \"/data/DADiv-Y-D-4-0.yuv\""
  "IO_T2H file write \"/data/DADiv-UV-D-4-0.yuv\"" "IO_T2H file write \"/data/DADiv-Y-E-4-0.yuv\""
  "IO_T2H file write \"/data/DADiv-UV-E-4-0.yuv\"" "IO_T2H file write \"/data/DADiv-Y-B-4-1.yuv\""
  "DADiv: enabled 1, reload requested 0, frames done 5, dropped 0,"
  "ch 4: started 1, received 5, slots 5, scheduled 5, time-outs 0,")
string(REGEX MATCHALL "file write \"/data/DADiv-" saved "${out}")
list(LENGTH saved n)
if(NOT n EQUAL 14 OR out MATCHES "DADiv-Y-B-4-2" OR out MATCHES "DADiv-UV-B" OR out MATCHES "DADiv-Scale0"
   OR out MATCHES "invalid inputs")
  message(FATAL_ERROR "${n} levels saved, not the five lit of each of the first two pyramids:\n${out}")
endif()
# Each chroma level is its luma level's 4:2:0 half: the same row, half the
# rows (bit 6's slot is luma level 0's, the chroma buffer's plane 0 the
# pool's placeholder, which is never saved as a level).
foreach(frame 0 1)
  foreach(pair "B;C" "C;D" "D;E")
    list(GET pair 0 y)
    list(GET pair 1 uv)
    string(REGEX MATCH "DADiv-Y-${y}-4-${frame}\\.yuv\", ([0-9]+) bytes" m "${out}")
    set(luma ${CMAKE_MATCH_1})
    string(REGEX MATCH "DADiv-UV-${uv}-4-${frame}\\.yuv\", ([0-9]+) bytes" m "${out}")
    set(chroma ${CMAKE_MATCH_1})
    if(NOT luma OR NOT chroma)
      message(FATAL_ERROR "no size for Y-${y} or UV-${uv} of frame ${frame}:\n${out}")
    endif()
    math(EXPR twice "2 * ${chroma}")
    if(NOT twice EQUAL luma)
      message(FATAL_ERROR "UV-${uv} of frame ${frame} holds ${chroma} bytes, not half Y-${y}'s ${luma}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${dir})
