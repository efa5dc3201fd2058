# Boots the camera firmware on every board the configurator knows, and a
# board revision of each kind on the two-variant boards, and checks each
# board's configurator lines, that the host model's requests were all
# answered as expected, and that no exception was taken. An unlisted
# platform boots without configuration and says so. PART names the one
# behaviour to check (boards, stream, request_file; without it, all), and
# FIRST and LAST the platforms whose boots the boards part takes.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(boot platform rev)
  # K9x's session starts its depth and front channels too: it ends later.
  set(run_us 900000)
  if(platform MATCHES "^0x5[4-7]$")
    set(run_us 1600000)
  endif()
  # Y63B's ends with its rear pair streaming together: later too.
  if(platform STREQUAL "0xe3")
    set(run_us 1400000)
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us ${run_us} --platform ${platform} --board-rev ${rev}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${platform}: exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "${platform}: a fault:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED PART OR PART STREQUAL "boards")
  # platform, board revision, the lines in order
  set(boards
    "0x1|0|Using K704|MSCSysConfigurator: boardRev 0 platform 0x1|pmu 4"
    "0x2|0|Using K86x|MSCSysConfigurator: boardRev 0 platform 0x2|pmu 4"
    "0xb|0|MSCSysConfigurator: boardRev 0 platform 0xb|pmu 4"
    "0x20|0|ConnectivityTable: 14 channels, 1 groups given|MSCSysConfigurator: boardRev 0 platform 0x20|zuriri int type 2, pmu 0"
    "0x54|0|Using K9xx MLB POR FF|MSCSysConfigurator: boardRev 0 platform 0x54|zuriri int type 2, pmu 2|GPIODrvPMU1 32|GPIODrvPMU2 32"
    "0x57|0x31|Using K9xx DEV|MSCSysConfigurator: boardRev 0x31 platform 0x57"
    "0x62|0|ConnectivityTable: 14 channels, 1 groups given|MSCSysConfigurator: boardRev 0 platform 0x62"
    "0xe0|0x11|Using Y61A DEV|MSCSysConfigurator: boardRev 0x11 platform 0xe0|GPIODrvPMU1 32"
    "0xe1|0x12|Using Y62A MLB POR FF|MSCSysConfigurator: boardRev 0x12 platform 0xe1"
    "0xe2|0x21|Using Y62B DEV|MSCSysConfigurator: boardRev 0x21 platform 0xe2"
    "0xe3|0|Using Y63B MLB POR FF|MSCSysConfigurator: boardRev 0 platform 0xe3|GPIODrvPMU2 32"
    "0xe4|0|MSCSysConfigurator: boardRev 0 platform 0xe4|ISP Config: ltm ver 0, cam msk 0x5, zuriri int type 0, pmu 4"
    "0xe5|0|MSCSysConfigurator: boardRev 0 platform 0xe5|cam msk 0x5"
    "0xf5|0|Using U6642|MSCSysConfigurator: boardRev 0 platform 0xf5"
    "0x100e1|0|MSCSysConfigurator: boardRev 0 platform 0x100e1|cam msk 0x3f"
    "0x100e2|0|MSCSysConfigurator: boardRev 0 platform 0x100e2|cam msk 0x3,"
    "0x100e3|0|MSCSysConfigurator: boardRev 0 platform 0x100e3|cam msk 0xf,|GPIODrvPMU1 32"
    "0x100e4|0|MSCSysConfigurator: boardRev 0 platform 0x100e4|cam msk 0x3f")
  if(NOT DEFINED FIRST)
    set(FIRST 0)
  endif()
  if(NOT DEFINED LAST)
    set(LAST 0xffffffff)
  endif()
  math(EXPR first "${FIRST}")
  math(EXPR last "${LAST}")
  function(in_range out platform)
    math(EXPR number "${platform}")
    if(number GREATER_EQUAL first AND number LESS_EQUAL last)
      set(${out} TRUE PARENT_SCOPE)
    else()
      set(${out} FALSE PARENT_SCOPE)
    endif()
  endfunction()
  foreach(b IN LISTS boards)
    string(REPLACE "|" ";" fields "${b}")
    list(POP_FRONT fields platform rev)
    in_range(taken ${platform})
    if(taken)
      boot(${platform} ${rev})
      expect_in_order("${out}" ${fields} "host: requests done: every answer as expected")
    endif()
  endforeach()
  in_range(taken 0x77)
  if(taken)
    boot(0x77 0)
    expect_in_order("${out}" "MSCSysConfigurator: no board for platform 0x77" "not built on platform 0x77"
      "[MSC] no system configuration on platform 0x77" "ISP: ready" "host: requests done: every answer as expected")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "stream")
  # Kaltro's channel 4 streams the CSI-2 sensor behind the bridge chip: its
  # frames reach the capture filter, which counts them at its stop; each
  # frame is written into a raw buffer the host lent (the sensor's ramp, its
  # number in the first pixel), runs through the video flow and the back end
  # into a two-plane picture the host lent in packets, and reaches the host
  # as one group with its host metadata and raw buffer, frame counters
  # rising by one from the first frame, its sync tag one above its number
  # (the group's counter counts the first frame as 1). Every delivered
  # picture equals numpy's back end on its raw frame within one code
  # (tools/camera/picture_check.py). The host lends nine pictures and raw buffers, so that
  # the frame of the manual exposure still finds one. A manual
  # exposure sent while streaming, the exposure loop suspended first, takes
  # effect in one frame, which names it;
  # its rate is checked against the configuration's (its own taken, a faster
  # one refused).
  set(frames ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_boards_frames)
  file(REMOVE_RECURSE ${frames})
  file(MAKE_DIRECTORY ${frames})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100e3 --dump-frames ${frames}
                          --debug pools OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "0x100e3: exited with ${rc} or a fault:\n${out}")
  endif()
  # Every frame reaches the flow, and the stop arms none: nothing is waited
  # for in vain.
  if(out MATCHES "did not take frame" OR out MATCHES "forcing stop" OR out MATCHES "called without start")
    message(FATAL_ERROR "0x100e3: a frame waited for in vain:\n${out}")
  endif()
  # Each frame's host metadata carries the group's sync tag (its frame
  # counter, one up a frame), never the host's fill.
  if(out MATCHES "SINK: ch=4, frame=[0-9]+,15658734,")
    message(FATAL_ERROR "0x100e3: a sync word never written:\n${out}")
  endif()
  # The kernel-object pools after the session hold what a run without START
  # holds: the flows, the sink and the frame history gave back what they took.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 500000 --platform 0x100e3
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_config.txt --debug pools
                  OUTPUT_VARIABLE before)
  foreach(run out before)
    string(REGEX MATCHALL "(Queues|Mailboxes|Signals|Mutexes|Semaphores): Total: [0-9]+, Available = [0-9]+" ${run}_pools "${${run}}")
  endforeach()
  if(NOT out_pools OR NOT out_pools STREQUAL before_pools)
    message(FATAL_ERROR "0x100e3: pools after the session: ${out_pools}\nwithout START: ${before_pools}")
  endif()
  # The sink's first interval is the 40 ms frame, to the couple of
  # microseconds its two time stamps are read at (the work before the first
  # frame moves the first read).
  if(NOT out MATCHES "SINK: ch=4, frame=1,2, maxLatency=[0-9]+ us, maxCadence=[0-9]+ us,minCadence=[0-9]+,frameInt=(3999[89]|4000[012]) us")
    message(FATAL_ERROR "0x100e3: the sink's first frame interval is not 40 ms:\n${out}")
  endif()
  set(group "host: BUF_T2H group: pool ids 136, 137, 139; sizes 17344, 307200+153600, 552960; frame counter")
  set(meta "format 0x0d0a, 64 sections, section 0 at 276, rate 6400")
  # The requests in order.
  expect_in_order("${out}" "CMD = 0x107 [CISP_CMD_CH_CAMERA_CONFIG_SELECT]" "command 0x117 status 0x0 (as expected)"
    "command 0x117 status 0x0 (as expected)" "in packet" "lend step 37: 9 buffers to pool id 137"
    "lend step 38: 9 buffers to pool id 139" "command 0x107 status 0x0 (as expected)"
    "[Flow]Start IC..." "command 0x100 status 0x0 (as expected)" "command 0x226 status 0x0 (as expected)"
    "command 0x23c status 0x0 (as expected)"
    "command 0x23c status 0x0 (as expected)" "command 0x23c status 0x1 (as expected)"
    "[Flow]CH: 4 STOP done ..." "Sensor frm cnt: " "command 0x101 status 0x0 (as expected)"
    "command 0x104 status 0x0 (as expected)" "host: requests done: every answer as expected")
  # The frames in order. The exposure, sent during the sensor's fourth
  # frame, goes out with the exposure loop's result of a frame to come,
  # which the sensor takes one or two frames on: it reaches frame 5 to 8.
  string(REGEX MATCH "host: sensor: frame ([5-8]) exposure 10000 us gain 0x200" manual "${out}")
  if(NOT manual)
    message(FATAL_ERROR "0x100e3: no frame of the manual exposure:\n${out}")
  endif()
  set(manual_frame ${CMAKE_MATCH_1})
  expect_in_order("${out}" "command 0x100 status 0x0 (as expected)" "host: sensor: frame 0, 640 x 480"
    "host: BUF_T2H delivery, pin 40: 3 descriptor(s)" "${group} 0" "host: host metadata: frame 0, ${meta}"
    "host: raw buffer: frame 0, the sensor's ramp" "host: sensor: frame 1, 640 x 480"
    "SINK: ch=4, frame=1,2," "maxLatency=" " us, maxCadence=" " us,minCadence=" ",frameInt="
    "${group} 1" "host: host metadata: frame 1, ${meta}"
    "host: raw buffer: frame 1, the sensor's ramp"
    "${group} 2" "host: host metadata: frame 2, ${meta}" "${group} 3"
    "host: sensor: frame ${manual_frame} exposure 10000 us gain 0x200" "${group} ${manual_frame}"
    "exposure 10000 us gain 0x200"
    "[Flow]CH: 4 STOP done ...")
  file(WRITE ${frames}/host.log "${out}")
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${frames} --log ${frames}/host.log
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
  file(REMOVE_RECURSE ${frames})
  if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [4-9] pictures checked, 0 wrong")
    message(FATAL_ERROR "the pictures are not numpy's:\n${oracle}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "request_file")
  # The same stream from a request file (lend steps with block sizes), its
  # channel stopped but the flows kept: after the stop the video flow holds
  # no request, job or engine request of channel 4, and its four frames all
  # completed; algorithm control holds no frame of it in any queue and no
  # request index (every one went back), and its information, past the
  # DEBUG slot's room, goes to the log whole; its block drivers are found by
  # name.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x100e3
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pictures.txt --debug "find FlowVFlow"
                          --debug "info $FlowVFlow" --debug "find AlgoCtrl" --debug "infolog $AlgoCtrl"
                          --debug "find AlgoCtrlRawProcDrv04" --debug "find AlgoCtrlBESProcDrv04"
                          --debug "find AlgoCtrlFEStatsProcDrv04" --debug "find FlowAE00" --debug "infolog $FlowAE00"
                          --debug "find FlowAWBBRGB00" --debug "infolog $FlowAWBBRGB00"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "0x100e3 from a request file: exited with ${rc} or a fault:\n${out}")
  endif()
  expect_in_order("${out}" "in packet" "lend step 4: 4 buffers to pool id 137" "${group} 0" "${group} 1" "${group} 2"
    "command 0x101 status 0x0" "host: requests done: every answer as expected" "host: debug> info $FlowVFlow"
    "flow=0,ch=4,inFrameQSize=0,ispJobQSize=0,pplInfoQSize=0(2nd:0), dmaMgrQSize=0"
    "seqNum=4, jobDoneCnt=4, jobPendingCnt=0, frameDropped=0"
    "host: debug> infolog $AlgoCtrl" "  CH 4" "  bufRecvd=4, stillReq=0, frameDropped=0"
    "  QueueSize:IN=0,STILL=0,SENT=0" "mpMode=0,frame=-1,passId=0,dataExp=0,dataAct=0,going=0" "  CH 5"
    "host: debug infolog: 0 bytes of text"
    # The channel's block drivers are in the tree under algorithm control.
    "host: debug> find AlgoCtrlRawProcDrv04" "host: debug find: handle"
    "host: debug> find AlgoCtrlBESProcDrv04" "host: debug find: handle"
    "host: debug> find AlgoCtrlFEStatsProcDrv04" "host: debug find: handle"
    # The 3A filters of the rear channels took every frame of channel 4
    # (the last frame's exposure counter is left out: whether the first
    # update reaches its start turns on microseconds of the passes' work).
    "host: debug> infolog $FlowAE00" "commands pending 0, run 0, refused 0, processing frequency 1" "  use case 5"
    "  ch 4: stopped, frames 4, skipped 0, posted 4, dropped 0" "  incoming counter: " "AE driver = "
    "[FlowAE00Dev04]" "FlickerDetection driver = " "[FlowAE00AntiFlicker04]" "  ch 5: stopped, frames 0"
    "host: debug> infolog $FlowAWBBRGB00" "  ch 4: state 0, posted 4 (AWB2IC 4, AWB2Algo 0)")
endif()
