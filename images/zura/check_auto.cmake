# Boots the power-management image with its host driver model and checks
# the conversation in order: the kernel's start-up handshake, the hello on
# endpoint 32, the init message with pm_buffer and its answer, "Zura
# started" after it, then one request of every type with the answer fields
# the endpoint fixes (types, subtypes, echoed fields), a ping at the end.
# The parts' own payloads are checked by their tests.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 20000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zura exited with ${rc}:\n${out}")
endif()
if(out MATCHES "# halt")
  message(FATAL_ERROR "the image stopped:\n${out}")
endif()
set(expected
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map block 1 0x00000001 last"
  "management: host power state 0x20"
  "fw -> host  32 0x00000000"
  "zura: hello, capabilities"
  "host -> fw  32 0x0001"
  "zura: init, pm_buffer at"
  "fw -> host  32 0x0002"
  "zura: init answer, EHUB page"
  "L1 main:4465 Zura started"
  "host -> fw  32 0x0005000000000000  zura: ping"
  "fw -> host  32 0x0006000000000000  zura: ping answer"
  "host -> fw  32 0x0003000000000001  zura: property set, index 0 to 0x1"
  "fw -> host  32 0x00040000"
  "zura: property answer, index 0 accepted"
  "host -> fw  32 0x0010000000000003  zura: EHUB enable nodes 0x3"
  "fw -> host  32 0x0011"
  "host -> fw  32 0x0012000000000001  zura: EHUB disable nodes 0x1"
  "fw -> host  32 0x0013"
  "zura: EHUB attach ring, node 2"
  "fw -> host  32 0x0015080000"
  "zura: EHUB ring attached, node 2"
  "zura: EHUB detach ring, node 2"
  "fw -> host  32 0x0017080000"
  "zura: EHUB ring detached, node 2"
  "host -> fw  32 0x0020000000000000  zura: performance request"
  "host -> fw  32 0x0021000000000100  zura: performance request"
  "zura: telemetry subscribe, row 0"
  "host -> fw  32 0x00500000200003e8  zura: sampler start, slot 0, period 1000"
  "fw -> host  32 0x0050000020"
  "host -> fw  32 0x0050000000000000  zura: sampler stop"
  "fw -> host  32 0x0050000000000000"
  "host -> fw  32 0x00600001000003e8  zura: battery stream on"
  "fw -> host  32 0x00610001000000"
  "host -> fw  32 0x0060000000000000  zura: battery stream off"
  "fw -> host  32 0x0061000000000000  zura: battery stream disabled"
  "host -> fw  32 0x0070000000000001  zura: fast-die start"
  "fw -> host  32 0x007100000000000"
  "host -> fw  32 0x007400000000005a  zura: fast-die limit 90"
  "host -> fw  32 0x0073000000000000  zura: fast-die clear engaged"
  "host -> fw  32 0x0005000000000000  zura: ping"
  "fw -> host  32 0x0006000000000000  zura: ping answer"
  "zura: host scenario done")
expect_in_order("${out}" ${expected})
