# Boots the always-on image with its host driver model and checks the
# conversation in order: the syslog's host ring of 64 entries, every
# mailbox endpoint's handshake in the order the start-up walks them (hello, region request and grant, the rings
# announced, the third buffers of "ttw", "zma" and "radez-audio" before
# their rings), the services' announcements, the ready banner in the
# syslog, the application service's answers (version text, instance
# number, echo, an internal code refused, malformed packets dropped), the
# scheduled wake held while "misc" is stopped and replayed when the host
# starts it, the connector edge, the SMC link (link ready, the GPIO key
# write, the 'okgo' answer to a power-state notification) and a
# camera-link command and its response, and raw I2C reads and writes of
# the board's register chip, and the barometer enabled at 100 ms and 200 ms
# (compensated and raw records at those rates), then stopped, then held
# (no record, properties refused) and let go (its request runs again); the
# gyroscope at 10 ms and the accelerometer at 20 ms from one chip, then
# each stopped, the accelerometer's calibration matrix and uncalibrated
# output, a stall of the motion chip recorded by the gyroscope's component
# check, the accelerometer's noise test mode and a ping-pong client; the compass at 20 ms; the gyroscope batched (10 ms, latency 100 ms: the host
# rung once per batch of ten); both light sensors calibrated (a short block refused) and run at 100 ms,
# reporting the board light's lux and colour temperature at the gain they ranged to ("als" logging its
# saturation steps down); the wireless-charging
# service asks for its image, takes the host's address book (malformed instructions refused), writes,
# verifies and starts the image in the chip, reads its crash log, runs the health check and forwards an
# input report, its log lines reaching the host; proximity in mode 3 at its period with a target brought
# near and taken away, mode 2 and back, and the depth projector's windows; the baseband's echo and its
# wake and sleep handshake; touch taps in regions, a pen position and the touch status; the motion state's
# activity reports of a device lying still (an alarm after 3 s of it waking the host, which had stopped
# "zma"; on-body reports undecided, then off body), then walked up stairs (named walking, its steps counted, the pressure and elevation-gain reports
# following the climb, the recorder's accelerometer buffer decoded), and a simulated walking verdict;
# the audio service's version and board name, a framework ping and node id, an unknown
# command refused, the low-power inputs listed, attached and detached, a suspend and a resume, the host
# asleep and awake again. The sensors'
# report groups are announced. The host model's own checks print "check failed" when an answer is not
# what the firmware must give.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# Without --run-us the image runs the whole scenario.
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wakrel exited with ${rc}:\n${out}")
endif()
foreach(bad "# halt" "wakrel: check failed" "# host:" "endpoint failed")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${bad}\":\n${out}")
  endif()
endforeach()
set(expected
  "# patch ECID"
  "management: hello versions 11..11"
  "management: host power state 0x20"
  "syslog: geometry 64 entries of 80 text bytes"
  "syslog: [0] L7 hub_log:"
  "Start RADEZ PkLog init"
  "RADEZ os log initialized")
# The walk starts at the endpoint constructed last.
foreach(ep wireless_chrg radez-voicetrigger als2 als ttw radez-audio zma accel aggregate2 aggregate1 misc prox
           profile devmotion10 devmotion6 devmotion pressure compass gyro)
  list(APPEND expected "wakrel ${ep}: hello 8" "wakrel ${ep}: hello answer" "wakrel ${ep}: region request"
       "wakrel ${ep}: region given at")
  if(ep STREQUAL "ttw" OR ep STREQUAL "zma")
    list(APPEND expected "wakrel ${ep}: third buffer at offset 0")
  endif()
  list(APPEND expected "wakrel ${ep}: host-to-firmware ring at offset" "wakrel ${ep}: firmware-to-host ring at offset")
