# The GDR filter in the image: the host's depth output configuration
# (0x6002 on Kaltro's channel 4: type 0, width at 14, height at 16, stride
# at 18, options at 20) reaches the filter's task. With options bit 3 the
# filter takes the depth block's line ("GDRProc Register ISR", once for
# two configurations) and keeps the output's size (960 x 640 of the
# second: a 3:2 output, passes of 640 x 360); without it the line goes
# back. No request comes: no rear pair streams in this session. The stereo calibration processor beside it holds the board's
# identifier (the platform word) and its totals at their start, its
# request pipe and both answer pipes bound.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_gdr)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/requests.txt "0x0 0x101\n0x0013 1\n0x6002 4 0x02800000 0x050001E0 8\n"
     "0x6002 4 0x03C00000 0x07800280 8\n@debug find GDR\n@debug info $GDR\n0x6002 4 0x02800000 0x050001E0 0\n"
     "@debug find PCEAlgoT\n@debug info $PCEAlgoT\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "GDRProc Register ISR" "command 0x6002 status 0x0" "command 0x6002 status 0x0"
  "GDR: runs 0 of 0, frames 0, busy 0, queued 0, master -1, output 960x640 refine 1"
  "debug| OBJECT: GDR child of Flow" "FlowPCE2GDR04" "FlowGDR2Sink04"
  "GDRProc UnRegister ISR" "command 0x6002 status 0x0"
  "PCE: board 65763, requests 0, CID 0, PPX 0.0000 PPY 0.0000 EFL 1.0000" "debug| OBJECT: PCEAlgoT child of Flow"
  "FlowPCEALGOP04" "FlowPCEALGO2IC04" "FlowPCEALGO2PDE04" "host: requests done: every answer as expected")
string(REGEX MATCHALL "GDRProc Register ISR" registered "${out}")
list(LENGTH registered n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the line was taken ${n} times, not once:\n${out}")
endif()
