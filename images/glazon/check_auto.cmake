# Boots the display image with its host driver model and checks its
# start-up: the records the host patches, the kernel's handshake with the
# display build's endpoint map (0-4, 32-42, 44, 45, 55), the banner, the
# start-up notes (the framework log argument turned them on): the
# workloops "ziv_background", "Terminator" and "main" exist and the start-up
# tree hangs under the root in table order, registered; then the ktr ring
# the host reads has 4001 slots; after the host's power-down and restart
# the firmware says hello again and the ktr ring is live again.
# The shared-memory endpoints: every one holds the host's handshake, the
# system and test interfaces publish with their names and ids, and each
# of the host's commands gets the answer the host model states (its
# "glazon: check:" lines); "qumbreg" decodes into the live tree, the
# dump and a named service's property land in the syslog, the test service echoes, connects a second
# service and closes before it terminates, and endpoint 33 restarts and
# holds a new handshake after a shutdown. Each endpoint registers its
# receive ring (138) at the buffer's start and its transmit ring (139)
# after it. Serialized values as deep as the firmware takes go in and come
# back whole; one deeper, a 600-deep chain and a cycle are refused. Nothing stops the firmware; the
# only lines at error level are the two refusals the host provokes. The
# host link holds its init handshake (the firmware's frame alignment is
# the patched 'McRA', 4 KiB), answers the host's "A001", starts for the
# host ("D597", "D107"-"D111", "D100", "D116" in that order), serves the
# host's framebuffer client from framebuffer 0 (ids 1-3; a 640x400 test
# pattern in host DRAM is shown by the scan-out at a frame end and
# completed with "D589", refusals with their categories), answers the
# display pipe's entries "A000"-"A044" and its data blocks (the panel's
# registers refused: no diagnostics handler runs), the pipe's own calls
# "A100"-"A132" (each reply's length and fields), the power manager's
# "A501" and quiesces on "A500". The boot loader's driver
# on endpoint 35 sends each request type, malformed ones (short, stating
# more than they carry, types past 23, resource counts past the payload)
# and worst-case valid ones: hot plug and the mode lists, settings,
# properties by id and name, blocks, a 'KQWT' container in host DRAM, then
# (after the framebuffer client) a surface the scan-out shows at a frame
# end and a swap built layer by layer; the host sets and reads back
# runtime properties ("A200"-"A206", "A469", "A352"); the brightness
# requests reach the LP8549's level registers, each level its low byte at
# 0x00 then its high byte at 0x01 and no other register (the backlight's switch-on
# lengthens the run to about 92 ms), and a host swap in normal mode has its
# layer told presented ("D581") before its "D589" (some 155 ms in all),
# the pipe having told its service "NormalModeActive" true ("D420");
# before that swap the host publishes the panel's response curves
# ("gamma-calibration-lut") on the platform expert, and after it the PRC
# block's polarity tables hold them;
# with "OmkvEnableLogs" switched on then, the microcontroller's log line is shown;
# the frame-information trace the host switched on (its ring in the
# loader's extra heap, 'RHB1'/'RHS1') uploads those frames when switched off. The built-in tree (display target "DispTargetK45", role 0, chip
# revision 0x10) comes up whole: every node once under its provider, the
# K45 blob decoded to its panel's values, and the SMC service learnt its
# window from the SMC model on the second mailbox pair.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glazon exited with ${rc}:\n${out}")
endif()
# The refusals the host provokes on purpose are the only error lines: a
# short command, values nested 33 and 600 deep, a reference to a
# collection not yet complete (each with its check-failure line), and a
# command for an unknown interface.
foreach(expected_error "L3 QumbEndpointAdapter:[0-9]+ \\[Qumb\\]handleSubPacketV3: command seq:[0-9a-f]+ shorter than its header \\(2\\)"
                       "L3 QumbSerialize:[0-9]+ \\[Qumb\\]Invalid nesting:33 \\(limit 32\\)"
                       "L3 QumbSerialize:[0-9]+ \\[Qumb\\]Invalid object ref:0x0 to a collection not yet complete"
                       "L3 QumbSerialize:[0-9]+ \\[Qumb\\]AssertMacros:  error: 0"
                       "L3 QumbEndpointAdapter:[0-9]+ \\[Qumb\\]handleMessage: no wrapper for packet with interface_id:0x7")
  string(REGEX MATCH "${expected_error}" seen "${out}")
  if(NOT seen)
    message(FATAL_ERROR "missing the error line \"${expected_error}\":\n${out}")
  endif()
  string(REGEX REPLACE "${expected_error}" "" out_checked "${out}")
  set(out "${out_checked}")