endforeach()
list(APPEND expected
  "wakrel: every endpoint is up"
  "announces \"wakehint\" id 0x10000001"
  "announces \"QelApp\" id 0x10000000 flags 0x80000004"
  "announces \"rivara\" id 0x1000000a"
  "L5 hub:0 ===( RADEZ IS READY )==="
  "wakrel: version \"Nuvex: "
  "wakrel: echoed \"echo from the host\""
  "wakrel: host buffer echo wrote 8 bytes \"through \""
  "misc: request type 300 value "
  "refused: 0xe00002c1"
  "response status 0xe00002c1"
  "wakrel: step DRAM access held 0 s (command 34)"
  "wakrel: step DRAM access held 10 s (refused)"
  "response status 0xe00002c2"
  "misc: packet of 30 bytes (version 2) too short; dropped"
  "misc: packet of 44 bytes (version 3) another version; dropped"
  "wakrel: step scheduled wake in 1 s (command 33)"
  "wakrel misc: stopped"
  "wakrel misc: wake request, reason 1"
  "wakrel misc: start"
  "record type 208 category 0 value 0x0 flags 0x8000, 16 bytes: \"scheduled wake\""
  "wakrel misc: started"
  "rivara B2B unplug detected"
  "wakrel aggregate2: record type 229 category 0 value 0x0 flags 0x0, 1 bytes: connector unplugged"
  "smc: link ready"
  "SMC endpoint ready"
  "smc: key 'gP12' written, 4 bytes 01000003"
  "smc: key 'okgo' written, 0 bytes"
  "camera: command 0 \"status?\""
  "wakrel: camera response \"ack:status?\""
  "wakrel: step raw I2C read of the register chip's identity (command 32)"
  "wakrel: raw i2c read 0x5a"
  "wakrel: step raw I2C read of 129 bytes (refused)"
  "wakrel: step pressure enabled at 100 ms (property 0)"
  "wakrel pressure: record type 196 category 0"
  "wakrel: step pressure at 200 ms"
  "pressure records, pressure 6602096 temperature 1643805"
  "wakrel: step pressure raw values (property 10)"
  "wakrel: step pressure stopped (property 0 = 0)"
  "pressure 415148 temperature 519888"
  "wakrel: step pressure held (property 53)"
  "wakrel: step pressure interval while held (refused)"
  "wakrel: step pressure hold ended"
  "wakrel: step pressure stopped after the hold"
  "wakrel: step gyroscope enabled at 10 ms"
  "wakrel: step accelerometer enabled at 20 ms"
  "wakrel gyro: record type 193 category 0"
  "wakrel accel: record type 194 category 0"
  "wakrel: step accelerometer stopped"
  "wakrel: gyro: "
  "want 655508 within 1998)"
  "wakrel: accel: "
  "want 65536 within 1310)"
  "wakrel: step gyroscope stopped"
  "wakrel: step accelerometer uncalibrated output (property 13)"
  "wakrel: accel: "
  "want 131072 within 2620)"
  "wakrel: step accelerometer stopped again"
  "wakrel: accel: "
  "want 4096 within 8)"
  "wakrel: step motion chip stalled for 0.4 s"
  "wakrel: gyro report \"lockup: ts="
  "recvr : ts="
  "wakrel: gyro report \"enable: ts="
  "wakrel: step accelerometer test mode 7 (property 80)"
  "test-mode records"
  "wakrel: step accelerometer ping-pong buffer (command 25)"
  "wakrel: ping-pong record type 211, 34 bytes"
  "wakrel: step compass enabled at 20 ms"
  "wakrel compass: record type 195 category 0"
  "wakrel: step compass stopped"
  "wakrel: compass: "
  "want 1966080 within 2457)"
  # The gyroscope with a latency of 100 ms: read ten records at a time.
  "wakrel: step gyroscope latency 100 ms (property 22)"
  "wakrel: step batched gyroscope records for 1 s"
  " records in "
  "wakrel: gyro batch report {100000 100000 100000 10000 10}"
  "wakrel: gyro batch report {0}"
  "wakrel: step als calibration of 192 bytes (refused)"
  "wakrel: step als2 enabled at 100 ms"
  "[ALS2] loadALSCalibrationData: Gain[1x->512x] scale factor channel[4]"
  "wakrel: step als enabled at 100 ms"
  "[ALS2] updateDynamicGainThresholds: high threshold=58982, low threshold=40"
  "[ALS2] updateDynamicIntegrationParameters: saturation decrease gain (8 -> 7)"
  "[ALS2] updateDynamicIntegrationParameters: saturation decrease gain (7 -> 6)"
  "[ALS2] updateDynamicGainThresholds: high threshold=58982, low threshold=320"
  "[ALS2] luxCalculation: integCycles=35 referenceIntegCycles=35"
  "[ALS2] luxCalculation: lux=1999"
  "wakrel als2: record type 196 category 0"
  "wakrel: als2: "
  "lux 200.0, 4000 K, gain 256"
  "wakrel: als: "
  "lux 2000.0, 6500 K, gain 64"
  "wakrel: step wireless charging: a bootload instruction of another command (refused)"
  "wakrel: step wireless charging: an address book of 59 bytes (refused)"
  "wakrel: step wireless charging: the address book with the image (property 210)"
  "[populateConfig status = 0x0]"
  "wakrel: step wireless charging: download, verify and start"
  "int AHBBootloader::readCrashlogOneBatch() 0x00000002@0x20020080:4041"
  "[Bootload successful]"
  "wakrel: step wireless charging: the health check"
  "newState: \"SparseCheck\""
  "wakrel: wireless chip running 1, 1 start(s), 600 bytes loaded"
  "wakrel: wireless event of 4 bytes"
  "wakrel: host scenario done")
