# Boots the kernel test image with the host driver model and checks the
# story it tells: the management handshake message by message, the syslog
# ring, the report buffer and the log region granted, the log lines, the
# pklog entries decoded, a crash-log snapshot read back, a report update,
# a power-down and the restart's new handshake,
# the threads' life, and main's return.
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-aon exited with ${rc}:\n${out}")
endif()
set(expected
  "Nuvex: Nuvex-simsoc-1.4.0.debug - Client: kernel-test-aon ziv-build 1.0 (1)"
  "init: static constructors ran before main (5)"
  "init: platform start answered 0x0"
  "init: a second platform start answered 0x80000009"
  "init: the start-up context is now thread \"init\""
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "host -> fw   0 0x0021a2b3000b000b  management: hello reply versions 11..11"
  "fw -> host   0 0x0080000000000117  management: endpoint map block 0 0x00000117"
  "host -> fw   0 0x0080000000000117  management: endpoint map acknowledgement block 0"
  "fw -> host   0 0x0088000100000003  management: endpoint map block 1 0x00000003 last"
  "host -> fw   0 0x0088000100000003  management: endpoint map acknowledgement block 1 0x00000003 last"
  "fw -> host   1 0x0010200000000000  crashlog: buffer request, 8192 bytes"
  "crashlog: buffer granted at"
  "ioreporting: buffer request, 16384 bytes"
  "ioreporting: buffer granted at"
  "fw -> host   0 0x0070000000000020  management: local power acknowledgement 0x20"
  "host -> fw   0 0x00b0000000000020  management: host power state 0x20"
  "syslog: ring request, 4096 bytes"
  "syslog: ring granted at"
  "syslog: [0] L5 main.cpp:"
  " kernel-test-aon: logged before the host was awake"
  "syslog: [1] L5 main.cpp:"
  " kernel-test-aon: a line longer than an entry's text, cut at its 79th character  (truncated)"
  "fw -> host   0 0x00b0000000000020  management: host power acknowledgement 0x20"
  "init: the host's services are up (0x0)"
  "syslog: [2] L5 main.cpp:"
  " kernel-test-aon: services up"
  "host -> fw   0 0x0030000012345678  management: echo request 0x12345678"
  "ioreport: group 0x6b74000000000001 \"kt ticks\" kind 1, 1 channels"
  "init: report group added (0x0)"
  "fw -> host   0 0x0040000012345678  management: echo reply 0x12345678"
  "fw -> host   8 0x0110000000000000  pklog: log sink 0 registered, 65536 bytes"
  "host -> fw   8 0x0100000000000008  pklog: log sink 0: region at 0x8000"
  "init: pklog set-up answered 0x0"
  "pklog: log sink 0: buffer at +0x0 ready"
  "pklog: kernel-test-aon: pklog entry 1, written into a ring, flushed into a host buffer, decoded by the host"
  "pklog: kernel-test-aon: pklog entry 16, written into a ring"
  "host -> fw   8 0x0200000000000000  pklog: log sink 0: buffer at +0x0 consumed"
  "host -> fw   1 0x0000000000000040  crashlog: snapshot request"
  "crashlog: log of reason 64"
  "crashlog:   message: Message Log"
  "host -> fw   1 0x0000000000010000  crashlog: log taken"
  "ioreporting: values updated"
  "ioreport: group 0x6b74000000000001 kind 1 \"kt ticks\""
  "host -> fw   0 0x0060000000000001  management: local power request 0x1"
  "fw -> host   0 0x0070000000000001  management: local power acknowledgement 0x1"
  "# host: the core is powered down; restarting it"
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map acknowledgement block 1 0x00000003 last"
  "crashlog: buffer request, 8192 bytes"
  "syslog: ring request, 4096 bytes"
  "ioreporting: buffer request, 16384 bytes"
  "fw -> host   0 0x0070000000000020  management: local power acknowledgement 0x20"
  "fw -> host   0 0x00b0000000000020  management: host power acknowledgement 0x20"
  "init: consumer ended and was reclaimed"
  " kernel-test-aon: counter 11, 3 ticks"
  "# halt 2 (main returned)")
expect_in_order("${out}" ${expected})
# The lock's holder works for 2000 us of its own time, which ends near the
# host's restart of the core: its lines are ordered among themselves only.
expect_in_order("${out}" "low: took the lock, working for 2000 us" "high: waiting for the lock"
  "low: effective priority 30 while holding the lock" "high: got the lock, counter 11"
  "low: released the lock, back at priority 10" "init: consumer ended and was reclaimed")
# The firmware's own pace against the host's timeline depends on the build
# (a sanitizer's checks add blocks, so time): the pklog writer's end is only
# ordered after its buffer.
expect_in_order("${out}" "pklog: log sink 0: buffer at +0x0 ready" "init: 40 pklog entries written")
