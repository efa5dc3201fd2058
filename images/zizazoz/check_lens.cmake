# The lens controller on K71x: channel 0's focus actuator (the AD5844 its
# probe finds, started) gives it a lens driver with its APS control model
# over the IMX405 module's record (its APS block names the state-space
# loop v01 and no IDOL model, nor the lens's sag: the AD5844 takes its
# default; the AD5844 takes the same record), which takes the 1 kHz control tick while the channel
# streams and none once it stopped (the driver's counters through "DEBUG"):
# the second of streaming and the rear sensor's frame in flight at the
# stop, which ends at that frame's end (at most one 16.7 ms frame of mode
# 0), counted from the flow's start, up to one frame before the start's
# answer (the start programs the sensor first). PART names the one
# behaviour to check (ticks, motion, cs40l60, endstop, reference,
# monitors, focus, focus_closed, ois, ois_faults, ois_800); without it, all.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# The closed loop set on at the start (0x784) and the lens sent to 100 µm
# (0x780): one sample a completed read, about the second of streaming's,
# and the lens measured at its target within 1 µm (configuration 2 the
# AD5844's, 3 the CS40L60's, its stabiliser on the same chip).
function(check_loop out)
  if(NOT out MATCHES "config [23] APS mode 1 reads ([0-9]+) APS samples ([0-9]+) target 25600 measured ([0-9]+) ")
    message(FATAL_ERROR "the lens driver ran no closed loop:\n${out}")
  endif()
  set(reads ${CMAKE_MATCH_1})
  set(samples ${CMAKE_MATCH_2})
  set(measured ${CMAKE_MATCH_3})
  if(NOT reads EQUAL samples OR reads LESS 950 OR reads GREATER 1040)
    message(FATAL_ERROR "the loop's samples (${samples}) are not its completed reads (${reads}) of one second:\n${out}")
  endif()
  if(measured LESS 25344 OR measured GREATER 25856)
    message(FATAL_ERROR "the lens was not held at its target: ${measured}:\n${out}")
  endif()
endfunction()
# The requested mode read back (u32 at 12 = 1), the focus position's
# byte (no actuator through the capture: 0), a move driven directly and
# one through the AF filter, and a move one word short refused.
function(check_focus_rows out)
  foreach(answer
      "1024 bytes, command 0x785 status 0x0\n[^\n]*host:   \\+8: 00000000 00000001( [^\n]*)?\n"
      "1024 bytes, command 0x703 status 0x0\n[^\n]*host:   \\+8: 00000000 00000000( [^\n]*)?\n"
      "1024 bytes, command 0x702 status 0x0\n.*1024 bytes, command 0x702 status 0x0\n.*1024 bytes, command 0x702 status 0x1\n")
    if(NOT out MATCHES "${answer}")
      message(FATAL_ERROR "the lens block's focus rows answered otherwise (${answer}):\n${out}")
    endif()
  endforeach()
  if(NOT out MATCHES "CISP_CMD_CH_APS_RUN_MODE_GET ch 0 modeRequested 1\n")
    message(FATAL_ERROR "0x785 printed no requested mode:\n${out}")
  endif()
endfunction()
# The plant's trace (`--lens-trace`) of a run, a millisecond a line, at
# least a second of it; and one line's position in µm.
function(lens_trace out var)
  string(REGEX MATCHALL "lens-trace: [0-9]+ ms -?[0-9.]+ um" trace "${out}")
  list(LENGTH trace n)
  if(n LESS 1000)
    message(FATAL_ERROR "the lens trace has ${n} milliseconds:\n${out}")
  endif()
  set(${var} "${trace}" PARENT_SCOPE)
endfunction()
function(trace_um line var)
  string(REGEX REPLACE ".* ms (-?[0-9.]+) um" "\\1" um "${line}")
  set(${var} ${um} PARENT_SCOPE)