endforeach()
# Each endpoint answers the host's ready and asks for its 32 KiB buffer.
foreach(n 32 33 34 35 36 37 38 39 40 41 42 44 45)
  foreach(line "fw -> host  ${n} 0x00a0000000000008  iopk: ready acknowledged 8"
               "fw -> host  ${n} 0x008900000200cafe  iopk: buffer request, 32768 bytes at +0")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "missing \"${line}\":\n${out}")
    endif()
  endforeach()
endforeach()
# The endpoints come up side by side: their publishes may come before the
# last one has started.
# Report 0xd2: the "CRVN,phandle" of the service named "test-service", 9.
string(REGEX MATCH "L1 QumbSerialize:[0-9]+ \\[Qumb\\]9\n" logged "${out}")
if(NOT logged)
  message(FATAL_ERROR "the property log of test-service's phandle is missing:\n${out}")
endif()
string(FIND "${out}" "glazon: endpoint 45 publishes 'allocator-ep' as interface 0 {\"name\"=\"qumb-remote-allocator\"}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the remote allocator's interface did not publish its properties:\n${out}")
endif()
string(FIND "${out}" "glazon: check: every shared-memory endpoint held the handshake (32-42, 44, 45): ok" at)
if(at EQUAL -1)
  message(FATAL_ERROR "not every endpoint held the handshake:\n${out}")
endif()
# The timing microcontroller's log line, posted once the host switched
# "OmkvEnableLogs" on at run time, is shown.
string(FIND "${out}" "omkv firmware: the host switched the logs on" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the timing microcontroller's log was not shown after \"OmkvEnableLogs\" went on:\n${out}")
endif()
# The panel's pixel clock is set on the display node's clock: no clock
# lookup or clock call fails.
foreach(bad "# halt" "no answer in time" "refused (no such record" " L3 " "FAILED" "cannot control clocks"
        "pixel clock platform function failed")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${bad}\":\n${out}")
  endif()
