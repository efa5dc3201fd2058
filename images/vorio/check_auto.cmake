# Boots the peripheral I/O image with its host driver model and checks the
# conversation in order: the kernel's start-up handshake, the ktr ring
# described and enabled, the control items acknowledged, a transmit buffer
# that reaches the UART and is reported with its response slot, two receive
# buffers filled from the UART with a progress answer and a stop between,
# a performance snapshot, the diagnostic log holding the endpoint and shim
# dump the host's crash-log snapshot wrote (the transmit buffer in flight
# then), and the ktr records read at the end. Times the host reads are
# timebase ticks within the spans it saw.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 10000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vorio exited with ${rc}:\n${out}")
endif()
if(out MATCHES "# halt")
  message(FATAL_ERROR "the image stopped:\n${out}")
endif()
# The host's complaints (a ktr ring that does not hold its slots, a notice
# outside the ring, memory it cannot read) fail the run.
string(FIND "${out}" "# host:" complaint)
if(NOT complaint EQUAL -1)
  message(FATAL_ERROR "the host complained:\n${out}")
endif()
set(expected
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map block 0 0x0000001f"
  "management: host power acknowledgement 0x20"
  "host -> fw  32 0x0000000000010100  vorio: Control tag 1 hello"
  "fw -> host  32 0x0000000100650100  vorio: Control tag 1 acknowledge, value 1"
  "fw -> host  32 0x0000000900670200  vorio: Control tag 2 result 9"
  "vorio: Control tag 3 set item 26 to"
  "fw -> host  32 0x0000000300650300  vorio: Control tag 3 acknowledge, value 3"
  "vorio: Control tag 4 set item 27 to 0x50"
  "fw -> host  32 0x0000000300650400"
  "vorio: Control tag 5 set item 34 to"
  "fw -> host  32 0x0000000300650500"
  "vorio: Control tag 6 set item 35 to 0xa0"
  "fw -> host  32 0x0000000300650600"
  "vorio: Control tag 7 set item 28 to"
  "fw -> host  32 0x0000000300650700"
  "vorio: Control tag 8 set item 29 to 0x40"
  "fw -> host  32 0x0000000300650800"
  "vorio: Control tag 9 set item 1 to"
  "fw -> host  32 0x0000000300650900"
  "vorio: Control tag 10 set item 2 to 0x1000"
  "fw -> host  32 0x0000000300650a00"
  "vorio: Control tag 11 set item 11 to"
  "fw -> host  32 0x0000000300650b00"
  "vorio: Control tag 12 set item 12 to 0x7c0"
  "fw -> host  32 0x0000000300650c00"
  "vorio: Control tag 13 set item 15 to"
  "fw -> host  32 0x0000000300650d00"
  "vorio: Control tag 14 set item 16 to 0x1000"
  "fw -> host  32 0x0000000300650e00"
  "host -> fw  32 0x000000000005093c  vorio: UART0_TX tag 9 configure channel, configuration at unit 0"
  "fw -> host  32 0x000000050065093c  vorio: UART0_TX tag 9 acknowledge, value 5"
  "host -> fw  32 0x000000020006013c  vorio: UART0_TX tag 1 submit buffer, descriptor at unit 2, flags 0x0"
  "fw -> host  32 0x000000060065013c  vorio: UART0_TX tag 1 acknowledge, value 6"
  "fw -> host  32 0x0000012c8068013c  vorio: UART0_TX tag 1 buffer report, 300 bytes, flags 0x80 (completed)"
  "uart: the peripheral took 300 bytes, the buffer's bytes in order"
  "vorio: response slot of UART0_TX tag 1: submit and completion in ticks within the transfer"
  "fw -> host  32 0x000000050065093d  vorio: UART0_RX tag 9 acknowledge, value 5"
  "fw -> host  32 0x000000060065013d  vorio: UART0_RX tag 1 acknowledge, value 6"
  "fw -> host  32 0x000000060065023d  vorio: UART0_RX tag 2 acknowledge, value 6"
  "fw -> host  32 0x000000208068013d  vorio: UART0_RX tag 1 buffer report, 32 bytes, flags 0x80 (completed)"
  "host -> fw  32 0x000000000007073d  vorio: UART0_RX tag 7 query progress"
  "fw -> host  32 0x000000080269073d  vorio: UART0_RX tag 7 progress, subtype 2, 8 bytes"
  "host -> fw  32 0x000000000008083d  vorio: UART0_RX tag 8 stop"
  "fw -> host  32 0x000000080065083d  vorio: UART0_RX tag 8 acknowledge, value 8"
  "fw -> host  32 0x000000088068023d  vorio: UART0_RX tag 2 buffer report, 8 bytes, flags 0x80 (completed)"
  "uart: the two receive buffers hold the peripheral's 40 bytes in order"
  "fw -> host  32 0x0000000300650103  vorio: Perf tag 1 acknowledge, value 3"
  "fw -> host  32 0x0000000300650203  vorio: Perf tag 2 acknowledge, value 3"
  "fw -> host  32 0x0000001000650303  vorio: Perf tag 3 acknowledge, value 16"
  "vorio: statistics:"
  "busy + sleep within the time since reset, in ticks since the loop started"
  "vorio log: ---Active Endpoints---"
  "vorio log: Endpoint(60) : UART0_TX"
  "vorio log: T:1 O: 6 P: 0 D: 0x00000002"
  "vorio log: T:1 O: 101 P: 0 D: 0x00000006"
  "vorio log: Endpoint State kStateActive"
  "vorio log: 	Length: 0x0000012c"
  "vorio log: 	Tag: 1"
  "vorio log: ---Inactive Endpoints---"
  "vorio log: Endpoint(61) : UART0_RX"
  "vorio log: Shim states:"
  "vorio log: Index 0: M2D"
  "vorio log: UART0_TX : Enabled"
  "vorio log: Index 0: D2M"
  "vorio log: UART0_RX : Disabled"
  "vorio: host scenario done"
  "ktr: records available 0.."
  "ktr: t="
  "code=0x8100000c thread=2"
  "ktr: consumed up to"
  "# scenario complete at ")
expect_in_order("${out}" ${expected})
# The ktr endpoint's start runs beside the control items.
expect_in_order("${out}" "management: host power acknowledgement 0x20" "host -> fw   3 0x0010000000000000  ktr: attach"
  "ktr: ring at" "36864 bytes" "ktr: geometry 1025 slots, time type 1" "host -> fw   3 0x0020000000000001  ktr: enable")
