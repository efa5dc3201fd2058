# The lens's factory and host side on K71x's channel 0. PART names the one
# behaviour to check (rohm64293, script); without it, both.
# - rohm64293: the module's ROHM64293 in the AD5844's place (the IMX405
#   module's focus-actuator code 87): the probe after the AD5844's finds it
#   (the module's reference 128 and resonance 80 Hz), the flow wakes it
#   (resonance field 7, reference, wake word), and the host's
#   focus positions 255 and 64 reach the chip as codes 730 and 282 over the
#   native limits 132..732; the stop's park goes to 132 and ramps to the
#   standby reference (512, at once with slew-rate control).
# - script: a CS40L60 as focus actuator and stabiliser, the loop closed at
#   100 µm; the lens test script (data file 16) "1 -1000 -1000 50" started
#   by its property moves only the APS target, to 50 µm, and has stopped
#   when its state is read back.
# - plant: the AF plant identification (0x797) on the AD5844's channel, the
#   simulated lens resonating at 80 Hz (the module's calibration) and at
#   110 Hz: the host reads the record's resonance (read high by the bus
#   time of each sample, low by the step's delay), Q and sensitivity; the
#   110 Hz lens is flagged as off the calibration (0x8). On K71x's second
#   id the always-on samples come: a turn of 1 deg/s leaves the run alone,
#   one of 120 deg/s (above 1.2 rad/s) ends it with the motion bit (0x80)
#   and nothing measured.
# - intrinsic: the position sensor's intrinsic calibration (0x799) on
#   K71x's CS40L60 with the module's stabiliser block: a focus sensor that
#   reads 2 codes more a µm of lens shift along x gives an x coefficient
#   of 2 at both focus positions and the other terms near 0; one without
#   crosstalk gives 0 throughout.
# - vaskel: the stabiliser's plant identification (0x795) and end stops
#   (0x79B) on K71x's CS40L60 with the module's stabiliser block (75 Hz,
#   Q 5, stops at 120 um): the host reads both records; the lens shift at
#   75 Hz reads as the block says (flags 0), one at 90 Hz is flagged as
#   off it (0x8); both axes' stops at the shift's 120 um (the block's
#   within 3/256 um). On K71x's second id a turn of 120 deg/s ends the
#   identification with the motion bit alone.
# - persist: the AF assist's record through the host's store: saved
#   (version 5, 4088 bytes, its check word the host's own CRC of its
#   bytes), loaded back and saved again the same.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
if(NOT DEFINED PART OR PART STREQUAL "rohm64293")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --focus-chip rohm64293
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_rohm64293.txt
                          --debug "find BackWideAutoFocus" --debug "info $BackWideAutoFocus"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} --focus-chip rohm64293 exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "refPos set to 0x80" "vcmResFreq set to 80.000000"
    "LensAfDrv0: move 0 -> 255" "LensAfDrv0: move done at 255"
    "LensAfDrv0: move 255 -> 64" "LensAfDrv0: move done at 64"
    "LensAfDrv0: parked at 0"
    "host: requests done: every answer as expected"
    "referencePos   = 0x80" "enableISRC     = 0x01"
    "host: debug| OBJECT: BackWideAutoFocus child of BackWide"
    "host: debug|   Min position = 132, Max = 732, Step = 143"
    "rohm64293: awake, code 512, reference 128, resonance field 7"
    "rohm64293: drive codes 730 282 132 512\n")
  if(out MATCHES "IsAttached AD5844")
    message(FATAL_ERROR "an AD5844 was found on a module that carries the ROHM64293:\n${out}")
  endif()
endif()
if(NOT DEFINED PART OR PART STREQUAL "script")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --focus-chip cs40l60
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_script.txt
                          --data-file 0 16 ${CMAKE_CURRENT_LIST_DIR}/lens_script.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} with a lens script exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "CmdAFTestScriptSet ch 0, script"
    "CHA-CmdAFTestScriptSet: 1 commands loaded (total commands 1)."
    "command 0x118 status 0x0 (as expected)"
    "command 0x122 status 0x0"
    "command 0x123 status 0x0" "+8: 00000000 00000730 00000000"
    "host: requests done: every answer as expected"
    "host: debug| OBJECT: LensDrv0 child of FlowRidezLensController"
    "OIS mode 4 samples 0 steps 0 focal 1029117 target 0 0"
    "config 3 APS mode 1 reads")
  if(NOT out MATCHES "APS mode 1 reads [0-9]+ APS samples [0-9]+ target 12800 measured (12[0-9][0-9][0-9]) ")
    message(FATAL_ERROR "the script did not take the APS target to 50 µm:\n${out}")
  endif()
  if(CMAKE_MATCH_1 LESS 12544 OR CMAKE_MATCH_1 GREATER 13056)
    message(FATAL_ERROR "the lens did not follow the script's target: ${CMAKE_MATCH_1}:\n${out}")
  endif()
