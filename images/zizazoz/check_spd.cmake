# Kaltro (0x100E3) with --sensor 0=IMX503 in its split phase-detection
# mode 3 (requests_spd.txt): the flow makes channel 0's SPD filter, the
# capture lays each frame's side band into a split-PD buffer once the
# readout is on, the frame history forwards it on "FrameVault2SPD", and
# the filter smooths it on its own task (the descriptor it reads: 528
# samples by 1588 line pairs, 832 bytes a line). One frame is dumped
# before and after the filter; sim/tests/split_pd_truth.py finds the
# model's scene in the input and OpenCV's column sums in the output.
# MODE=2: the host smooths each frame (remote procedure 19, blocking).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
if(NOT DEFINED MODE)
  set(MODE 1)
endif()
set(dir ${CMAKE_CURRENT_BINARY_DIR}/spd_dumps_${MODE})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_spd.txt requests)
string(REPLACE "0x6A03 1" "0x6A03 ${MODE}" requests "${requests}")
file(WRITE ${dir}/requests.txt "${requests}")
if(MODE EQUAL 2)
  set(name RPC_BLOCKING)
else()
  set(name LOCAL)
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --sensor 0=IMX503
                        --family-nvm ${NVM} --requests ${dir}/requests.txt --dump-frames ${dir}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no memory")
  message(FATAL_ERROR "the split-PD session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "CH0: ENABLING BLURM FILTER!"
  "SPD: CH0 set ISP_PROPERTY_CSPD_EXEC_MODE = ${MODE}"
  "StartDeviceStreaming: cfg 3 sdp 8004 ON size 2642448"
  "Enable SplitPD: 0 @"
  "SPD: CH0 inp.totalSize      = 2642448"
  "SPD: CH0 inp.width          = 528"
  "SPD: CH0 inp.paddedLineSize = 832"
  "SPD: CH0 inp.height         = 1588"
  "SPD: CH0 wrote CH0-"
  "-in.528x1588-832.spd (2642448 bytes, status = OK)"
  "-out.528x1588-832.spd (2642448 bytes, status = OK)"
  "SPD: CH0 finished writing #"
  "mode=${name}, rpc=OK"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "CSPD::Complete \\(mode=${name}" runs "${out}")
list(LENGTH runs n)
if(n LESS 2)
  message(FATAL_ERROR "only ${n} split-PD frames smoothed:\n${out}")
endif()
# The family's modules feed the AF engine: the channel's AF-engine filter
# takes every armed frame from the capture within its hand-over time.
if(NOT out MATCHES "FlowAFEProc00: channel 0 images programmed")
  message(FATAL_ERROR "channel 0 has no AF-engine filter:\n${out}")
endif()
if(out MATCHES "CaptureDataSend2AFEProc ruzSemaWait timeout" OR out MATCHES "input dropped, state" OR
   out MATCHES "stopped without the unit's completion")
  message(FATAL_ERROR "a frame's AF-engine hand-over timed out, or the filter dropped or gave up a frame:\n${out}")
endif()
if(MODE EQUAL 2 AND NOT out MATCHES "IO_T2H SPD \\(procedure 19\\): filtered")
  message(FATAL_ERROR "the host smoothed no frame:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../sim/tests/split_pd_truth.py ${dir}
                OUTPUT_VARIABLE truth ERROR_VARIABLE truth RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the split-PD dumps disagree with the scene or OpenCV: ${truth}")
endif()
message(STATUS "${truth}")
# A passing check leaves no files behind (a failing one keeps them to read).
file(REMOVE_RECURSE ${dir})