endforeach()
set(expected
  "# patch dspT = \"DispTargetK45\""
  "# patch role = 0"
  "# patch SOCR = 16"
  "# patch RHB1 = 251658240"
  "# patch RHS1 = 3145728"
  "# patch bArg = \"glazon-qumb-log=0x804a lyx_ktr_mask=1 lyxdsb=1\""
  "# patch BtIn = 030000000000000000000000000000000100000001"
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map block 0 0x0000001f"
  "management: endpoint map block 1 0x008037ff last"
  "L1 main:"
  "Lyx Firmware (firmware version: glazon-1.0 Nuvex version:Nuvex-"
  "L6 QumbSystem:"
  "[Qumb]QumbSystem init"
  "[Qumb]threads: \"ziv_background\" \"ziv_ep_work\" \"Terminator\" \"main\""
  "[Qumb]+-o QumbRootService:0x"
  "'QumbRootService' <state:0x20"
  "[Qumb]  +-o LyxExpertZ5540:0x"
  "'lyxexpert-service' <state:0x20"
  "[Qumb]    +-o LyxRoleManagerBase:0x"
  "[Qumb]        +-o QumbSMCService:0x"
  "[Qumb]    +-o QumbSystemService:0x"
  "[Qumb]    +-o LyxTestService:0x"
  "[Qumb]    +-o PMGRServiceZ5540:0x"
  "[Qumb]  +-o QumbDTService:0x"
  "'endpoints' <state:0x20"
  "[Qumb]    +-o QumbMBIRoute:0x"
  "'ap-route' <state:0x20"
  "fw -> host  32 0x008a00000100cafe  iopk: firmware's receive queue 16384 bytes at +0"
  "fw -> host  32 0x008b01000100cafe  iopk: firmware's transmit queue 16384 bytes at +16384"
  "glazon: endpoint 32 publishes 'system' as interface 0"
  "glazon: endpoint 33 publishes 'test-service' as interface 0"
  "glazon: check: get property \"name\" answers \"system\" with its NUL: ok"
  "glazon: check: a 64-character key is refused with 0xe00002c2: ok"
  "glazon: check: a missing property answers 0xe00002c7: ok"
  "glazon: check: set property without value bytes is refused with 0xe00002c2: ok"
  "glazon: check: set property \"host-note\" succeeds: ok"
  "glazon: check: get property \"host-note\" reads the bytes back: ok"
  "glazon: check: get numbered property with 5 bytes is refused with 0xe00002c2: ok"
  "glazon: check: set numbered property with 4 bytes is refused with 0xe00002c2: ok"
  "glazon: check: a command shorter than its header is refused with 0xe00002c2: ok"
  "glazon: check: a generic command the system client does not serve answers 0xe00002c7: ok"
  "glazon: check: \"QumbDiagnostics\" serialized lists the class records: ok"
  "glazon: check: the log mask set through the serialized set-property command: ok"
  "glazon: check: a value nested 32 deep is taken: ok"
  "glazon: check: and read back serialized, byte for byte: ok"
  "glazon: check: a value nested 33 deep is refused with 0xe00002c2: ok"
  "glazon: check: a chain 600 deep is refused with 0xe00002c2: ok"
  "glazon: check: the 16-byte cycle d3000000 82000001 82000001 8c000000 is refused with 0xe00002c2: ok"
  "glazon: check: an unknown interface is answered 0xe00002c0: ok"
  "glazon: qumbreg: QumbRootService 'QumbRootService'"
  "glazon: qumbreg:       QumbMailboxRemoteSharedMemoryEndpoint 'system-ep'"
  "glazon: qumbreg:         QumbMailboxSharedMemoryEndpointInterface"
  "glazon: check: the built-in tree: every node attached once under its provider: ok"
  "glazon: check: every service's description is whole (id, state, retain, clients by id): ok"
  "glazon: check: \"DispTargetK45\" decodes to its panel's timing (\"DispTargetK46\" the same blob): ok"
  "glazon: check: the SMC service asked the SMC for its shared window on its own mailbox pair: ok"
  "glazon: check: \"qumbreg\" into a host buffer decodes into the live tree: ok"
  "L1 QumbSerialize:"
  "[Qumb]+-o QumbRootService:0x"
  "glazon: check: echo returns the payload unchanged: ok"
  "glazon: check: the test service's no-op: ok"
  "glazon: endpoint 33 publishes 'test2' as interface 1"
  "glazon: check: a dynamic test service connects its own client on test-ep: ok"
  "glazon: endpoint 33 interface 0 terminated"
  "glazon: check: close-and-remove answers before the interface terminates: ok"
  "host -> fw  33 0x00a4000000000000  iopk: stop the transmit queue"
  "fw -> host  33 0x0087000000000000  iopk: transmit queue stopped"
  "glazon: check: a stopped transmit queue restarts without a new ready: ok"
  "fw -> host  33 0x00c1000000000000  iopk: shut down acknowledged"
  "host -> fw  33 0x0080000000000008  iopk: ready 8"
  "glazon: check: after a shutdown the endpoint holds a new handshake and publishes again: ok"
  "# host: the core is powered down; restarting it"
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: local power acknowledgement 0x20"
  "# scenario complete at ")
expect_in_order("${out}" ${expected})
# The ktr ring is attached once the host's services are up, beside the tree.
expect_in_order("${out}"
  "host -> fw   3 0x0010000000000000  ktr: attach"
  "ktr: geometry 4001 slots, time type 1"
  "glazon: check: ktr ring of 4001 slots, time type 1: ok"
  "host -> fw   3 0x0020000000000001  ktr: enable"
  "fw -> host   3 0x0050000000000000  ktr: records available"
  "# host: the core is powered down; restarting it")
