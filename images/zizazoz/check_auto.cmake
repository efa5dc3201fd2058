# Boots the camera firmware with its board and the host model of its
# driver and checks, in order: the handshake and channel table, the
# environment report, the system configurator's lines for the default
# board (K71x), the engine's images (all packed: 'COMP', 'TABL', 'PIOD'
# blocks) and its server and loop, and the built-in requests answered as the host model
# expects (printing on twice, the back channel enabled with its trace
# mask, configuration, build information, the extended configuration
# (and its refusal with too little room), an SPMI read without SPMI buses
# and two with lengths past their words, a session of three groups, its
# status and end and two refused sessions, the power manager's base (one
# too short and a wrong one refused, the ISP's taken, 1 ms settling), an I2C write and its read-back on the rear IMX405's
# registers (bus 1), an absent device with its five retries, the dummy of an unused
# bus, a bus without a bridge, bus 16, lengths past the 32-bit word, a
# STOP and RESET before START, refused channel commands answered in
# order, START, the flicker frequency on both streaming channels, channel 0's life: its pool report and configuration 0,
# four buffers lent to its metadata pool, configuration 0 selected, the
# phase-detection filter's output line switched on, its
# start (the rear IMX405 configured in mode 0 and its serial link trained),
# 100 ms of its frames over the link (the capture filter counts them at its
# stop; without picture buffers no picture is made, and each frame's
# metadata buffer comes back unused on "BUF_T2H"), a second start that
# starts nothing, its stop, the last buffer back, its capture filter's info
# (the machine in idle, each frame's 32, 19 and 21 counted), the retention check of section 30 (its
# five tables written, the back end power-cycled, read back cleared) and
# the power service's switch (before them channel 0 synchronised, the group
# of channels 0 and 2 stopped with one answer, the synchronisation off, the
# flow type read before and after its override is written, the configuration
# check, the overlay's flags written and read back, a bracketing mode and
# one with a bad OIS mode, the local-histogram switch, the link's receiver
# trims and a count past the message, one row of each of the Rilo layer's parts, the ideal colour calibration and a
# mode's noise model set and read back and a mode past the table, a
# multi-camera zoom at 0.5x answered at 1x, channel 0's VIO rows (the output size, a
# refused factor taken as 2x, the enable, the input query, the suspend and property
# 0x6090 both ways, the disable, and short messages refused), the exposure
# ratio, face authentication's start (a kind past 3 refused) and stop, the
# depth engine's output configuration and two property groups, each also
# one word short, a preview stream past 3, a general-process session, its requests
# taken and refused and two refused session requests, a generic request in
# the session forwarded by the vision agent and delivered, one whose
# lists hold a key job run on the engine and read back, the vision
# agent's dual bank switched on by its property, its resource-key
# self-test from five host files, generic requests
# after it refused (no user agent running the channel) and told by their
# flags, their buffers handed back); then an unnamed
# command, RESET refused, STOP, the configuration, SUSPEND answered, the core
# asleep after the suspend's progress codes, woken by the host, back after the
# resume's, the configuration again), then the
# DEBUG tool finding the drivers and controllers and showing the board's
# connectivity table and the engine server's and its loop's free request
# entries, and the back channel's trace batch.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --debug "find RidezConfigDrv"
                        --debug "find MSCSysConfiguratorSmb0" --debug "find MSCResourceMgr" --debug "find ISP"
                        --debug "find RPCDaemon" --debug "find MSC" --debug "find MSCBPDummy"
                        --debug "find ISPPoolMan"
                        --debug "info $ISP"
                        --debug "info $MSCSysConfiguratorSmb0" --debug "find ConnectivityTable"
                        --debug "info $ConnectivityTable" --debug "find MSCBPMeta00"
                        --debug "find MSCPipeReprocess00"
                        --debug "find IspEngServerRidez" --debug "info $IspEngServerRidez"
                        --debug "find CIspEngineServerRidezPipeLoop" --debug "info $CIspEngineServerRidezPipeLoop"
                        --debug pools
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# The kernel-object pools after the channel's life and STOP hold what a
# run without START holds.
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_config.txt
                        --debug pools OUTPUT_VARIABLE before RESULT_VARIABLE rc_before)
