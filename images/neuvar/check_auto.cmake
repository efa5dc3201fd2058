# Boots the neural-engine firmware with the host model of its driver and
# checks, in order, what the firmware must make true: the handshake with
# its progress codes, the start-up allocations, each "IO" request answered
# as the command asks (the host model checks every answer's length, status
# and bytes against the command's layout, and every "IO_T2H" message's
# length, unnamed bytes and key, and marks a wrong one), the print switch
# with its command lines, the build texts of the environment, the
# statistics size by the host's count only when flagged valid, the register effects of the PMU base and the data-stream id,
# the program load rewriting the TD headers, the malformed program refused
# with its "[VERIFICATION]" reason and left untouched, START's first trace
# record finding the flush timer unarmed, the trace group that
# follows START on "IO_T2H" and START's profile of the run begun at
# construction, the procedure call queued at once and run on
# the engine (its program events, queue 5's BARs and network id, the
# statistics buffer, the engine idle and off again), a second call whose
# process is ended right after it (the termination waits for it), the
# camera link (a package of one built-in program, the camera's endpoint,
# the camera's blocks remapped by handle, the description, the load and a
# call answered 4, 5 and 7 with the request's bytes and buffers, two users
# asking at once, the one asking for a program beyond the 16 refused, each
# answer with its own user, then the
# server's program information and property through the controller's
# properties 1 and 2, the blocks given back and line 104 acknowledged at
# the unset), the debug files with the program manager's dump flags on
# (the program dump of a load, the call and statistics dumps of a call,
# the engine's registers, kernel memory and L2 after a run-to-TD stop,
# reported as an abort, and the stop cleared after it: each file checked
# by the host byte for byte), and the trace buffer's first items.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../framework_test_channels/shared_region.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 200000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
# The host's allocator placed its shared region; every address the host
# names or checks lies at its offset in it.
shared_region("${out}")
shared_at(0x41000 call_in)
shared_at(0x32000 call_tds)
shared_at(0x5a000 to_neural)
shared_at(0x5d000 to_camera)
shared_at(0x2f8000 camera_in)  # past the stop dump's 2 MiB scratch, the region's unused end
shared_at(0x506c0 package_tds)
expect_in_order("${out}"
  "host: handshake progress: 1 2 3 4 5 6 7 8 9"
  "host: host ready"
  "tag 0x43434d44 'CCMD'"
  "tag 0x52504343 'RPCC'"
  "tag 0x4d495343 'MISC'"
  "tag 0x54425546 'TBUF'"
  "tag 0x44505444 'DPTD'"
  "host: TERMINAL [0] Initial Heap: Total size:"
  "host: CONFIG_GET: time base 24000000 Hz, 3 channels"
  "host: CONFIG_GET answered: 16 bytes, status 0"
  "host: TERMINAL [0] [VEKT] CMD = 0x04 [CTREV_CMD_PRINT_ENABLE] 5"
  "host: PRINT_ENABLE (on) answered: 12 bytes, status 0"
  "host: TERMINAL [0] [VEKT] CMD = 0x04 [CTREV_CMD_PRINT_ENABLE] 0"
  "host: PRINT_ENABLE (off) answered: 12 bytes, status 0"
  "host: PING answered: 512 bytes, status 0"
  "host: an id outside the table answered: 512 bytes, status 0"
  "host: BUILDINFO: environment \"stirn\", byte 39 0, linked \""
  "\", release \"ziv-build 1.0\", tools \"gnu\" \""
  "host: BUILDINFO answered: 168 bytes, status 0"
  "host: PLATFORM_INFO answered: 48 bytes, status 0"
  "host: RESOURCE_INFO_GET answered: 512 bytes, status 0"
  "host: MCACHE_SIZE_GET answered: 512 bytes, status 0"
  "host: interface version: firmware major 3, flags 0x101"
  "host: TRACE_ENABLE answered: 12 bytes, status 0"
  "host: TERMINAL [0] WRN: ruzTimerStop() called without start from VEKT"
  "host: START answered: 512 bytes, status 0"
  ": CTREV_CMD_START @"
  ": START PROCESSED @"
  "host: PMU domains: "
  "; DPE 0x10"
  "host: SET_TREV_PMU_BASE answered: 512 bytes, status 0"
  "host: DSID registers: 0x5 0x5 0x5 0x1400"
  "host: LOAD_PROGRAM: program id 0; TD events 0x400 0x422, end of network 0 1"
  "host: LOAD_PROGRAM (two TDs) answered: 512 bytes, status 0"
  "[VERIFICATION]"
  "TD[1] (headerTID:TdPropTID:index)=(5:1:1)"
  "host: TERMINAL [0] program Id is invalid, load_program failed"
  "host: LOAD_PROGRAM: program id 0xffffffff; TD events untouched 0x0"
  "host: LOAD_PROGRAM (malformed) answered: 512 bytes, status 1"
  "'PROC'"
  "host: CREATE_PROCESS: process id 0"
  "host: STATS_BUFFER_SIZE_GET: 292 bytes"
  "host: STATS_BUFFER_SIZE_GET (10 debug events, valid) answered: 512 bytes, status 0"
  "host: STATS_BUFFER_SIZE_GET (10 debug events, not valid) answered: 512 bytes, status 0"
  "host: PROCEDURE_CALL answered: 512 bytes, status 0"
  "host: IO_T2H program event: uuid 0x5eed0000ca11 program 0 process 0 procedure 0 \"start\""
  "host: IO_T2H program event: uuid 0x5eed0000ca11 program 0 process 0 procedure 0 \"done\""
  "host: call: queue 5 BARs ${call_in} ${call_tds}, network id "
  "host: call: statistics 0x101 program 0 process 0 procedure 0 uuid 0x5eed0000ca11 priority 2, descriptors 1 at 40 size 252, debug-event room 12, "
  "host: call: domains on while it ran 1; engine idle 1, PMU domains: 0x300 0x300 0x300 0x300 0x300"
  "host: call checked"
  "host: DSID_SET (after a load) answered: 512 bytes, status 1"
  "host: RESET answered: 512 bytes, status 2"
  "host: CONFIG_GET (short) answered: 512 bytes, status 1"
  "host: UNLOAD_PROGRAM (live process) answered: 512 bytes, status 1"
  "host: PROCEDURE_CALL (then its process ends) answered: 512 bytes, status 0"
  "host: TERMINATE_PROCESS: head-TD copies freed 1"
  "host: TERMINATE_PROCESS answered: 512 bytes, status 0"
  "host: UNLOAD_PROGRAM answered: 512 bytes, status 0"
  "host: UNLOAD_PROGRAM (none) answered: 512 bytes, status 0"
  "host: CH_PROPERTY_WRITE 0x10A3 (program and call dumps on) answered: 512 bytes, status 0"
  "host: CH_PROPERTY_WRITE 0x10A7 (statistics dumps on) answered: 512 bytes, status 0"
  "host: IO_T2H file write \"./program/program.bin\": 448 bytes"
  "host: IO_T2H file write \"./program/procProp.bin\": 64 bytes"
  "host: program dump: 10 files, expected 10"
  "host: LOAD_PROGRAM (dumped) answered: 512 bytes, status 0"
  "host: PROCEDURE_CALL (dumped) answered: 512 bytes, status 0"
  "host: IO_T2H file write \"./program/procedure_0/cmdprocedurecall.bin\": 3168 bytes"
  "host: IO_T2H file write \"./program/statsbuf0-0-0.bin\": 292 bytes"
  "host: call dumps: 4 files, expected 4"
  "host: call ended \"done\""
  "host: PROCEDURE_CALL (stops at TD 0) answered: 512 bytes, status 0"
  "host: IO_T2H file write \"./td_0/vekt_reg_0-0-0.bin\": 155776 bytes"
  "host: IO_T2H file write \"./td_0/kmem_0-0-0_15.bin\": 65536 bytes"
  "host: IO_T2H file write \"./td_0/l2_0-0-0.bin\": 2097152 bytes"
  "host: IO_T2H program event: uuid 0x5eed0000d001 program 0 process 0 procedure 0 \"aborted\""
  "host: stop dumps: 21 files, expected 21"
  "host: call ended \"aborted\""
  "host: PROCEDURE_CALL (after the stop) answered: 512 bytes, status 0"
  "host: IO_T2H program event: uuid 0x5eed0000d002 program 0 process 0 procedure 0 \"done\""
  "host: TERMINATE_PROCESS (dumped program) answered: 512 bytes, status 0"
  "host: UNLOAD_PROGRAM (dumped program) answered: 512 bytes, status 0"
  "host: LOAD_PROGRAM (dummy answer) answered: 512 bytes, status 2"
  "host: LOAD_VFPP (dummy answers) answered: 512 bytes, status 1"
  "Warning: VEKT program interface minor version mismatch between driver (0x1) and firmware (0x0)"
  "host: PROGRAM_INTERFACE_VERSION_CHECK (3.1) answered: 512 bytes, status 0"
  "host: PROGRAM_INTERFACE_VERSION_CHECK (2.0) answered: 512 bytes, status 1"
  "host: STATS_BUFFER_SIZE_GET (20 bytes) answered: 512 bytes, status 1"
  "host: POWER_DEVICE_ON answered: 12 bytes, status 0"
  "host: CH_PROPERTY_READ answered: 512 bytes, status 0"
  "host: LOAD_VFPP answered: 512 bytes, status 0"
  "host: ring ${to_neural}: 8192 data bytes, version 0x7"
  "host: ring ${to_camera}: 8192 data bytes, version 0x7"
  "host: IPC_ENDPOINT_SET2 answered: 512 bytes, status 0"
  "host: SHAREDMALLOC remap of handle "
  "host: camera: remap of handle "
  "host: camera: user 0xc0ffee: answer 4 to SAP 0, 48 bytes, status 0, buffers {"
  "host: camera: description: 2 buffers, indexes 10 11, sizes 0x100 0x100, version 1"
  "host: camera: user 0xc0ffee: answer 5 to SAP 0, 48 bytes, status 0, buffers {"
  "host: camera: loaded: program 0 process 0"
  "host: camera: user 0xc0ffee: answer 7 to SAP 0, 64 bytes, status 0, buffers {"
  "host: camera: the call's list on queue 7: 2 TDs, BARs ${camera_in} ${package_tds}"
  "VektServer: sub-packet cmd 0 refused: builtinProgramId < maxProgramServerSupported"
  "host: camera: user 0xbad0002: answer 4 to SAP 0, 48 bytes, status 1, buffers {"
  "host: camera: user 0x600d0003: answer 4 to SAP 0, 48 bytes, status 0, buffers {"
  "host: camera: exchange checked"
  "host: TERMINAL [0] net:          q614_fd, compiler 0x20"
  "host: CH_PROPERTY_WRITE 1 answered: 512 bytes, status 0"
  "host: TERMINAL [0] CVektServer Property Operation(W): id 2"
  "host: CH_PROPERTY_WRITE 2 answered: 512 bytes, status 0"
  "host: camera link down: 3 of 3 remapped blocks given back; line 104 rung "
  "all with 0x100 1, pending 0"
  "host: IPC_ENDPOINT_UNSET2 answered: 512 bytes, status 0"
  "host: UNLOAD_VFPP answered: 512 bytes, status 0"
  "host: STOP answered: 512 bytes, status 0"
  "host: trace buffer item 0: flags 0x80000001 level 0 \"VEKT Trace Buffer starts:\""
  "host: trace buffer item 1: flags 0x80000002 level 0 \"TraceBuffer:     0x"
  "host: call of the ended process: events "
  "host: scenario done: every answer as expected")