# After its calls the host reads the display's trace ring (its class
# only) and asks for the statistics: the 13 values' group and both
# histograms.
expect_in_order("${out}"
  "glazon: ktr: swap 1 begun, programmed: 16 blocks traced begin 0x318001d5 and end 0x318001d6"
  "glazon: check: ktr: the ring holds only the display's class: ok"
  "glazon: check: ktr: each programmed swap's blocks begin and end with its id, one after another: ok"
  "glazon: smc: "
  " us 00100h <- 09"
  "glazon: lp8549: "
  "glazon: service: D404 GLBS IdleState = 5"
  "ioreporting: update request"
  "ioreport: group 0x000000474c420000 kind 3 \"GLB stats\" \"values\""
  "ioreport: group 0x00474c4253574150 kind 3 \"swap\" \"subframes\""
  "# host: the core is powered down; restarting it")
# The panel's power-up order in the models' logs: its logic supply (SMC
# key 'gP0a' on), then its link (the first DPCD write), then the
# backlight's enable ('gP12' on), then the LP8549's first level.
set(times "")
foreach(pattern "glazon: smc: ([0-9]+) us key 'gP0a' = 01" "glazon: dpcd: ([0-9]+) us "
                "glazon: smc: ([0-9]+) us key 'gP12' = 01" "glazon: lp8549: ([0-9]+) us register 0x00")
  string(REGEX MATCH "${pattern}" found "${out}")
  if(NOT found)
    message(FATAL_ERROR "no \"${pattern}\" in the models' logs:\n${out}")
  endif()
  list(APPEND times ${CMAKE_MATCH_1})
endforeach()
list(GET times 0 supply)
list(GET times 1 link)
list(GET times 2 enable)
list(GET times 3 level)
if(NOT (supply LESS link AND link LESS enable AND enable LESS level))
  message(FATAL_ERROR "the panel came up out of order: supply ${supply} us, link ${link} us, "
                      "backlight enable ${enable} us, first level ${level} us")
endif()
# The scan-out histogram counts the frames that showed a swap: some bucket
# of its 11 is not 0 (the platform pipe reports its frames).
string(REGEX MATCH "\"scanout\" \"subframes\"[^\n]*\n(([^\n]*ioreport:   \\[[0-9]+\\][^\n]*\n)+)" scanout "${out}")
string(REGEX MATCHALL "\\] +[1-9][0-9]*\n" counted "${CMAKE_MATCH_1}")
if(NOT counted)
  message(FATAL_ERROR "the scan-out histogram counts nothing:\n${scanout}")
endif()
# The pipe's calls on the host's second stream, beside the first one's.
expect_in_order("${out}"
  "glazon: check: pipe rpc: \"A103\" writes nothing of the absent second word: ok"
  "glazon: check: pipe rpc: \"A103\" answers the pair restored: ok"
  "glazon: check: pipe rpc: \"A120\" of type 38 answers the brightness report (version 1, zeros after its 48 bytes): ok"
  "glazon: check: link: \"A501\" answers the pipe's 0: ok")