endfunction()
# The lens's true position (the plant's trace), not only the measured
# one: its last 100 ms at the target within 1 µm.
function(check_held out)
  lens_trace("${out}" trace)
  list(LENGTH trace n)
  math(EXPR first "${n} - 100")
  foreach(i RANGE ${first} ${n})
    if(i LESS n)
      list(GET trace ${i} line)
      trace_um("${line}" um)
      if(um LESS 99 OR um GREATER 101)
        message(FATAL_ERROR "the lens was not held at 100 µm: ${line}")
      endif()
    endif()
  endforeach()
endfunction()
if(NOT DEFINED PART OR PART STREQUAL "ticks")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens.txt
                          --lens-trace --debug "find LensDrv0" --debug "info $LensDrv0"
                          --debug "find BackWideAutoFocus" --debug "info $BackWideAutoFocus"
                          --debug "find ApsModel0" --debug "info $ApsModel0"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "FlowRidezLensController: platform ID 0xe4 is not support DVC feature"
    "BackWideAutoFocus: IsAttached AD5844 succeed!"
    "BackWideAutoFocus: ControlRegSet Sending control reg"
    "command 0x100 status 0x0"
    "command 0x784 status 0x0" "command 0x780 status 0x0" "1024 bytes, command 0x781 status 0x0"
    "command 0x101 status 0x0"
    "host: requests done: every answer as expected"
    "host: debug| OBJECT: LensDrv0 child of FlowRidezLensController"
    "host: debug|   running 0 ticks "
    "host: debug| OBJECT: BackWideAutoFocus child of BackWide"
    "host: debug|   CAutoFocusAD5844: bus address 0x3c, revision 2"
    "host: debug|   APS: controllers 0/33/33, neutral 0, sag 11008, sensor gain 0x02261"
    "host: debug| OBJECT: ApsModel0 child of LensDrv0"
    "host: debug|   controller [z]: ApsControllerNV")
  if(NOT out MATCHES "running 0 ticks 10(0[1-9]|[12][0-9]|3[0-4]) ")
    message(FATAL_ERROR "the lens driver ticked outside the second of streaming and its last frame:\n${out}")
  endif()
  check_loop("${out}")
  check_focus_rows("${out}")
  check_held("${out}")