# Every trace record restarts the flush timer (10 ms), and the scenario's
# records lie closer than that but around the dump of the run-to-TD stop,
# which takes longer: START's (class 0 codes 1 and 2), the program
# commands' (class 1: two loads, a process created, two calls received and
# queued, an unload refused, a process ended, an unload, an unload of no
# program, the dumped program's load, process and first two calls) leave
# in one group 10 ms after the stopped call's; the call after the stop,
# the dumped program's end and the camera link's (package loaded,
# endpoint set, endpoint unset, package unloaded: codes 14 and 15, 10 and
# 11, 12 and 13, 14 and 15) in a second. Their keys follow the program
# events outstanding at the time, which the engine's timing decides, so
# the check leaves them open.
expect_in_order("${out}" "host: PROCEDURE_CALL (stops at TD 0)"
  ": 27 records {0,1} {0,2} {1,0} {1,1} {1,0} {1,1} {1,4} {1,5} {1,8} {1,9} {1,2} {1,8} {1,9} {1,6} {1,7} {1,2} {1,3} {1,2} {1,3} {1,0} {1,1} {1,4} {1,5} {1,8} {1,9} {1,8} {1,9}\n"
  "host: scenario done"
  ": 14 records {1,8} {1,9} {1,6} {1,7} {1,2} {1,3} {1,14} {1,15} {1,10} {1,11} {1,12} {1,13} {1,14} {1,15}\n")