# The host link comes up beside the tree: its own order.
expect_in_order("${out}"
  "fw -> host  55 0x00000000004c0100  link: init request 0x4c"
  "link: init acknowledged 0x"
  "fw -> host  55 0x0000000010000101  link: init ready, alignment 0x1000"
  "glazon: check: link: init with the region's header words, firmware alignment 0x1000: ok"
  "glazon: check: link: host call \"A001\" answers its byte 1: ok"
  "glazon: check: framebuffer: \"A401\" starts the driver for the host: ok"
  "glazon: check: framebuffer: the start for the host sends \"D597\", asks \"D107\"-\"D111\", then \"D100\" and \"D116\": ok"
  "glazon: check: framebuffer: \"A406\" answers start generation 1: ok"
  "glazon: check: framebuffer: \"A407\" gives swap id 1: ok"
  "glazon: check: framebuffer: \"A407\" gives swap id 2: ok"
  "glazon: check: framebuffer: \"A407\" gives swap id 3: ok"
  "glazon: check: framebuffer: a 640x400 \"BGRA\" swap at (100, 200) is taken, category 0: ok"
  "glazon: framebuffer: A408 swap 1 dropped 0 category 0"
  "glazon: check: framebuffer: \"A408\" with layer 1 lacking its surface answers category 4: ok"
  "glazon: check: framebuffer: \"A409\" on layer 3 answers category 4: ok"
  "glazon: check: framebuffer: \"A409\" for an unknown id answers category 1: ok"
  "glazon: check: framebuffer: swap 1 is shown at a frame end and completed with \"D589\" shown 1: ok"
  "glazon: check: framebuffer: the shown frame is the pattern at (100, 200) on the black background, through the colour manager's curves: ok"
  "glazon: check: framebuffer: \"A479\" counts the completed swap: ok"
  "glazon: check: framebuffer: \"A428\" cancels the pending swap 3: ok"
  "glazon: check: framebuffer: \"A466\" on the cancelled swap returns at once: ok"
  "glazon: check: framebuffer: \"A431\" finds the shown surface 5 in use: ok"
  "glazon: check: framebuffer: \"A467\" publishes \"GLBDisplayRefresh\", 1/60 s to 1/24 s: ok"
  "glazon: check: framebuffer: \"A463\" has the debug dictionary read from the buffer \"D583\" names: ok"
  "glazon: check: framebuffer: its last swaps hold the timings' start, intent 23 in state 11: ok"
  "glazon: check: pipe blocks: the CA record reads back what was written: ok"
  "glazon: check: pipe blocks: a bcon read of two registers answers category 1: ok"
  "glazon: check: pipe blocks: type 61 with an empty record answers category 4 or 2: ok"
  "glazon: check: pipe rpc: \"A116\" answers 0: ok"
  "glazon: check: pipe rpc: \"A115\" answers 0 once \"A114\" cleared AOTEnable: ok"
  "glazon: check: pipe rpc: \"A100\" with its output absent writes none of the 3084 bytes: ok"
  "glazon: check: pipe rpc: \"A102\" for selector 3 answers category 2: ok"
  "glazon: check: pipe rpc: \"A122\" reads location 10's identity back: ok"
  "glazon: check: link: \"A501\" answers the pipe's 0: ok"
  "glazon: check: link: \"A500\" quiesces the link: ok"
  "# host: the core is powered down; restarting it")