# The wireless-charging service asks for its image once the SMC link is up,
# through the chip's reset key.
expect_in_order("${out}" "smc: link ready" "smc: key 'WCRS' written, 4 bytes 01000000"
                "smc: key 'WCRS' written, 4 bytes 01010000" "CorvaneWirelessChargingService::requestFUDSupport()")
expect_in_order("${out}" ${expected})
# The log channel keeps its entries for the boot's first 30 s, then the
# host takes them, the start-up's lines and the banner first.
expect_in_order("${out}" "L5 hub:0 ===( RADEZ IS READY )===" "L7 hub:0 RADEZ os log persistence resumed"
                "pklog: RADEZ os log initialized" "pklog: ===( RADEZ IS READY )===")
string(REGEX MATCH " ([0-9]+) us. syslog: .[0-9]+. L7 hub:0 RADEZ os log persistence resumed" resumed "${out}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 30000000 OR CMAKE_MATCH_1 GREATER 30100000)
  message(FATAL_ERROR "the log channel's persistence resumed at ${CMAKE_MATCH_1} us, not 30 s after the boot")
endif()
# Every sensor announces its four report channels (accel's first).
expect_in_order("${out}" "ioreport: group 0x52534e5300000020 \"Radez Sensors\" kind 2, 2 channels"
                "ioreport: group 0x52534e5300000023 \"Radez Sensors\" kind 2, 11 channels")
# With 'bbOn' patched, the baseband link: the echo through the baseband and
# its answer, the wake and sleep handshake both ways.
expect_in_order("${out}" "UartBasebandService start: baseband is present" "UartBasebandService ready!!"
                "wakrel: step baseband echo request (command 0)" "wakrel: baseband echo answer 00 00 00 00 ee dd cc"
                "wakrel: baseband handshake hub wake, answer wake, echo, hub sleep, answer sleep, hub wake, hub sleep, answer sleep"
                "wakrel: baseband wakes 1 of 1, by the baseband 1")
# The touch service: taps in regions reach the host as the service's
# command 5 (its dictionary's records), a pen position and the touch status
# as events.
expect_in_order("${out}" "wakrel: step touch dictionary enabled (ttw command 30)" "wakrel: step touch tap in region 1"
                "wakrel: touch region record right" "wakrel: step touch tap in region 8"
                "wakrel: touch region record right" "wakrel: touch pen event 92 00 e8 03 30 75"
                "wakrel: touch status event 93 01")
# The DRAM access is granted after its command was answered.
expect_in_order("${out}" "wakrel: step DRAM access held 0 s (command 34)" "RADEZ DRAM access granted, hold 0 s")
# The SMC answers a power-state notification with the 'okgo' write.
expect_in_order("${out}" "smc: power state 3, flag 1" "smc: key 'okgo' written")
# "accel" lays no third buffer while its patch value leaves it none.
string(FIND "${out}" "wakrel accel: third buffer" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "accel announced a third buffer:\n${out}")
endif()
# The CPU's forced wake-up, started at the bring-up, keeps its power group.
expect_in_order("${out}" "ioreport: group 0x4657414b45435055 \"Power\" kind 2, 2 channels"
                "ioreport: group 0x4657414b45435055 kind 2 \"Power\" \"CPU\"" "ioreport:   [0] OFF"
                "ioreport:   [1] ON")
# The light services' power state channels and the wireless-charging
# service's nine counters are announced.
expect_in_order("${out}" "ioreport: group 0x52534e53000001b0 \"Radez Sensors\" kind 2, 2 channels"
                "ioreport: group 0x52534e53000001c0 \"Radez Sensors\" kind 2, 2 channels")
expect_in_order("${out}" "ioreport: group 0x5962726e00003030 \"Ybrn\" kind 1, 1 channels"
                "ioreport: group 0x5962726e00003830 \"Ybrn\" kind 1, 1 channels")
# The start-up reports no assertion: what the board lacks is no fault.
string(FIND "${out}" "RADEZ IS READY" ready)
string(SUBSTRING "${out}" 0 ${ready} startup)
string(FIND "${startup}" "AssertMacros" at)
if(ready EQUAL -1 OR NOT at EQUAL -1)
  message(FATAL_ERROR "an assertion report at start-up (or no ready banner):\n${startup}")
endif()
# Both I2C report groups of bus 0 are announced; a prompt host's burst of
# doorbells and its chained requests are all answered; the motion
# sensors describe themselves and the chip's trim is taken.
expect_in_order("${out}" "ioreport: group 0x4932435452463030 \"I2C traffic\" kind 3, 10 channels"
                "ioreport: group 0x4932435057523030 \"I2C Power\" kind 2, 2 channels")
expect_in_order("${out}" "wakrel: nine doorbells in a burst, nine answers" "wakrel: ten chained requests answered"
                "wakrel: step pressure report descriptor (command 1)" "wakrel: clock trim {10100 10100 10100}"
                "gaps inside a batch are 10100 us")
# Proximity ('nexp' patched): mode 3 reports every 16667 us, a target at
# 30 mm is detected in mode 4 and the service returns to mode 3 when it
# leaves (report 166 counting one near period of about 400 ms), mode 2
# reports every 50 ms and mode 3 returns, the proximity dictionary once
# enabled sends the near period's keys 25 and 28, a client message
# from the host is refused, and with the projector subscribed through its
# camera link every scan lies in one of its windows.
expect_in_order("${out}"
  "# patch nexp"
  "VL62L0 device found."
  "wakrel: step proximity mode 3 (item 80)"
  "wakrel: step a target brought to 30 mm"
  "reports in mode 3, 0 off the 16667 us period"
  "wakrel: step the target taken away"
  "wakrel: prox: near detected in mode 4"
  "wakrel: step proximity mode 2 (item 80)"
  "wakrel: prox: back in mode 3, state 0"
  "wakrel: prox: 1 near periods, last "
  "wakrel: step proximity dictionary enabled (prox command 30)"
  "mode-3 time right, near length right"
  "wakrel: step proximity mode 3 again"
  "reports in mode 2, 0 off the 50000 us period"
  "wakrel: step a client message from the host (refused)"
  "reports in mode 3, 0 off the 16667 us period"
  "Radez Client message from an endpoint refused"
  "response status 0xe00002c1"
  "wakrel: step a projector session with its windows for 0.5 s"
  "Zuriri session type [0] period [T=33333] On"
  "Zuriri scan window with duration [16666] Open"
  "wakrel: step the projector session ends"
  "projector windows, 0 outside; 1 state messages to the projector"
  "Zuriri session type [0] Off"
  "wakrel: step zma activity: the device lies still"
  "wakrel: step the host sleeps: it stops \"zma\""
  "wakrel zma: wake request, reason 5"
  "wakrel zma: alarm trigger 0, awake 0, after"
  "on-body reports (state/confident): 3/0 0/1"
  "wakrel zma: activity 0x1 confidence 2 moving 0"
  "wakrel: step zma activity: walking checked"
  "steps reported of"
  "pressure reports,"
  "elevation gain reports, last"
  "recorded buffer 0: 5 chunks"
  "wakrel: step zma activity: simulated checked"
  "wakrel: step zma activity: the car checked"
  "activity reports in the car,"
  "wakrel gesture: events { 6 4 1 1 "
  "wakrel: step gesture: lifted into portrait while aggregate1 is stopped"
  "wakrel aggregate1: wake request, reason 7"
  "wakrel gesture: 1 held detections, 0 other events"
  "wakrel gesture: 1 scheduled events of value 9"
  "wakrel: step gesture: the emptied queue sends nothing"
  "wakrel orientation: from 2, reports"
  "radez-audio: property 103 reads \"19.11\""
  "radez-audio: property 105 reads \"tabrik4\""
  "wakrel: radez-audio framework ping answered"
  "wakrel: radez-audio node 0 is 'apsr'"
  "unknown command code: 0x21 (valid codes 0x20..0x27)"
  "wakrel: radez-audio command 33 refused"
  "wakrel: radez-audio low-power inputs listed"
  "AFCntl::_commandSuspendResume(system suspend)"
  "AFCntl::_commandSuspendResume(system resume)"
  "wakrel: step the host stops \"radez-audio\""
  "PDMDev<pdm0> sleep notification. Prev AP state 1"
  "wakrel: step the host starts \"radez-audio\" again"
  "PDMDev<pdm0> wake notification. Prev AP state 0"
  "wakrel: radez-audio: the DSP image, 40384 bytes, 6 segments, read back whole"
  "wakrel: radez-audio: the DSP holds the image"
  "wakrel: radez-audio: a spoilt DSP image is refused and the DSP stays off"
  "wakrel: radez-audio: 'ldcm' ran its DSP path and stopped it"
  "wakrel: radez-audio: 'hawk' ran its DSP path and stopped it"
  "radez-audio: 'lpai' streams: history of"
  "radez-audio: 'lpai' streams again: history of 32000 frames"
  "wakrel: radez-audio: the voice trigger heard the tone while 'lpai' streamed"
  "wakrel: radez-audio: two microphones: history of 8000 frames"
  "headings in form"
  "wakrel: step the camera's stabilisation records checked"
  " vaskel records 5"
  "wakrel: host scenario done")
# The DSP loader's range-check line on each image load is expected, and the
# host says so after each.
string(REGEX MATCHALL "range check failed[^\n]*\n[^\n]*wakrel: note: expected on every DSP image load" noted "${out}")
string(REGEX MATCHALL "range check failed" checks "${out}")
list(LENGTH noted noted_count)
list(LENGTH checks check_count)
if(check_count EQUAL 0 OR NOT noted_count EQUAL check_count)
  message(FATAL_ERROR "${noted_count} of ${check_count} range-check lines noted as expected")
endif()