endif()
if(NOT DEFINED PART OR PART STREQUAL "cs40l60")
  # With a CS40L60 fitted before the AD5844 the probe finds it (each
  # revision: A0 without a patch, A1 and A2 with theirs loaded, A1's 310
  # words through the bus's 32-byte transfers beside the sensor's traffic)
  # and the loop runs through it, the traced lens held at 100 µm as through
  # the AD5844; the unknown revision 0x12A3 gives no object and the probe
  # goes on to the AD5844.
  set(patch_cs40l60-a0 "12a0|patch none")
  set(patch_cs40l60-a1 "12a1|patch loaded")
  set(patch_cs40l60 "12a2|patch loaded")
  foreach(chip cs40l60-a0 cs40l60-a1 cs40l60 cs40l60-bad)
    execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --focus-chip ${chip} --lens-trace
                            --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens.txt
                            --debug "find LensDrv0" --debug "info $LensDrv0"
                            --debug "find BackWideAutoFocus" --debug "info $BackWideAutoFocus"
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} --focus-chip ${chip} exited with ${rc}:\n${out}")
    endif()
    if(DEFINED patch_${chip})
      string(REPLACE "|" ";" want "${patch_${chip}}")
      list(GET want 0 revision)
      list(GET want 1 patch)
      expect_in_order("${out}" "VESK: 0 devID: 0x0040a600${revision}" "host: requests done: every answer as expected"
        "host: debug| OBJECT: BackWideAutoFocus child of BackWide"
        "host: debug|   CAutoFocusCS40L60: revision 0x${revision}, mode 0x0001 (requested 0x0001), active, ${patch}")
      if(out MATCHES "IsAttached AD5844")
        message(FATAL_ERROR "the probe went on past the CS40L60 it found:\n${out}")
      endif()
      if(out MATCHES "FIFO full" OR out MATCHES "Patch load failed")
        message(FATAL_ERROR "${chip}'s patch did not reach the chip whole:\n${out}")
      endif()
    else()
      expect_in_order("${out}" "VESK: 0 devID: 0x0040a60012a3" "BackWideAutoFocus: IsAttached AD5844 succeed!"
        "host: debug|   CAutoFocusAD5844: bus address 0x3c, revision 2")
    endif()
    check_loop("${out}")
    check_held("${out}")
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "motion")
  # With the always-on rings: the lens-motion ring's samples reach the lens
  # driver on its tick (those before the channel's start are discarded by
  # the reader's reset). The START reads both sensors' module memories
  # first, so the ring is full before the reader's reset: the few samples
  # dropped then were to be discarded anyway.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --aon-samples 400
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_motion.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "always-on WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "host: always-on: 400 samples sent at 200 Hz on endpoints 0 and 3, sequence 500 withheld on 0, "
    "host: requests done: every answer as expected"
    "host: debug|   running 0 ticks 22")
  # The samples sent before the channel's start are discarded, so how many
  # the driver takes moves with the start's time: all but a few of the 400.
  if(NOT out MATCHES "withheld on 0, 1?[0-9] dropped on 3")
    message(FATAL_ERROR "the lens-motion ring overflowed beyond the samples before the start:\n${out}")
  endif()
  # The ticks are the 2.2 s of streaming and the frame in flight at the stop,
  # counted from the flow's start as above.
  if(NOT out MATCHES "running 0 ticks 22(0[1-9]|[12][0-9]|3[0-4]) samples 3[6-9][0-9] ")
    message(FATAL_ERROR "the lens driver took too few of the ring's samples:\n${out}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "endstop")
  # The automatic mode (0x784 with 8) first calibrates the bottom end stop
  # the lens rests on from the start (its sensor noisy, as a real one: a
  # still, noise-free reading would fail the saturation check as stuck):
  # the traced lens stays on it (-20 µm); the calibration's small offset
  # clears every status bit, and the closed loop then holds the lens at
  # 100 µm (within the sensor fit's 2.6 µm).
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --lens-trace --lens-noise
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_endstop.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}" "command 0x784 status 0x0" "host: requests done: every answer as expected")
  if(NOT out MATCHES "config 2 APS mode 1 reads [0-9]+ APS samples [0-9]+ target 25600 measured [0-9]+ status 0x0\n")
    message(FATAL_ERROR "the end-stop calibration left the loop otherwise:\n${out}")
  endif()
  lens_trace("${out}" trace)
  list(LENGTH trace n)
  set(lowest 1000)
  foreach(line IN LISTS trace)
    trace_um("${line}" um)
    if(um LESS lowest)
      set(lowest ${um})
    endif()
  endforeach()
  if(lowest GREATER -19.9 OR lowest LESS -20.1)
    message(FATAL_ERROR "the lens did not rest on its bottom stop: lowest ${lowest} µm")
  endif()
  math(EXPR last "${n} - 1")
  list(GET trace ${last} line)
  trace_um("${line}" um)
  if(um LESS 97.4 OR um GREATER 102.6)
    message(FATAL_ERROR "the lens was not held at 100 µm after the calibration: ${line}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "reference")
  # The lens's true position over the loop's first 100 ms (the target set
  # before the loop) against the reference simulation of the documented
  # controller on the module's lens, at the run's own bus timing
  # (tools/camera/lens_loop_reference.py): within 0.5 µm at every
  # millisecond, through either chip, with the stabiliser off (its packets
  # on the same bus can leave a sample on the reading before, which the
  # reference does not model).
  # The AD5844's loop started later is followed over the whole stream.
  foreach(run ad5844 cs40l60 ad5844-late)
    set(chip ${run})
    set(requests requests_lens_reference.txt)
    set(window 100)
    if(run STREQUAL "ad5844-late")
      set(chip ad5844)
      set(requests requests_lens_reference_late.txt)
      set(window 590)
    endif()
    execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --focus-chip ${chip} --lens-trace
                            --requests ${CMAKE_CURRENT_LIST_DIR}/${requests}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} --focus-chip ${chip} exited with ${rc}:\n${out}")
    endif()
    expect_in_order("${out}" "command 0x780 status 0x0" "command 0x784 status 0x0"
      "host: requests done: every answer as expected")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/lens_reference_${run}.txt)
    file(WRITE ${file} "${out}")
    execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/lens_loop_reference.py ${file}
                            --ms ${window}
                    OUTPUT_VARIABLE said RESULT_VARIABLE rc)
    message(STATUS "${run}: ${said}")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the ${run} loop is not the reference's: ${said}")
    endif()
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "monitors")
  # A Hall channel stuck at 1500 (past the check's ±1446) fails the
  # automatic mode's saturation check (0x200) and the loop falls back to
  # the backup mode 6; a lens of Q 60, which the loop designed for Q 5
  # cannot hold, is declared unstable (0x10) by the stability monitor,
  # whose events count while the device is at rest (the always-on motion
  # samples of 1 g): the loop stays in mode 1 until the host turns the
  # fall-back on (0x79F), then goes to mode 6 (0x100 as well, the forced
  # backup byte read back by 0x7A4, its open-loop target iterated from
  # where the lens stands); the host's forced backup mode (0x7A5)
  # takes a held lens to mode 6 with 0x100 alone, and a later mode
  # request stays there, after a record one word short and one with a
  # margin past 2046 were refused.
  set(defaults "00000028 00000258 00000258 00000096 0000000c 0000001e 00000005 00000004")
  foreach(run stuck unstable backup forced)
    set(answer "")
    if(run STREQUAL "stuck")
      set(args --lens-noise --lens-hall-stuck 1500 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_endstop.txt)
      set(bit 0x200)
      set(mode 6)
    elseif(run STREQUAL "forced")
      set(args --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_forced.txt)
      set(bit 0x100)
      set(mode 6)
      set(answer "1024 bytes, command 0x7a4 status 0x0[^\n]*\n[^\n]*host:   \\+8: 00000000 00000000 00000001 00000fa0 ${defaults}( [^\n]*)?\n")
    else()
      set(args --lens-q 60 --platform 0xe5 --aon-samples 400 --aon-still)
      if(run STREQUAL "unstable")
        list(APPEND args --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_reference.txt)
        set(bit 0x10)
        set(mode 1)
      else()
        list(APPEND args --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_backup.txt)
        set(bit 0x110)
        set(mode 6)
        set(answer "1024 bytes, command 0x7a4 status 0x0[^\n]*\n[^\n]*host:   \\+8: 00000000 00000000 00000001 00000fa0 ${defaults}( [^\n]*)?\n")
      endif()
    endif()
    execute_process(COMMAND ${IMAGE} --host auto --run-us 1750000 ${args}
                            --debug "find LensDrv0" --debug "info $LensDrv0"
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} (${run}) exited with ${rc}:\n${out}")
    endif()
    if(NOT out MATCHES "host: requests done: every answer as expected")
      message(FATAL_ERROR "the ${run} run's requests were not all answered as expected:\n${out}")
    endif()
    if(answer AND NOT out MATCHES "${answer}")
      message(FATAL_ERROR "the ${run} run's offset-calibration parameters read back otherwise:\n${out}")
    endif()
    # The switch takes over the open-loop target that holds the lens where
    # it stands: the iteration starts from the position last measured.
    if(run STREQUAL "backup" AND NOT out MATCHES "GetZGCOLTarget Iter 0: zDesired: -?[1-9][0-9]*\\.")
      message(FATAL_ERROR "the backup switch's open-loop target did not start from the lens's position:\n${out}")
    endif()
    if(run STREQUAL "forced")
      expect_in_order("${out}" "command 0x7a5, 52 bytes" "1024 bytes, command 0x7a5 status 0x1"
        "LensDrv0: offset calibration refused: saturation margins 2047, 600 outside 0..2046"
        "1024 bytes, command 0x7a5 status 0x1" "1024 bytes, command 0x7a5 status 0x0"
        "Invalid Offset correctins scheme  0x00000009" "1024 bytes, command 0x7a7 status 0x0")
    endif()
    if(NOT out MATCHES "APS mode ([0-9]+) reads [0-9]+ APS samples [0-9]+ target [0-9-]+ measured [0-9-]+ status (0x[0-9a-f]+)\n")
      message(FATAL_ERROR "the lens driver printed no status (${run}):\n${out}")
    endif()
    set(status ${CMAKE_MATCH_2})
    math(EXPR set "${status} & ${bit}")
    math(EXPR instability "${status} & 0x10")
    if(NOT set EQUAL bit OR NOT CMAKE_MATCH_1 EQUAL mode OR (run STREQUAL "forced" AND NOT instability EQUAL 0))
      message(FATAL_ERROR "the ${run} lens left mode ${CMAKE_MATCH_1}, status ${status} (not mode ${mode} with ${bit}):\n${out}")
    endif()
    message(STATUS "${run}: mode ${CMAKE_MATCH_1} status ${status}")
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "focus")
  # The host's focus positions through the AF driver's focus machine, the
  # loop off: the plant (`--lens-trace`) rests before the first, settles at
  # a position of its own after each move (two positions a few µm apart);
  # the channel's stop parks it (the driver's position 0, its focus run
  # ended: the trace ends with the control tick at the stop); the last
  # request is the one completed, and a position past 255 is refused.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1400000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_af.txt
                          --lens-trace --debug "find LensAfDrv0" --debug "info $LensAfDrv0"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "command 0x702, 20 bytes" "LensAfDrv0: move 0 -> 200: first step 200+0/65536, then 16667 us"
    "1024 bytes, command 0x702 status 0x0" "LensAfDrv0: move done at 200"
    "command 0x702, 20 bytes" "LensAfDrv0: move 200 -> 198: first step 198+0/65536, then 16667 us"
    "1024 bytes, command 0x702 status 0x0" "LensAfDrv0: move done at 198"
    "command 0x702, 20 bytes" "LensAfDrv0: move 198 -> 160" "1024 bytes, command 0x702 status 0x0"
    "LensAfDrv0: move done at 160"
    "RunCommand: focus position 256 refused: 0..255" "1024 bytes, command 0x702 status 0x1"
    "LensAfDrv0: move 160 -> 0 (park): first step 0+0/65536" "LensAfDrv0: parked at 0"
    "host: debug| OBJECT: LensAfDrv0 child of FlowRidezLensController"
    "host: debug|   started 0 focus run 0 state 0 position 0 target 0"
    "host: debug|   requests: pending 0xa0 completed 0xa0; updates free 8 delayed 0; forced parks 0")
  lens_trace("${out}" trace)
  # The window's mean (µm) and its spread.
  function(window_um first last var spread)
    set(sum 0)
    set(low 1000000)
    set(high -1000000)
    foreach(i RANGE ${first} ${last})
      list(GET trace ${i} line)
      trace_um("${line}" um)
      string(REGEX REPLACE "\\." "" milli "${um}")
      math(EXPR sum "${sum} + ${milli}")
      if(milli LESS low)
        set(low ${milli})
      endif()
      if(milli GREATER high)
        set(high ${milli})
      endif()
    endforeach()
    math(EXPR n "${last} - ${first} + 1")
    math(EXPR mean "${sum} / ${n}")
    math(EXPR width "${high} - ${low}")
    set(${var} ${mean} PARENT_SCOPE)
    set(${spread} ${width} PARENT_SCOPE)
  endfunction()
  # Rest, then each move's last 50 ms (the requests 200 ms apart from
  # 0.53 s); nm.
  window_um(100 500 rest restSpread)
  window_um(680 729 far farSpread)
  window_um(880 929 near nearSpread)
  window_um(1080 1129 mid midSpread)
  message(STATUS "rest ${rest} nm, 200: ${far} nm, 198: ${near} nm, 160: ${mid} nm")
  foreach(w rest far near mid)
    if(${w}Spread GREATER 1000)
      message(FATAL_ERROR "the lens did not settle in the ${w} window (${${w}Spread} nm apart):\n${out}")
    endif()
  endforeach()
  math(EXPR small "${far} - ${near}")
  if(NOT far GREATER mid OR NOT mid GREATER rest OR small LESS 1000 OR small GREATER 8000)
    message(FATAL_ERROR "the moves did not land in their order (rest ${rest}, 200 ${far}, 198 ${near}, 160 ${mid} nm):\n${out}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "focus_closed")
  # The same road with the loop closed: each logical position lands the
  # plant at its place over the search limits (within 1 µm over the last
  # 50 ms before the next request), the park ends at the neutral position.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_af_closed.txt --lens-trace
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "LensAfDrv0: move 0 -> 128: first step 128+0/65536" "LensAfDrv0: move done at 128"
    "LensAfDrv0: move 128 -> 64: first step 64+0/65536" "LensAfDrv0: move done at 64"
    "LensAfDrv0: move 64 -> 108 (park)" "LensAfDrv0: parked at 108")
  if(out MATCHES "no focus search limits")
    message(FATAL_ERROR "a closed-loop move found no search limits:\n${out}")
  endif()
  # The trace ends with the stop's last control tick (about 940 ms).
  string(REGEX MATCHALL "lens-trace: [0-9]+ ms -?[0-9.]+ um" trace "${out}")
  # ms window, the target in nm (51200 x P / 255 / 256 µm).
  foreach(w "680;729;100392" "880;929;50196")
    list(GET w 0 first)
    list(GET w 1 last)
    list(GET w 2 want)
    foreach(i RANGE ${first} ${last})
      list(GET trace ${i} line)
      trace_um("${line}" um)
      string(REGEX REPLACE "\\." "" nm "${um}")
      math(EXPR off "${nm} - ${want}")
      if(off LESS -1000 OR off GREATER 1000)
        message(FATAL_ERROR "the closed-loop lens was at ${um} µm at ${i} ms, not within 1 µm of ${want} nm")
      endif()
    endforeach()
  endforeach()
  message(STATUS "closed loop: 128 and 64 held at their places over the search limits")
