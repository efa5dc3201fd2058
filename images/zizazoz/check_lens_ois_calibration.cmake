# K71x's rear module with a stabiliser calibration (NVM: imx405_nvm.py
# --ois, project 0x24 and its Vaskel block of revision 6) and the
# always-on samples shaking 0.5° at 2 Hz, the stabiliser in video (mode
# 5): the module's block is parsed and its record reaches the lens
# controller, whose controller sets load from its plant (75 Hz, Q 5),
# and the CS40L60, which takes the simulated lens shift's scales: 10 Hall
# codes a µm give hToMicrons 65536 / 10 = 6553 (1/256 µm a code, Q8), 4
# drive codes a µm micronsToB 4 · 256 = 1024, and the Hall readings at
# the 120 µm shift stops (±1200) stops of 1200 · 6553 / 256 = 30717. The
# same run on the default module (no Vaskel block) gives the actuator no
# record: its scales stay 0 and the end stops the loop's ±25600.
# With the block the lens follows: the module's controller (0, off the
# chip) closes the loop through the chip's open-loop drive (mode 0x0001)
# and the shift's plant, on A2 (the position the chip's) and on A1 (the
# driver's, from the Hall pair). Over the run's last second the true shift about
# y swings centred by about the focal length's share of the 0.5° shake
# (70-110 % of f·tan 0.5°), x stays still; at the DEBUG moment the
# firmware's measured position at its last step is the true shift then
# (within 1 µm) and its target within 8 µm of it (the loop's lag behind a target moving at
# most 2π·2 Hz·35 µm a second). Without the block the lens stays at rest.
# MODULE names the one run to check (calibrated, calibrated-a1, default);
# without it, all.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(modules calibrated calibrated-a1 default)
if(DEFINED MODULE)
  set(modules ${MODULE})
