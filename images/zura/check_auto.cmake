# Boots the power-management image with its host driver model and checks
# the conversation in order: the features the host patches on, the kernel's
# start-up handshake and a report buffer large enough for every group, the
# hello with its capability word, the init message with pm_buffer and its
# answer, "Zura started" after it, then every request with the answer
# fields the endpoint fixes: the property directory and a set by index
# (and one refused), ping, EHUB node control and a log ring, type-2
# requests against the state driver (a floor answered once the driver
# moved, one answered at once, a window, an agent, a real-time bandwidth
# register and its doorbell seen in ktr; the window the names block then
# holds), telemetry with the monitor's output, the telemetry blocks on the
# auxiliary channel and the battery's samples, the sampler's records read
# from the ktr ring, fast-die (the limit in 16.16 degrees: the alarms'
# thresholds 5 degrees below it, one more for the sensor that reads a
# degree high, no engagement below them, the engagement above the limit),
# and the report groups read back. The parts' own payloads are checked by
# their tests.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 100000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zura exited with ${rc}:\n${out}")
endif()
foreach(bad "# halt" "no answer in time" "# host:" "refused (no such record" "L3 ")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${bad}\":\n${out}")
  endif()
endforeach()
set(expected
  "# patch PMUT = 1"
  "# patch SMPL = 1"
  "# patch TGPH = 3"
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map block 1 0x00000001 last"
  "ioreporting: buffer granted at 0x1000, 512 KiB"
  "management: host power state 0x20"
  "fw -> host  32 0x0000000000000b42  zura: hello, capabilities 0xb42 (2 telemetry rows, sampler, peak, sustained"
  "host -> fw  32 0x0001"
  "zura: init, pm_buffer at"
  "ioreport: group 0x5a504d4849303130 \"Bandwidth\" kind 2, 20 channels"
  "\"Energy Counters\""
  "\"Power \" kind 2"
  "fw -> host  32 0x0002"
  "zura: init answer, EHUB page"
  # ping, the directory, sets by index
  "host -> fw  32 0x0005000000000000  zura: ping"
  "fw -> host  32 0x0006000000000000  zura: ping answer"
  "zura: provider \"EHUB\" kind 2, 1 entries from index 0"
  "zura: directory entry 0: id 0x0 \"ehub-node-mask\""
  "zura: provider \"PM\""
  "zura: provider \"FAST_DIE\""
  "zura: property set, index"
  "accepted 0x2"
  "id 0xff00 \"fast-die-ECPU-ki\" = 0x2"
  "host -> fw  32 0x000300c800000001  zura: property set, index 200 to 0x1"
  "fw -> host  32 0x000400c8ffffffff  zura: property answer, index 200 refused"
  # EHUB
  "host -> fw  32 0x0010000000000003  zura: EHUB enable nodes 0x3"
  "fw -> host  32 0x0011"
  "host -> fw  32 0x0012000000000001  zura: EHUB disable nodes 0x1"
  "fw -> host  32 0x0013"
  "zura: EHUB attach ring, node 2"
  "fw -> host  32 0x0015080000"
  "zura: EHUB ring attached, node 2"
  "zura: EHUB detach ring, node 2"
  "fw -> host  32 0x0017080000"
  "zura: EHUB ring detached, node 2, last index 63"
  # type 2
  "host -> fw  32 0x0020200000010000  zura: performance PM mode 1"
  "fw -> host  32 0x0020300000010000  zura: performance PM mode 1 set"
  "host -> fw  32 0x0020800000110001  zura: performance agent 0x11 joins"
  "fw -> host  32 0x0020900000110001  zura: performance agent 0x11 joined"
  "host -> fw  32 0x0020400000020000  zura: performance floor, domain 0 level 2"
  "fw -> host  32 0x0020500000000000  zura: performance floor reached, domain 0"
  "zura: state driver bank 0 now at encoding 9"
  "host -> fw  32 0x0020400000010000  zura: performance floor, domain 0 level 1"
  "fw -> host  32 0x0020500000010000  zura: performance floor reached, domain 0"
  "host -> fw  32 0x0020610000010000  zura: performance window, domain 1 levels 1..2"
  "fw -> host  32 0x0020710000010000  zura: performance window reached, domain 1"
  "zura: names block: domain 1 window levels 1..2"
  "host -> fw  32 0x0020a00000140020  zura: performance real-time bandwidth register 32 for agent 0x14"
  "fw -> host  32 0x0020b00000140020  zura: performance real-time bandwidth register 32 assigned to agent 0x14"
  "zura: request register 32: read 5000 MB/s, write 2000 MB/s; doorbell rung"
  "ktr: real-time bandwidth, slot"
  "read 5000 MB/s, write 2000 MB/s"
  "ktr: real-time bandwidth reached after"
  # telemetry
  "host -> fw  32 0x0048000000001b00  zura: telemetry subscribe, row 0, mask 0x1b"
  "fw -> host  32 0x0048000000001b00  zura: telemetry subscribed, row 0, accepted mask 0x1b"
  "fw -> host  32 0x00300000000000"
  "zura: power monitor throttle output"
  "ktr: telemetry group 0x86d00000 at"
  "power 24000 mW, voltage 800 mV, current 30000 mA"
  "zura: aux channel 3:"
  "blocks; the last: version 0x301, 88 bytes, writes"
  # the interval is the row's last one: after the long start-up the
  # sampling timer catches up on the periods it missed, so not always 1000
  "ok 0 failed, interval "
  "monitor 24000 mW, SOC_V 800 mV"
  "host -> fw  32 0x0060000100001388  zura: battery stream on, period 5000 us"
  "fw -> host  32 0x0061000100000000  zura: battery stream enabled"
  "fw -> host  32 0x0062000000000001  zura: battery sample 1 written"
  "zura: battery sample 1: 3.500 W, 3.850 V, 0.910 A, raw 0x1234 0x5678"
  "zura: battery sample 2: 3.500 W"
  "host -> fw  32 0x0060000000000000  zura: battery stream off"
  "fw -> host  32 0x0061000000000000  zura: battery stream disabled"
  "fw -> host  32 0x0040000000000000  zura: telemetry unsubscribed, row 0"
  # the sampler
  "host -> fw  32 0x00500000200000fa  zura: sampler start, slot 0, period 250 us, hold mode 0"
  "fw -> host  32 0x00500000200000fa  zura: sampler slot 0 running, period 250 us"
  "ktr: sampler output 0 at"
  "ktr: sampler output 1 at"
  "ktr: sampler output 0 at"
  "counter +"
  "ticks +60"
  "host -> fw  32 0x0050000000000000  zura: sampler stop, slot 0"
  "fw -> host  32 0x0050000000000000  zura: sampler slot 0 stopped"
  # fast-die
  "host -> fw  32 0x0070000000000001  zura: fast-die start"
  "fw -> host  32 0x0071000000000001  zura: fast-die started"
  "host -> fw  32 0x00740000005a0000  zura: fast-die limit 90.000 degrees"
  "fw -> host  32 0x0075000000000000  zura: fast-die limit set"
  "zura: fast-die alarms engage at 85 85 85 84 degrees"
  "zura: the dies read 83 degrees"
  "zura: fast-die not engaged below its thresholds"
  "zura: the dies read 92 degrees"
  "fw -> host  32 0x0072000000000000  zura: fast-die engaged"
  "host -> fw  32 0x0073000000000000  zura: fast-die clear engaged"
  # the report groups read back
  "host -> fw   4 0x0040000000000000  ioreporting: update request"
  # the update of every group takes the firmware a while: the last ping
  # goes out before its answer
  "host -> fw  32 0x0005000000000000  zura: ping"
  "ioreport: ticks"
  "ioreport:   \"Bandwidth\" \"ECPU RD\" kind 2, 20 channels"
  "ioreport:   \"State Residency\" \"DCS\""
  "ioreport:   \"Power \" \"SOC\""
  "fw -> host  32 0x0006000000000000  zura: ping answer"
  "zura: host scenario done")
expect_in_order("${out}" ${expected})
# The start-up's log line follows the init answer (the host's first
# requests may come before it).
expect_in_order("${out}" "zura: init answer, EHUB page" "L1 main:4465 Zura started")
# The power monitor runs on its own timer from start-up: its records may
# reach an earlier ring read than the one after the subscription.
expect_in_order("${out}" "ktr: power monitor peak: power 24000 mW")