endif()
if(NOT DEFINED PART OR PART STREQUAL "ois")
  # The CS40L60 on channel 0 is the stabiliser as well; the always-on
  # samples turn 1°/s about y for the 2 s of streaming. In video (mode 5)
  # the adaptive high-pass sits at its least cut-off (0.6 Hz) and the
  # target holds its lag, rate / (2π 0.6) + one sample's turn (4.718 mrad),
  # through the actuator's focal length: f tan(4.718 mrad) on y, 0 on x.
  # In still stabilisation (mode 1) the turn since the switch grows past
  # the end stop by 1.5 s: the target rests on it (100 µm). The lens
  # controller's store took every sample of the stream, all regular.
  foreach(mode 5 1)
    file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois.txt requests)
    string(REPLACE "0x743 0 5" "0x743 0 ${mode}" requests "${requests}")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_ois_${mode}.txt)
    file(WRITE ${file} "${requests}")
    execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --focus-chip cs40l60
                            --aon-samples 560 --aon-turn 1000 --requests ${file}
                            --debug "find LensDrv0" --debug "info $LensDrv0"
                            --debug "find FlowRidezLensController" --debug "info $FlowRidezLensController"
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR out MATCHES "always-on WRONG")
      message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
    endif()
    expect_in_order("${out}" "command 0x743 status 0x0" "host: requests done: every answer as expected"
      "host: debug| OBJECT: LensDrv0 child of FlowRidezLensController")
    if(NOT out MATCHES "OIS mode ${mode} samples (3[89][0-9]|40[0-9]) steps [0-9]+ focal ([0-9]+) target (-?[0-9]+) (-?[0-9]+) ")
      message(FATAL_ERROR "the stabiliser did not run mode ${mode} on the stream's samples:\n${out}")
    endif()
    set(focal ${CMAKE_MATCH_2})
    set(x ${CMAKE_MATCH_3})
    set(y ${CMAKE_MATCH_4})
    if(mode EQUAL 5)
      math(EXPR want "${focal} * 4718 / 1000000")
      math(EXPR lo "${want} * 97 / 100")
      math(EXPR hi "${want} * 103 / 100")
    else()
      set(lo 25600)
      set(hi 25600)
    endif()
    if(NOT x EQUAL 0 OR y LESS lo OR y GREATER hi)
      message(FATAL_ERROR "mode ${mode}: the target (${x}, ${y}) is not (0, ${lo}..${hi}):\n${out}")
    endif()
    if(NOT out MATCHES "motion samples stored (3[89][0-9]|40[0-9]) \\(ring [0-9]+\\) regular 65535 bad 0 missed 0 jitter 0 ")
      message(FATAL_ERROR "the motion store's counters are not a whole regular stream:\n${out}")
    endif()
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "ois_faults")
  # With the ring's faults (--aon-faults): a message of kind 201 and a
  # sample of 60 bytes are counted bad and give no sample, the left-out
  # sample is one missed, a sample whose size byte leaves out the rates is
  # a good one; the loop runs on the others as before.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --focus-chip cs40l60
                          --aon-samples 560 --aon-turn 1000 --aon-faults
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                          --debug "find FlowRidezLensController" --debug "info $FlowRidezLensController"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "always-on WRONG")
    message(FATAL_ERROR "${IMAGE} --aon-faults exited with ${rc}:\n${out}")
  endif()
  if(NOT out MATCHES "motion samples stored (3[89][0-9]|40[0-9]) \\(ring [0-9]+\\) regular 65535 bad 2 missed 1 jitter 0 ")
    message(FATAL_ERROR "the motion store did not count the ring's faults:\n${out}")
  endif()
  if(NOT out MATCHES "OIS mode 5 samples (3[89][0-9]|40[0-9]) steps [0-9]+ focal [0-9]+ target 0 [1-9][0-9]+ ")
    message(FATAL_ERROR "the stabiliser stopped on the ring's faults:\n${out}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "ois_800")
  # At 800 Hz (--aon-800) the store's intervals of 1250 µs are regular (the
  # bounds 500-2500 µs) and its 1600 samples are full after the 2 s (the
  # oldest replaced); the video target holds the same lag (the samples'
  # times are their reception's, whole milliseconds, the prediction's 8 ms
  # on top) within 10 %.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --focus-chip cs40l60
                          --aon-samples 560 --aon-turn 1000 --aon-800
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                          --debug "find FlowRidezLensController" --debug "info $FlowRidezLensController"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "always-on WRONG")
    message(FATAL_ERROR "${IMAGE} --aon-800 exited with ${rc}:\n${out}")
  endif()
  if(NOT out MATCHES "motion samples stored 1[56][0-9][0-9] \\(ring 1600\\) regular 65535 bad 0 missed 0 jitter 0 ")
    message(FATAL_ERROR "the 800 Hz stream did not fill the store regularly:\n${out}")
  endif()
  if(NOT out MATCHES "OIS mode 5 samples 1[56][0-9][0-9] steps [0-9]+ focal ([0-9]+) target 0 ([0-9]+) ")
    message(FATAL_ERROR "the stabiliser did not run on the 800 Hz samples:\n${out}")
  endif()
  math(EXPR lo "${CMAKE_MATCH_1} * 4718 * 90 / 100000000")
  math(EXPR hi "${CMAKE_MATCH_1} * 4718 * 110 / 100000000")
  if(CMAKE_MATCH_2 LESS lo OR CMAKE_MATCH_2 GREATER hi)
    message(FATAL_ERROR "at 800 Hz the target ${CMAKE_MATCH_2} is not ${lo}..${hi}:\n${out}")
  endif()
endif()