endif()
# A case "F0|LO|HI|CODE|OPTIONS" (the options comma-separated): f0, lo,
# hi, the code into CODE_VAR and the run's own options into extra.
macro(read_lens_case case code_var)
  string(REPLACE "|" ";" fields "${case}")
  string(REPLACE "," ";" fields "${fields}")
  list(GET fields 0 f0)
  list(GET fields 1 lo)
  list(GET fields 2 hi)
  list(GET fields 3 ${code_var})
  set(extra "")
  list(LENGTH fields count)
  if(count GREATER 4)
    list(SUBLIST fields 4 -1 extra)
  endif()
endmacro()
if(NOT DEFINED PART OR PART STREQUAL "plant")
  # f0, the resonance's range, the status, then the run's own options
  # (comma-separated).
  set(cases "80|60|100|0x0|" "110|95|130|0x8|"
            "80|60|100|0x0|--platform,0xe5,--aon-samples,600,--aon-turn,1000"
            "80|0|0|0x80|--platform,0xe5,--aon-samples,600,--aon-turn,120000")
  set(n 0)
  foreach(case ${cases})
    read_lens_case("${case}" status)
    set(moved "")
    if(status STREQUAL "0x80")
      set(moved "moved")
    endif()
    math(EXPR n "${n} + 1")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_lens_plant.txt.in
                   ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_plant_${n}.txt @ONLY)
    execute_process(COMMAND ${IMAGE} --host auto --run-us 2500000 --lens-f0 ${f0} ${extra}
                            --requests ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_plant_${n}.txt
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} --lens-f0 ${f0} ${extra} exited with ${rc}:\n${out}")
    endif()
    expect_in_order("${out}"
      "command 0x797, 76 bytes"
      "1024 bytes, command 0x797 status 0x0 (as expected)"
      "AF identification: resonance "
      "status ${status}\n"
      "host: requests done: every answer as expected")
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "vaskel")
  # The shift's resonance, the identification's range, its flags, then the
  # run's own options (comma-separated).
  set(cases "75|72|78|0x0|" "90|86|94|0x8|"
            "75|0|0|0x80|--platform,0xe5,--aon-samples,600,--aon-turn,120000")
  set(n 0)
  foreach(case ${cases})
    read_lens_case("${case}" flags)
    set(moved "")
    set(endstop "@vsk-endstop 0 115 125")
    if(flags STREQUAL "0x80")
      set(moved "moved")
      set(endstop "")
    endif()
    math(EXPR n "${n} + 1")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_lens_vaskel.txt.in
                   ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_vaskel_${n}.txt @ONLY)
    execute_process(COMMAND ${IMAGE} --host auto --run-us 5000000 --focus-chip cs40l60 --imx405-nvm ${NVM}
                            --ois-f0 ${f0} ${extra}
                            --requests ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_vaskel_${n}.txt
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} --ois-f0 ${f0} ${extra} exited with ${rc}:\n${out}")
    endif()
    expect_in_order("${out}"
      "1024 bytes, command 0x795 status 0x0 (as expected)"
      "stabiliser identification: X "
      "flags ${flags}\n")
    if(NOT moved)
      expect_in_order("${out}" "1024 bytes, command 0x79b status 0x0 (as expected)"
        "stabiliser end stops: X 120.0 -120.0 Y 120.0 -120.0 um, record less measured -3 3 -3 3, serial" "flags 0x0\n")
    endif()
    expect_in_order("${out}" "host: requests done: every answer as expected")
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "intrinsic")
  # The focus sensor's crosstalk (codes a µm along x) and the x
  # coefficient's range the calibration must find.
  foreach(case "2|1.9|2.1" "0|-0.05|0.05")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 crosstalk)
    list(GET fields 1 lo)
    list(GET fields 2 hi)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_lens_intrinsic.txt.in
                   ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_intrinsic_${crosstalk}.txt @ONLY)
    execute_process(COMMAND ${IMAGE} --host auto --run-us 5000000 --focus-chip cs40l60 --imx405-nvm ${NVM}
                            --focus-crosstalk ${crosstalk}
                            --requests ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_intrinsic_${crosstalk}.txt
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${IMAGE} --focus-crosstalk ${crosstalk} exited with ${rc}:\n${out}")
    endif()
    expect_in_order("${out}"
      "1024 bytes, command 0x799 status 0x0 (as expected)"
      "APS intrinsic: x "
      "host: requests done: every answer as expected")
  endforeach()
endif()
if(NOT DEFINED PART OR PART STREQUAL "persist")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_persist.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} with the persistence round trip exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}"
    "persist store: channel 0 saved 4088 bytes"
    "AF-assist record: version 5, 0 samples (newest 0xffff), 0 runs of history, flags 0x0, check word 0x"
    "command 0x165 status 0x0"
    "APEPersistentDataSet: Save 0s Load 0s"
    "persist store: channel 0 record sent back, status 0"
    "persist store: channel 0 saved 4088 bytes"
    "persist store: channel 0 record the same as the one stored"
    "host: requests done: every answer as expected")
endif()