endif()
foreach(module ${modules})
  set(nvm)
  set(chip cs40l60)
  if(module MATCHES "^calibrated")
    set(nvm --imx405-nvm ${NVM})
  endif()
  if(module STREQUAL "calibrated-a1")
    set(chip cs40l60-a1)
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --focus-chip ${chip} ${nvm}
                          --aon-samples 560 --aon-shake 500
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                          --debug "find BackWideAutoFocus" --debug "info $BackWideAutoFocus"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "always-on WRONG")
    message(FATAL_ERROR "${IMAGE} (${module} module) exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}" "command 0x743 status 0x0" "host: requests done: every answer as expected"
    "host: debug| OBJECT: LensDrv0 child of FlowRidezLensController")
  if(NOT out MATCHES "OIS mode 5 samples (3[89][0-9]|40[0-9]) steps [0-9]+ focal [0-9]+ target 0 (-?[0-9]+) ")
    message(FATAL_ERROR "${module} module: the stabiliser did not run in video on the shake:\n${out}")
  endif()
  if(CMAKE_MATCH_2 EQUAL 0 OR CMAKE_MATCH_2 GREATER 25600 OR CMAKE_MATCH_2 LESS -25600)
    message(FATAL_ERROR "${module} module: the target ${CMAKE_MATCH_2} does not follow the shake inside the stops:\n${out}")
  endif()
  set(target ${CMAKE_MATCH_2})
  if(NOT out MATCHES "host: debug\\|   OIS mode 5 [^\n]* focal ([0-9]+) [^\n]* measured 0 (-?[0-9]+) ")
    message(FATAL_ERROR "${module} module: no stabiliser line:\n${out}")
  endif()
  math(EXPR swing "${CMAKE_MATCH_1} * 87269 / 256 / 1000000")  # tenths of a µm: f·tan 0.5°
  set(measured ${CMAKE_MATCH_2})
  # The chip's line: the shift now, and its extremes over the last second (µm).
  set(n "(-?[0-9]+\\.[0-9])")
  if(NOT out MATCHES "cs40l60: stabiliser shift [-0-9.]+ ${n} um, last second x ${n}\\.\\.${n} y ${n}\\.\\.${n} um, coils -?[0-9]+ -?[0-9]+, mode 0x0001\n")
    message(FATAL_ERROR "${module} module: the chip's stabiliser line is not the open loop's:\n${out}")
  endif()
  set(range)
  foreach(v "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" "${CMAKE_MATCH_4}" "${CMAKE_MATCH_5}" "${CMAKE_MATCH_1}")
    string(REPLACE "." "" v "${v}")
    string(REGEX REPLACE "^(-?)0+([0-9])" "\\1\\2" v "${v}")
    list(APPEND range ${v})
  endforeach()
  list(GET range 0 xlo)
  list(GET range 1 xhi)
  list(GET range 2 ylo)
  list(GET range 3 yhi)
  list(GET range 4 truth)
  if(module MATCHES "^calibrated")
    math(EXPR centre "${ylo} + ${yhi}")
    math(EXPR span "${yhi} - ${ylo}")
    math(EXPR lo "2 * ${swing} * 7 / 10")
    math(EXPR hi "2 * ${swing} * 11 / 10")
    if(xlo LESS -10 OR xhi GREATER 10 OR centre GREATER 100 OR centre LESS -100 OR span LESS lo OR span GREATER hi)
      message(FATAL_ERROR "the lens does not follow the shake: x ${xlo}..${xhi}, y ${ylo}..${yhi} tenths of a um "
                          "(swing ${lo}..${hi} wanted):\n${out}")
    endif()
    # The true shift at the chip's last bus event: the stabiliser's last step.
    math(EXPR off "${measured} * 10 / 256 - ${truth}")
    math(EXPR behind "${target} * 10 / 256 - ${truth}")
    if(off GREATER 10 OR off LESS -10 OR behind GREATER 80 OR behind LESS -80)
      message(FATAL_ERROR "at the last step the lens is at ${truth} tenths of a um, the firmware measures ${measured}/256 um "
                          "and aims at ${target}/256 um:\n${out}")
    endif()
    message(STATUS "${module} module: the lens swings ${ylo}..${yhi} tenths of a um (f tan 0.5 deg: ${swing}), "
                   "at ${truth} where measured ${measured}/256 and aimed ${target}/256")
  elseif(NOT xlo EQUAL 0 OR NOT xhi EQUAL 0 OR NOT ylo EQUAL 0 OR NOT yhi EQUAL 0)
    message(FATAL_ERROR "default module: the lens moved without a stabiliser record:\n${out}")
  endif()
  if(module MATCHES "^calibrated")
    expect_in_order("${out}" "CNVMParserVaskelCalV6 pVaskelCal = " "Initializing X-axis controller with NVM params:"
      "Initializing Y-axis controller with NVM params:")
    set(want "hToMicrons X +6553\n[^\n]*hToMicrons Y +6553\n.*micronsToB X +1024\n[^\n]*micronsToB Y +1024\n"
             ".*hardStopPX +30717\n[^\n]*hardStopNX +-30717\n[^\n]*hardStopPY +30717\n[^\n]*hardStopNY +-30717\n")
    if(out MATCHES "Unsupport project" OR out MATCHES "OIS calibration has non-finite values")
      message(FATAL_ERROR "the module's stabiliser record was refused:\n${out}")
    endif()
  else()
    set(want "hToMicrons X +0\n[^\n]*hToMicrons Y +0\n.*micronsToB X +0\n.*hardStopPX +25600\n")
    if(out MATCHES "pVaskelCal = ")
      message(FATAL_ERROR "the default module has no Vaskel block:\n${out}")
    endif()
  endif()
  # Neither module hands the actuator a record it cannot use (an all-zero
  # one has no drive scale to invert).
  if(out MATCHES "drive matrix not invertible")
    message(FATAL_ERROR "${module} module: the CS40L60 was handed an unusable record:\n${out}")
  endif()
  string(CONCAT want ${want})
  if(NOT out MATCHES "${want}")
    message(FATAL_ERROR "${module} module: the CS40L60's stabiliser record is not the module's:\n${out}")
  endif()
  message(STATUS "${module} module: the stabiliser's record as the module gives it")
endforeach()
