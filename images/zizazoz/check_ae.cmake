# Kaltro's exposure loop on the sensor's grey scene (10 codes/ms at
# 6500 K, requests_ae.txt): statistics with the pedestal off, "AE2IC",
# the capture's exposure path, the sensor. Per phase the sensor's exposure
# x gain (its "sensor: frame F exposure E us gain 0xG" lines) must stop
# changing (five frames alike) within 30 frames of the start and within 20
# of each scene step; doubling the brightness halves it, a quarter of the
# first scene quadruples it (gain above 1x once the integration is as long
# as the configuration's longest frame allows: twice its 40 ms, as the
# controller sets the exposure boundaries), each within what the AE's
# stable range leaves; and the first exposure is not the shortest. The
# AE holds once the scene's brightness is within 8 of its target of 200,
# and at the convergence speeds of 128 the controller's set-up gives it
# approaches a new scene over a few frames, so it stops at the edge of
# that range it reaches first: each settled product lies within 4 % of
# its scene's ideal, and a ratio of two within 208/192 of the ideal ratio. The host model checks each delivered
# frame's host metadata against the exposure the sensor applied to it,
# and the DEBUG tool's tree of algorithm control, taken while the channel
# streams, names its raw, back-end scaler and statistics drivers.
execute_process(COMMAND ${IMAGE} --host auto --run-us 6000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ae.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
# Algorithm control holds channel 4's block drivers while the channel
# streams.
foreach(driver RawProcDrv04 BESProcDrv04 FEStatsProcDrv04)
  if(NOT out MATCHES "debug> tree \\$AlgoCtrl[^>]*debug\\|[^\n]* - AlgoCtrl${driver}\n")
    message(FATAL_ERROR "the DEBUG tree of AlgoCtrl names no AlgoCtrl${driver}:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "host metadata: frame 7, [^\n]*, exposure [1-9][0-9]* us")
  message(FATAL_ERROR "the host metadata of frame 7 names no exposure:\n${out}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ae_settle.cmake)
string(REGEX MATCHALL "sensor: frame [0-9]+ exposure [0-9]+ us gain 0x[0-9a-f]+|scene step [0-9]+" items "${out}")
# Phases: lists of "exposure,gain" per frame, split at each scene step.
set(phase 0)
set(phase0 "")
foreach(item IN LISTS items)
  if(item MATCHES "^scene step")
    math(EXPR phase "${phase} + 1")
    set(phase${phase} "")
  elseif(item MATCHES "exposure ([0-9]+) us gain (0x[0-9a-f]+)")
    math(EXPR g "${CMAKE_MATCH_2}")
    list(APPEND phase${phase} "${CMAKE_MATCH_1},${g}")
  endif()
endforeach()
if(NOT phase EQUAL 2)
  message(FATAL_ERROR "expected two scene steps, saw ${phase}:\n${out}")
endif()

# A phase settles within `limit` frames (its product in `var`) and ends
# where it settled.
function(settled name limit var)
  set(frames ${${name}})
  ae_five_alike(${name} "${frames}" ${limit} settled)
  set(last ${settled})
  # The phase must end where it settled.
  list(GET frames -1 f)
  string(REPLACE "," ";" eg "${f}")
  list(GET eg 0 e)
  list(GET eg 1 g)
  math(EXPR p "${e} * ${g}")
  if(NOT p EQUAL last)
    message(FATAL_ERROR "${name}: settled at ${last}, ends at ${p} (${frames})")
  endif()
  set(${var} ${last} PARENT_SCOPE)
  set(${var}_exposure ${e} PARENT_SCOPE)
  set(${var}_gain ${g} PARENT_SCOPE)
endfunction()

# r / s within the AE's stable range of num / den (integers: 1000ths):
# both ends of the ratio may stop up to 8 off the target of 200.
set(ae_target 200)
set(ae_stable_range 8)
function(ratio_near what r s num den)
  math(EXPR got "${r} * 1000 / ${s}")
  math(EXPR want "${num} * 1000 / ${den}")
  math(EXPR lo "${want} * (${ae_target} - ${ae_stable_range}) / (${ae_target} + ${ae_stable_range})")
  math(EXPR hi "${want} * (${ae_target} + ${ae_stable_range}) / (${ae_target} - ${ae_stable_range})")
  if(got LESS lo OR got GREATER hi)
    message(FATAL_ERROR "${what}: ${got}/1000 of the first, not ${want}/1000 within ${lo}..${hi}")
  endif()
endfunction()

settled(phase0 30 first)
settled(phase1 20 doubled)
settled(phase2 20 quarter)
if(first_exposure LESS 1000)
  message(FATAL_ERROR "the first scene settled at the shortest exposures: ${first_exposure} us")
endif()
ratio_near("doubled brightness" ${doubled} ${first} 1 2)
ratio_near("a quarter of the brightness" ${quarter} ${first} 4 1)
if(NOT quarter_gain GREATER 256 OR quarter_exposure GREATER 80000)
  message(FATAL_ERROR "a quarter: exposure ${quarter_exposure} us gain ${quarter_gain}, not the gain past 1x")
endif()

# A manual exposure holds: from the first frame that carries it, every
# frame the sensor sends until STOP has it.
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_manual.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "command 0x201 status 0x0"
   OR NOT out MATCHES "command 0x23c status 0x0")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer, a refused AE stop or manual exposure:\n${out}")
endif()
string(REGEX MATCHALL "sensor: frame [0-9]+ exposure [0-9]+ us gain 0x[0-9a-f]+" frames "${out}")
set(held 0)
set(manual FALSE)
foreach(f IN LISTS frames)
  if(f MATCHES "exposure 10000 us gain 0x200$")
    set(manual TRUE)
    math(EXPR held "${held} + 1")
  elseif(manual)
    message(FATAL_ERROR "the manual exposure did not hold: ${f} after ${held} frames:\n${out}")
  endif()
endforeach()
if(held LESS 5)
  message(FATAL_ERROR "the manual exposure held ${held} frames, 5 or more wanted:\n${out}")
endif()

# A manual exposure holds while the exposure loop runs (the host suspends
# the loop for it first): from the first frame that carries it, every
# frame has it until the host resumes the loop, which then leaves it for
# the scene's exposure (a scene of 100 codes/ms sets about 1.3 ms).
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 100:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_manual_running.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "command 0x23c status 0x0"
   OR NOT out MATCHES "command 0x227 status 0x0")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer, a refused manual exposure or resume:\n${out}")
endif()
string(REGEX MATCHALL "sensor: frame [0-9]+ exposure [0-9]+ us gain 0x[0-9a-f]+|IO request [0-9]+: command 0x227"
       items "${out}")
set(held 0)
set(manual FALSE)
set(resumed FALSE)
set(after "")
foreach(f IN LISTS items)
  if(f MATCHES "command 0x227")
    set(resumed TRUE)
  elseif(f MATCHES "exposure 10000 us gain 0x200$" AND NOT resumed)
    set(manual TRUE)
    math(EXPR held "${held} + 1")
  elseif(manual AND NOT resumed)
    message(FATAL_ERROR "the manual exposure did not hold while the loop ran: ${f} after ${held} frames:\n${out}")
  elseif(resumed)
    set(after "${f}")
  endif()
endforeach()
if(held LESS 8)
  message(FATAL_ERROR "the manual exposure held ${held} frames before the resume, 8 or more wanted:\n${out}")
endif()
if(NOT after MATCHES "exposure ([0-9]+) us" OR CMAKE_MATCH_1 GREATER 2000)
  message(FATAL_ERROR "after the resume the loop did not take the scene's exposure back (last: ${after}):\n${out}")
endif()
