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
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(module calibrated default)
  set(nvm)
  if(module STREQUAL "calibrated")
    set(nvm --imx405-nvm ${NVM})
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 2900000 --platform 0xe5 --focus-chip cs40l60 ${nvm}
                          --aon-samples 560 --aon-shake 500
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois.txt
                          --debug "find LensDrv0" --debug "info $LensDrv0"
                          --debug "find LensDrv00" --debug "info $LensDrv00"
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
  if(module STREQUAL "calibrated")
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