# The video interface's plug sets half the panel's pixel clock.
string(FIND "${out}" "_pmgrConfigVideoClock newFreq= 133315000" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the panel's pixel clock was not set:\n${out}")
endif()
# The internal panel comes up (the panel's HPD follows its logic supply
# by 90 ms): hot plug on the eDP port matches the agile display, its AV
# service publishes the video interface and only then does the boot
# loader's driver ask about the display; at the end the panel is trained
# on the board's link and shows the pipe's frames: each one it kept is the
# dump's frame of the same count, the last one pixel for pixel; the eDP row
# the host selected moved the link (PLL, M_VID, the wrap's deferred update).
expect_in_order("${out}"
  "glazon: check: panel: hot plug on the internal port matches the agile display (the service on endpoint 40): ok"
  "glazon: endpoint 41 publishes 'lyxav-interface' as interface 0"
  "glazon: check: panel: the AV service publishes its video interface on endpoint 41 (\"lyxav-interface\"): ok"
  "glazon: check: boot loader: a hot-plug query in a 4096-byte payload stating 16 bytes answers its 20 bytes: ok"
  "glazon: check: backlight: the brightness reaches the LP8549's level registers: ok"
  "glazon: check: backlight: every level is written low byte (0x00), then high byte (0x01), and nothing else: ok"
  "glazon: check: panel: the link is trained with the board's \"dp-link-data\": 4 lanes at code 9, enhanced framing: ok"
  "glazon: check: panel: its stream is on and it shows the pipe's frames: ok"
  "glazon: check: panel: each frame it showed is the one the dump wrote for it: ok"
  "glazon: check: panel: it shows the dump's last frame, pixel for pixel: ok"
  "glazon: check: panel: the selected eDP row moved its link in place: PLL, M_VID and the wrap's deferred update: ok"
  "glazon: check: panel: no fault: its supplies came in order, its stream was one it takes: ok"
  "# host: the core is powered down; restarting it")
# Once the panel is up the host drives the external port of unit 0 on
# endpoint 42: it connects the core, asks for the display and plugs the
# external sink; the firmware trains the sink's link through the host's
# PHY commands; the host checks the link, then unplugs the sink and the
# sink's device and services go.
expect_in_order("${out}"
  "glazon: check: SAC: the panel's eDP row selected answers 0: ok"
  "glazon: check: external port: ConnectTo a Kvt port is answered 0: ok"
  "glazon: remote port 0: command 0 answered 0x0"
  "glazon: check: external port: DisplayRequest is answered 0: ok"
  "glazon: endpoint 39 publishes 'LyxDPDevice' as interface 1"
  "glazon: check: external port: the plug is signalled and answered 0: ok"
  "glazon: remote port 0: command 9 answered 0x0"
  "glazon: remote port 0: command 3 answered 0x0"
  "glazon: check: external port: the host's PHY brought the external sink up: its lanes locked at the PHY's rate and width: ok"
  "glazon: endpoint 39 interface 1 terminated"
  "glazon: check: external port: the unplug is signalled and answered 0: ok"
  "glazon: check: external port: DisplayRelease is answered 0: ok")
# The agile display's publication reaches the adaptive-clocking controller,
# which sends the panel's tables after the host's boot-complete: the CDI
# table of the board's five rows, then the eDP table of the panel's one,
# whose aggressor is the board link's clock; the host selects that row
# once the panel's interface is there, and the link moves to it in place.
expect_in_order("${out}"
  "glazon: check: SAC: the host's boot-complete answers 0: ok"
  "glazon: check: panel: hot plug on the internal port matches the agile display (the service on endpoint 40): ok"
  "glazon: check: SAC: the firmware's aggressor table: ok"
  "glazon: SAC: CDI table of 5 rows answered"
  "glazon: check: SAC: the firmware's aggressor table: ok"
  "glazon: check: SAC: the eDP row is the board link's clock (243 MHz, 1.5 MHz wide): ok"
  "glazon: SAC: eDP table of 1 rows answered"
  "glazon: check: SAC: the panel's eDP row selected answers 0: ok"
  "# host: the core is powered down; restarting it")
# The boot loader's requests on endpoint 35 and, once the framebuffer client
# is done, its swaps, then the host's property calls, in their own order.
expect_in_order("${out}"
  "glazon: check: boot loader: a hot-plug query in a 4096-byte payload stating 16 bytes answers its 20 bytes: ok"
  "glazon: check: boot loader: a property read stating size 0 answers its 24 bytes: ok"
  "glazon: check: boot loader: hot plug: the built-in panel is connected with one timing and one colour mode: ok"
  "glazon: check: boot loader: the timing-mode list holds n = 1 in 36 bytes: 2560x1600 at 60 Hz: ok"
  "glazon: check: boot loader: the colour-mode list holds n = 1 in 36 bytes: {1, 1, 1, 1, 32}: ok"
  "glazon: check: boot loader: a mode set to the listed modes is answered 0: ok"
  "glazon: check: boot loader: a mode set to a timing not listed (1920x1080) is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a mode set to a colour mode not listed (30 bits) is answered 0xe00002bc: ok"
  "glazon: check: boot loader: power on while the panel is on is answered 0: ok"
  "glazon: check: boot loader: brightness 100.1 nits is answered 0: ok"
  "glazon: check: boot loader: and the brightness level reads 6560153, truncated: ok"
  "glazon: check: boot loader: brightness configuration version 1 is answered 0: ok"
  "glazon: check: boot loader: and the brightness level reads its value: ok"
  "glazon: check: boot loader: brightness configuration version 2 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: parameter 1 with one value is answered 0: ok"
  "glazon: check: boot loader: and the brightness level reads 500 nits: ok"
  "glazon: check: boot loader: a parameter with 17 values is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a diagnostics register read answers its byte in 9 bytes, or 0xe00002bc without a handler: ok"
  "glazon: check: boot loader: an identity matrix for location 10 is answered 0 without reply data: ok"
  "glazon: check: boot loader: a diagnostics operation above 3 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: property 78 (OmkvDefaultGrayValue) set to 300 by id is answered 0: ok"
  "glazon: check: boot loader: and read by id: id 78, value 255 in 24 bytes: ok"
  "glazon: check: boot loader: property 76 (NormalModeEnable) set by id is answered 0 (the timing microcontroller starts): ok"
  "glazon: check: boot loader: and reads 1: ok"
  "glazon: check: boot loader: property 146 set by id is answered 0xe00002bc: ok"
  "glazon: check: boot loader: property 146 read by id: id 146, value 0: ok"
  "glazon: check: boot loader: property 0xffffffff read by id: the id, value 0: ok"
  "glazon: check: boot loader: \"OmkvDefaultGrayValue\" set to 100 by name is answered 0: ok"
  "glazon: check: boot loader: and read by name: the name at 12, value 100 at 76 in 84 bytes: ok"
  "glazon: check: boot loader: an unknown name is answered 0xe00002bc: ok"
  "glazon: check: boot loader: the name \"RuntimeProperty::COUNT\" is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a 64-byte name without its NUL is answered 0xe00002bc: ok"
  "glazon: check: boot loader: block 38 written is answered 0xe00002bc: ok"
  "glazon: check: boot loader: block 38 read into a host buffer is answered 0xe00002bc: ok"
  "glazon: check: boot loader: block 38 read with 4096 data bytes is refused within the reply: ok"
  "glazon: check: boot loader: a block written with a data size beyond the payload is refused: ok"
  "parser_info: set PSFA data succeeded"
  "parser_error: unknown block name HOST"
  "parser_error: failed to process block HOST"
  "parser_info: all done"
  "glazon: check: boot loader: a 'KQWT' container in host DRAM (resource 7) is answered 0: ok"
  "GLB: KQWT already set!"
  "glazon: check: boot loader: a second container is answered 0 (the pipe keeps the first): ok"
  "glazon: check: boot loader: a TZ range (resource 3) outside every protected region and a resource 12 are answered 0: ok"
  "save_resource: Could not map KQWT"
  "save_resource: Could not map PIODMA"
  "glazon: check: boot loader: a container whose range wraps 64 bits and a PIODMA range past DRAM are answered 0: ok"
  "glazon: check: boot loader: 3 resources stated in a 70-byte payload are answered 0xe00002c2: ok"
  "glazon: check: boot loader: a resource count whose size wraps 32 bits is answered 0xe00002c2: ok"
  "glazon: check: boot loader: a 15-byte payload is answered 0xe00002c2 with no data: ok"
  "glazon: check: boot loader: type 24 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: type 0xffffffff is answered 0xe00002bc: ok"
  "glazon: check: boot loader: each of the 24 types one byte short of its minimum is answered 0xe00002c2: ok"
  "glazon: check: boot loader: each type stating one byte more than its payload is answered 0xe00002c2: ok"
  "glazon: check: boot loader: a size field of 0xffffffff is answered 0xe00002c2: ok"
  "glazon: check: boot loader: a surface without a plane address is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a surface of 4 planes is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a 512x256 \"BGRA\" surface in host DRAM is answered 0: ok"
  "glazon: check: framebuffer: \"A466\" mode 2 returns once the boot loader's swap was shown: ok"
  "glazon: check: boot loader: the frame shows the surface at the origin on the black background: ok"
  "glazon: check: boot loader: swap begin answers 28 bytes with a new swap id: ok"
  "glazon: check: boot loader: a second swap begin is answered 0xe00002bc: ok"
  "glazon: check: boot loader: layer 2 without a plane address is answered 0: ok"
  "glazon: check: boot loader: and the swap's submit is answered 0xe00002bc: ok"
  "glazon: check: boot loader: layer 2 again, at the panel's far corner, is answered 0: ok"
  "glazon: check: boot loader: layer 3 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a surface with transform 6 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a surface with pixel encoding 5 is answered 0xe00002bc: ok"
  "glazon: check: boot loader: the swap value is answered 0: ok"
  "glazon: check: boot loader: the swap submit is answered 0: ok"
  "glazon: check: boot loader: a second submit is answered 0xe00002bc: ok"
  "glazon: check: boot loader: a swap value without a swap begun is answered 0xe00002bc: ok"
  "glazon: check: properties: \"A201\" sets OmkvDefaultGrayValue to 300, category 0: ok"
  "glazon: check: properties: \"A205\" reads it back clamped to 255: ok"
  "glazon: check: properties: \"A200\" keeps NormalModeEnable on, category 0: ok"
  "glazon: check: properties: \"A204\" reads NormalModeEnable 1: ok"
  "glazon: check: properties: \"A200\" with value byte 7 sets darkBoot, category 0: ok"
  "glazon: check: properties: \"A204\" reads it 1: ok"
  "glazon: check: properties: \"A200\" clears it again, category 0: ok"
  "glazon: check: properties: \"A203\" applies raw 7 to it as a boolean, category 0: ok"
  "glazon: check: properties: \"A204\" reads it 1 again: ok"
  "glazon: check: properties: \"A200\" clears it, category 0: ok"
  "glazon: check: properties: \"A202\" sets GLBBrightnessLevel to 0.5, category 0: ok"
  "glazon: check: properties: \"A206\" reads 0x8000: ok"
  "glazon: check: properties: \"A202\" sets it back to 1.0, category 0: ok"
  "glazon: check: properties: \"A200\" on EnableKernelTests, which nothing registers, answers category 2: ok"
  "glazon: check: properties: \"A204\" reads it 0: ok"
  "glazon: check: properties: \"A203\" applies 254 to OmkvDefaultGrayValue, category 0: ok"
  "glazon: check: properties: \"A205\" reads 254: ok"
  "glazon: check: properties: \"A204\" on the 32-bit OmkvDefaultGrayValue reads 0: ok"
  "glazon: check: properties: \"A201\" on the boolean NormalModeEnable answers category 1: ok"
  "glazon: check: properties: \"A201\" on id 146 is refused with a category: ok"
  "glazon: check: properties: \"A203\" on id 255 answers category 4: ok"
  "glazon: check: properties: \"A205\" reads id 146 as 0: ok"
  "glazon: check: properties: \"A469\" applies 200 to OmkvDefaultGrayValue, category 0: ok"
  "glazon: check: properties: \"A205\" reads 200: ok"
  "glazon: check: properties: \"A469\" on id 146 answers category 4: ok"
  "glazon: check: properties: \"A352\" applies 250 to OmkvDefaultGrayValue, category 0: ok"
  "glazon: check: properties: \"A205\" reads 250: ok"
  "glazon: check: properties: \"A352\" on id 146 answers category 4: ok"
  "glazon: check: properties: \"A201\" with only the id byte is refused with a category: ok"
  "glazon: check: properties: \"A205\" without its id reads 0: ok"
  "glazon: check: properties: \"A469\" with only the id word is refused with a category: ok"
  "glazon: check: properties: \"A352\" with only the id word is refused with a category: ok"
  "glazon: check: properties: \"A205\" reads OmkvDefaultGrayValue still 250: ok"
  "glazon: check: properties: \"A200\" switches the frame-information trace on, category 0: ok"
  "glazon: check: boot loader: the scan-out's registers then hold the layered swap: the pattern at the far corner, layer 0's still at the origin: ok"
  "glazon: check: framebuffer: in normal mode the swaps go through the timestamp queue, replayed in order and none early: ok"
  "glazon: check: backlight: the brightness reaches the LP8549's level registers: ok"
  "glazon: check: calibration: \"gamma-calibration-lut\" (316 bytes) set on the platform expert is answered 0 after the firmware read it with \"D400\": ok"
  "glazon: check: framebuffer: in normal mode the frame update tells the swap's layer 1 presented (\"D581\"), then the swap completes (\"D589\" shown 1): ok"
  "glazon: check: calibration: the published curves reached the PRC block's four polarity tables, both banks and the tails: ok"
  "glazon: check: properties: \"A200\" switches OmkvEnableLogs on in normal mode, category 0, and the microcontroller posts a log line: ok"
  "glazon: check: framebuffer: the frame-information trace switched off uploads the normal-mode frames (\"D113\"-\"D115\"): ok"
  "glazon: check: link: \"A501\" answers the pipe's 0: ok")