foreach(run out before)
  string(REGEX MATCHALL "(Queues|Mailboxes|Signals|Mutexes|Semaphores): Total: [0-9]+, Available = [0-9]+" ${run}_pools "${${run}}")
endforeach()
if(NOT out_pools OR NOT out_pools STREQUAL before_pools)
  message(FATAL_ERROR "pools after the session: ${out_pools}\nwithout START: ${before_pools}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
# Expected lines are said once: the retention check's mismatches in one
# summary, the lens-shading bypass once per channel start.
# The user agent's property, answered while the session's deliveries may
# still be on their way.
expect_in_order("${out}" "(PROPERTY_WRITE 0x5201 = 1)" "GPVis: dual bank On" "command 0x122 status 0x0 (as expected)")
# A generic request whose lists hold a key job: the vision agent runs the
# key operation on the engine (the picture's eight corners found) and
# forwards the job, whose list and record the host reads as agreeing. The
# dual bank gives the job whichever bank is next: the self-test that
# follows may reach the engine first.
expect_in_order("${out}" "(GENERIC_REQUEST with a key job in the session)"
  ", 64x64, 8 keys" "BUF_T2H group: pool ids 33, 33"
  "key job: 8 keys, best 231, regions tally; keys 11,11 24,11 11,24 24,24 39,39 52,39 39,52 52,52")
# Its resource-key self-test: the five files read, the key operation run
# on the engine over the one action entry, the five saved back.
expect_in_order("${out}" "(PROPERTY_WRITE 0x5203 (key self-test))"
  "IO_T2H file read \"operationbuf.bin\", 512 bytes: done" "IO_T2H file read \"iobuf2.bin\", 256 bytes: done"
  "UserAgentTask: resource-key self-test: 1 buffers, status 0x0"
  "IO_T2H file write \"ref/operationbuf.bin\", 512 bytes: done" "IO_T2H file write \"ref/iobuf2.bin\", 256 bytes: done"
  "(PROPERTY_WRITE 0x5203 (an entry past its buffer))" "Insufficient buf. size: Action Buffer out of bound"
  "Buffer 2 sz 4096")
string(REGEX MATCHALL "file write \"ref/operationbuf.bin\"" saved "${out}")
list(LENGTH saved saved)
if(NOT saved EQUAL 1)
  message(FATAL_ERROR "the key self-test saved its buffers ${saved} times, not once:\n${out}")
endif()
string(REGEX MATCHALL "is not correct: ref=" mismatches "${out}")
string(REGEX MATCHALL "TERMINAL \\[0\\] WRN: lscBuffer is null" bypasses "${out}")
list(LENGTH bypasses bypass_count)
if(mismatches OR bypass_count GREATER 4)
  message(FATAL_ERROR "expected lines repeated (${bypass_count} lens-shading bypasses):\n${out}")
endif()
if(out MATCHES "FEStat HW timeout" OR out MATCHES "not carried" OR out MATCHES "training had failed")
  message(FATAL_ERROR "the rear camera's frames did not reach the capture:\n${out}")
endif()
# The exposure path's updates keep mode 0's frame length: every frame the
# IMX405 sends runs 3608 lines, whatever exposure it takes.
string(REGEX MATCHALL "IMX405: frame [0-9]+, [0-9]+ lines" rear_frames "${out}")
foreach(f ${rear_frames})
  if(NOT f MATCHES ", 3608 lines$")
    message(FATAL_ERROR "a rear frame left mode 0's frame length (${f}):\n${out}")
  endif()
endforeach()
# Every frame of channel 0's stream went through its capture machine:
# a rising sync (32), a frame end (19) and a DMA done (21) each.
string(REGEX MATCH "BackWideFSM: [^\n]*\n[^\n]*events:([ 0-9:]*)" machine "${out}")
set(events " ${CMAKE_MATCH_1} ")
foreach(e 19 21 32)
  if(NOT events MATCHES " ${e}:([0-9]+) " OR CMAKE_MATCH_1 LESS 5)
    message(FATAL_ERROR "channel 0's machine shows no frames of event ${e} ('${events}'):\n${out}")
  endif()
endforeach()
# The rear sensor's set-up in its own order: its list's output level comes
# before the capture reads its size, whichever of the flow's starts (on
# another task) falls between them.
expect_in_order("${out}"
  "[ISP] CMD = 0x100 [CISP_CMD_CH_START]"
  "host: TERMINAL [0] IMX405 ES2 Sensor C"
  "host: TERMINAL [0] HsOutputVoltage (indv) IMX405: 300 mV: reg: 0x08"
  "host: TERMINAL [0] BackWide: sensW: 4224, sensH: 3176")
expect_in_order("${out}"
  "host: handshake offered: channels 7, table area 61248 bytes"
  "host: channel table at"
  "every channel as laid out"
  "host: host ready"
  "Application : zizazoz"
  "host: TERMINAL [0] MSCSysConfigurator: boardRev 0 platform 0xe4"
  "host: TERMINAL [0] ISP Config: ltm ver 0, cam msk 0x5, zuriri int type 0, pmu 4"
  "host: TERMINAL [0] use all pack!"
  "host: TERMINAL [0] packRegCount[68] vs unpackRegCount[0]"
  "host: SHAREDMALLOC allocate 4849664 bytes tag 0x434f4d50"
  "host: SHAREDMALLOC allocate 19677184 bytes tag 0x5441424c"
  "host: SHAREDMALLOC allocate 32768 bytes tag 0x50494f44"
  "host: TERMINAL [0] [exeloop] enableSourceTrigger: 1"
  "host: TERMINAL [0] [IspEngine] dynamicPower: 0"
  "host: TERMINAL [0] IMX405:IsAttached ID: 0x0405 ch 0"
  "host: TERMINAL [0] [ISP] CTRL READY"
  "host: TERMINAL [0] ISP: ready"
  "host: IO answer 0: message"
  "command 0x4 status 0x0 (as expected)"
  "host: TERMINAL [0] [ISP] CMD = 0x04 [CISP_CMD_PRINT_ENABLE]"
  "command 0x4 status 0x0 (as expected)"
  "[ISP] CMD = 0x13 [CISP_CMD_RPC_ENABLE] [0x1]"
  "command 0x13 status 0x0 (as expected)"
  "[ISP] CMD = 0x1d [CISP_CMD_TRACE_ENABLE] flags 0x300"
  "command 0x1d status 0x0 (as expected)"
  "command 0x3 status 0x0 (as expected)"
  "host:   +8: 016e3600 00000006 0000000a 00000000 00000001"
  "command 0x6 status 0x0 (as expected)"
  "command 0x11 status 0x2 (as expected)"
  "host: TERMINAL [0] PMU base is 0x1000"
  "PMU base 0x1000 refused: the ISP's power manager is at 0x23b708000"
  "command 0x11 status 0x0 (as expected)"
  "host: TERMINAL [0] PMU base is 0x23b708000"
  "host: TERMINAL [0] PowerControlSet: pPMUAddress 0x23b708000"
  "host: TERMINAL [0] PowerControlSet: Delay 1ms"
  "command 0x11 status 0x0 (as expected)"
  "[ISP] I2C BUS = 0x1 I2C write addr 0x10 subAddr 0x3000 subAddrLen 2 data 0xbeef dataLen 2"
  "command 0x3609 status 0x0 (as expected)"
  "I2C read done addr 0x10 subAddr 0x3000 subAddrLen 2 dataLen 2 data 0xbeef0000"
  "command 0x3608 status 0x0 (as expected)"
  "MSCSysConfiguratorSmb0: I2C read failed, retry 0."
  "MSCSysConfiguratorSmb0: I2C read failed, retry 1."
  "MSCSysConfiguratorSmb0: I2C read failed, retry 2."
  "MSCSysConfiguratorSmb0: I2C read failed, retry 3."
  "MSCSysConfiguratorSmb0: I2C read failed, retry 4."
  "MSCSysConfiguratorSmb0:Read Over RETRYCOUNT"
  "command 0x3608 status 0x1 (as expected)"
  "command 0x3608 status 0x0 (as expected)"
  "SMB controller 4 does not exisit!"
  "command 0x3608 status 0x1 (as expected)"
  "invalid I2C: [0, 15]"
  "command 0x3608 status 0x1 (as expected)"
  "command 0x3608 status 0x2 (as expected)"
  "command 0x3608 status 0x2 (as expected)"
  "command 0x3609 status 0x2 (as expected)"
  "command 0x1 status 0x0 (as expected)"
  "command 0x2 status 0x0 (as expected)"
  "MultiChannelCommandCheck chTot=0! id = 0x107"
  "command 0x107 status 0x2 (as expected)"
  "[ISP] CH = 0x0 CMD = 0x200 [CISP_CMD_CH_AE_START]: INVALID AT THIS TIME"
  "command 0x200 status 0x2 (as expected)"
  "CH = 0 NOT READY, CMD = 0x107 [CISP_CMD_CH_CAMERA_CONFIG_SELECT]"
  "command 0x107 status 0x1 (as expected)"
  "CMD = 0000 [CISP_CMD_START], mode 1 (0x5)"
  "ch0: SIF 0 (LPDP) - maxDataRate 12420000000 Qnum 6 mask 3f"
  "ch2: SIF 2 (LPDP) - maxDataRate 10800000000 Qnum 5 mask 7c0"
  "host: SHAREDMALLOC allocate 212992 bytes tag 0x564b4559"
  "host: SHAREDMALLOC allocate 2473984 bytes tag 0x4e4d4458"
  "host: SHAREDMALLOC allocate 1392640 bytes tag 0x801b4837"
  # The front IMX414's module memory read at START boots the part first
  # (the clock list: state 0x210).
  "host: TERMINAL [0] IMX414 bootseq syscfg 0000000000000210 tm "
  "command 0x0 status 0x0 (as expected)"
  "command 0x116 status 0x0 (as expected)"
  "command 0x106 status 0x0 (as expected)"
  "host: BUF_H2T lend: buffer"
  "host: lend step 39: 4 buffers to pool id 0"
  "command 0x107 status 0x0 (as expected)"
  "[ISP] CMD = 0x100 [CISP_CMD_CH_START]"
  "host: TERMINAL [0] IMX405 ES2 Sensor C"
  "Config FW Ver: 1.1.1, Cfg#: 0"
  "[Flow]Start IC..."
  "host: TERMINAL [0] BackWide: sensW: 4224, sensH: 3176"
  "host: TERMINAL [0] CLPDPRidez::LinkTraining() with freq: 6210000000"
  "host: TERMINAL [0] LPDP full link training passed!: 0x0000  0x4D"
  "[Flow]IC start done! total"
  "command 0x100 status 0x0 (as expected)"
  # The lens sent to 100 µm under the closed loop while the channel streams.
  "command 0x780 status 0x0 (as expected)"
  "command 0x784 status 0x0 (as expected)"
  "host: wait step 45: 100000 us"
  # Mode 0's frames, 3608 lines of 4712 clocks at 1.02 GHz, over the link
  # into SIF 0: the video flow has no picture of the host to write and
  # drops each frame, whose metadata buffer comes back unused; the
  # statistics unit sees every frame, so its stop ends at once.
  "host: IMX405: frame 0, 3608 lines of 4712 clocks, 16667 us, exposure 1800 lines, gains 0x00 0x00, over the link"
  "flow=0, ch=0 can't get output yuv buf, dropped frame=0"
  "host: BUF_T2H return: 1 descriptor(s), buffer"
  "host: IMX405: frame 1, 3608 lines of 4712 clocks, 16667 us"
  "host: BUF_T2H return: 1 descriptor(s), buffer"
  "host: IMX405: frame 2, 3608 lines of 4712 clocks, 16667 us"
  # The exposure path's first update (516 lines, analog code 1: the
  # 1.004x the part realises, 256 / (256 - 1)), the core's first step down
  # from the 1800 lines the first frames ran with (nothing was in flight
  # before it), queued in frame 1 runs from frame 3: the part takes an
  # exposure two frames after its latch.
  "host: IMX405: frame 3, 3608 lines of 4712 clocks, 16667 us, exposure 516 lines, gains 0x01 0x20, over the link"
  "command 0x781 status 0x0 (as expected)"
  "command 0x100 status 0x0 (as expected)"
  "[ISP] CMD = 0x101 [CISP_CMD_CH_STOP]"
  "[Flow]CH: 0 STOP done ..."
  "host: TERMINAL [0] Sensor frm cnt: "
  "[Flow]Stats Stop done!"
  "[Flow]CH: 0 Release all buffers done!"
  "command 0x101 status 0x0 (as expected)"
  "command 0x104 status 0x0 (as expected)"
  # The capture's machine took channel 0's frames and rests in idle.
  "host: debug find: handle"
  "BackWideFSM: state 15, refused posts 0, recoveries 0, commands dropped 0"
  "  events: 0:1 1:1 "
  # The front IMX414 the same way: booted when its module memory was read
  # at START, configured in mode 0, its link trained through its AUX
  # window, mode 0's frames (7094 lines of 3856 clocks at 820.8 MHz,
  # 33.3 ms) over the link into SIF 2.
  "command 0x116 status 0x0 (as expected)"
  "host: lend step 53: 4 buffers to pool id 68"
  "command 0x107 status 0x0 (as expected)"
  "[ISP] CMD = 0x100 [CISP_CMD_CH_START]"
  "host: TERMINAL [0] YO ES1 Sensor C"
  "Config FW Ver: 0.1.4, Cfg#: 0"
  "host: TERMINAL [0] HsOutputVoltage (indv) IMX414: 300 mV: reg: 0x0808"
  "host: TERMINAL [0] FrontRGB: sensW: 3392, sensH: 2324"
  "host: TERMINAL [0] CLPDPRidez::LinkTraining() with freq: 5400000000"
  "host: TERMINAL [0] LPDP full link training done. 77"
  "command 0x100 status 0x0 (as expected)"
  "host: wait step 56: 100000 us"
  "host: IMX414: frame 0, 7094 lines of 3856 clocks, 33326 us, over the link"
  "flow=0, ch=2 can't get output yuv buf, dropped frame=0"
  "host: BUF_T2H return: 1 descriptor(s), buffer"
  "host: IMX414: frame 1, 7094 lines of 3856 clocks, 33326 us, over the link"
  "[ISP] CMD = 0x101 [CISP_CMD_CH_STOP]"
  "[Flow]CH: 2 STOP done ..."
  "[Flow]CH: 2 Release all buffers done!"
  "command 0x101 status 0x0 (as expected)"
  "command 0x104 status 0x0 (as expected)"
  "command 0x234 status 0x0 (as expected)"
  "Invalid OIS bracketing mode  0x00000003"
  "command 0x234 status 0x1 (as expected)"
  "command 0xc01a status 0x0 (as expected)"
  "command 0x51b status 0x0 (as expected)"
  "LPDP tuning: 3 values past the 24-byte message"
  "command 0x51b status 0x1 (as expected)"
  "command 0x806 status 0x0 (as expected)"
  "command 0x807 status 0x0 (as expected)"
  "command 0x8104 status 0x0 (as expected)"
  "command 0x8105 status 0x0 (as expected)"
  "command 0x8104 status 0x1 (as expected)"
  "ch 0 BES = 0.500000x [512] AUX = 2.000000x [2048] YCC = 1.000000x [1024]"
  "command 0x3402 status 0x0 (as expected)"
  "[MSC] CH = 0x0 Get VIO output size: 16960"
  "command 0x3103 status 0x0 (as expected)"
  "unsupported downscale factor=0xc00,3!"
  "command 0x3107 status 0x0 (as expected)"
  "[MSC] CH = 0x0 set enable: 1"
  "command 0x3106 status 0x1 (as expected)"
  "[MSC] CH = 0x0 VIO set suspend: 1"
  "command 0x3108 status 0x0 (as expected)"
  "[MSC] CH = 0x0 PropertyWrite VIO set suspend: 1"
  "command 0x3105 status 0x0 (as expected)"
  # The requests' buffers come back when the host serves its ring: their
  # order against the answers is the rings'; the stop's answer holds that
  # every one is back.
  "command 0x12d status 0x0 (as expected)"
  "general process: session 0, 7 outputs in 700 bytes"
  "command 0x12d status 0x1 (as expected)"
  "general process: session 10, 1 outputs in 268 bytes"
  "MSC: pGenProcessOutputBuffer[1] == 0"
  "[MSC] CMD = 0x12d: 192 bytes, 196 needed"
  # the session's generic request: the vision agent forwards the lists,
  # then the outputs, each delivery the buffers as lent
  "(GENERIC_REQUEST of two outputs in the session)" "command 0x139 status 0x0 (as expected)"
  "BUF_T2H delivery, pin 5: 3 descriptor(s)" "BUF_T2H group: pool ids 32, 32, 32; sizes 4096, 4096, 4096"
  "BUF_T2H delivery, pin 5: 2 descriptor(s)" "BUF_T2H group: pool ids 33, 33; sizes 4096+4096, 4096"
  "command 0x130 status 0x0 (as expected)"
  "MSC: ch 0: the user agent is not running"
  "buffer 0x25004000 pool id 33 tag 0xb0, 2 block(s), length word 0x0, argument 0x30000000 (handed back)"
  "command 0x139 status 0x0 (as expected)"
  "[MSC] CMD = 0x139: 84 bytes, 88 needed"
  "command 0x139 status 0x1 (as expected)"
  "host: TERMINAL [0] table count = 5"
  "host: TERMINAL [0] write: table[0] base = 0x1e00cc"
  "host: TERMINAL [0] write: table[4] base = 0x1e0b9c"
  "host: TERMINAL [0] read: table[0] base = 0x1e00cc"
  "host: TERMINAL [0] read: table[4] base = 0x1e0b9c"
  "host: note: the retention check read back 666 table entries that differ from what it wrote before its power cycle: expected"
  "[MSC] CH = 0x0   Property Write [0x5001 = 0x1e]"
  "command 0x122 status 0x0 (as expected)"
  "[MSC] CH = 0x0   Property Write [0x5000 = 0x1]"
  "command 0x122 status 0x0 (as expected)"
  "ID 0x22 not supported!"
  "[MSC] CMD = 0x22: UNKNOWN COMMAND"
  "command 0x22 status 0x1 (as expected)"
  "command 0x2 status 0x2 (as expected)"
  "host: SHAREDMALLOC free"
  "command 0x1 status 0x0 (as expected)"
  "command 0x3 status 0x0 (as expected)"
  "[ISP] CMD = 0x21 [CISP_CMD_SUSPEND]"
  "command 0x21 status 0x0 (as expected)"
  "[MSC] Destroy Session"
  "host: suspend: the core sleeps, its 5 progress codes in order"
  "host: suspend: waking the core"
  "host: resume: the core is back, its 11 progress codes in order"
  "command 0x3 status 0x0 (as expected)"
  "host: requests done: every answer as expected"
  "host: debug> find RidezConfigDrv"
  "host: debug find: handle"
  "host: debug> find MSCSysConfiguratorSmb0"
  "host: debug find: handle"
  "host: debug> find MSCResourceMgr"
  "host: debug find: handle"
  "host: debug> find ISP"
  "host: debug find: handle"
  "host: debug> find RPCDaemon"
  "host: debug find: handle"
  "host: debug> find MSC"
  "host: debug find: handle"
  "host: debug> find MSCBPDummy"
  "host: debug find: handle"
  "host: debug> find ISPPoolMan"
  "host: debug find: handle"
  "host: debug| OBJECT: ISP"
  "host: debug|   Streams = 6"
  "host: debug|   Command log [Last issued first]:"
  "host: debug|     [00000141] ->        0x000003 [CISP_CMD_CONFIG_GET]"
  "host: debug|     [00000140] ->        0x000021 [CISP_CMD_SUSPEND]"
  "host: debug|     [00000139] ->        0x000003 [CISP_CMD_CONFIG_GET]"
  "host: debug|     [00000136] -> [CH 0] 0x000022 [UNKNOWN ID]"
  "host: debug|     [00000135] -> [CH 0] 0x000122 [CISP_CMD_CH_PROPERTY_WRITE]"
  "host: debug|     [00000133] -> [CH 0] 0x000139 [CISP_CMD_CH_GENERAL_PROCESS_GENERIC_REQUEST]"
  "host: debug|     [00000128] -> [CH 0] 0x000139 [CISP_CMD_CH_GENERAL_PROCESS_GENERIC_REQUEST]"
  "host: debug| OBJECT: MSCSysConfiguratorSmb0"
  "host: debug|   Base addr: 0x22c110000"
  "host: debug|   errDetected = 5"
  "host: debug> find ConnectivityTable"
  "host: debug find: handle"
  "host: debug| OBJECT: ConnectivityTable child of MSCSysConfigurator"
  "host: debug|    VC (0) BackWide    I2C(sensor  1 focus  1 strobeA -1 strobeB -1), MultiC  0, SIF  0, MIPI -1"
  "host: debug|    MultiC (#0): tot 2, Master -1 Master3A -1 ( 0, 2, )"  # synchronisation switched off again
  "host: debug|     cameraEnableBits:       5"
  "host: debug|     pmuType:                4"
  "host: debug> find MSCBPMeta00" "debug find: status 1"
  "host: debug> find MSCPipeReprocess00" "debug find: status 1"

  "host: debug> find IspEngServerRidez"
  "host: debug| OBJECT: IspEngServerRidez child of ROOT"
  "host: debug|   out = 0, avail = 80"
  "host: debug> find CIspEngineServerRidezPipeLoop"
  "host: debug| OBJECT: CIspEngineServerRidezPipeLoop child of IspEngServerRidez"
  "host: debug|   out = 0, avail = 160")
# The back channel, enabled with kinds 8 and 9 before the configuration
# query: one batch of the commands' trace records from that query on,
# one flush interval after the last (while the DEBUG tool runs).
expect_in_order("${out}"
  "command 0x1d status 0x0 (as expected)"
  "host: IO_T2H trace batch: "
  "records {8,9,0x3,")
# An ES1 rear part (revision 1): its own register lists (the patch list
# first), the ES1 setting version, and the same trained link and frames.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --imx405-rev 1 OUTPUT_VARIABLE es1 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR es1 MATCHES "WRONG" OR es1 MATCHES "not carried")
  message(FATAL_ERROR "the ES1 rear session failed (${rc}):\n${es1}")
endif()
expect_in_order("${es1}"
  "host: TERMINAL [0] IMX405:IsAttached ID: 0x0405 ch 0"
  "host: TERMINAL [0] IMX405 ES1 Sensor C"
  "Config FW Ver: 0.3.3, Cfg#: 0"
  "host: TERMINAL [0] LPDP full link training passed!: 0x0000  0x4D"
  "host: IMX405: frame 0, 3608 lines of 4712 clocks, 16667 us"
  "host: requests done: every answer as expected")
