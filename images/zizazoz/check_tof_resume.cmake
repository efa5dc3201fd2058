# K9x's time-of-flight channel changing its clock, then slowed to 4
# frames a second while it streams (requests_tof_resume.txt). Agile
# clocking first: the sensor's PLL 400 (from 800) and PRI pairs of 100,
# every frame's pulse counts updated at a schedule boundary, the frames
# after it delivered with the new PLL and their configurations at the
# new clock (the host model works out their pulses). Then the rate is taken over at a burst
# (its parameters worked out again), then after each burst the laser is
# switched off with the bias supply 2 V less negative (-17.75 V), and the
# next burst's timer first resumes it: the supply back at the loop's
# -19.75 V and the laser on, the frames after it exposed at that bias and
# delivered to the host with their records, bursts about a second apart.
# After the stop a self-test configuration (8) resets the sequences, so
# the frame pool takes all sixteen frames again.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4200000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tof_resume.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR
   NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the K9x time-of-flight session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "New Frame Rate 32.000000 tbcnum 4"
  "time-of-flight frame 0 at the host: bank 0, kind 5, PLL 800, SPAD bias -20.00 V"
  "command 0x15d status 0x0"
  "TofFrameSeqUpdateFramesDuration: Agile clocking update: PLL=400, B0=100,100, B1=100,100, B2=100,100, B3=100,100"
  "kind 5, PLL 400, SPAD bias -19.75 V, changes"
  ", at the new clock"
  "New Frame Rate 4.000000 tbcnum 4"
  "TofFrameSeqOnFrameDone: laser off after the burst, bias supply -17.75 V"
  "TofDozizovivResume: laser on for bank"
  ", its side band taken, SPAD bias -19.75 V"
  "kind 5, PLL 400, SPAD bias -19.75 V"
  "TofFrameSeqOnFrameDone: laser off after the burst, bias supply -17.75 V"
  "TofDozizovivResume: laser on for bank"
  "Channel 5 Stop takes total"
  "(TOF_FRAME_SET frame 15 of channel 5)")
# No frame is exposed with the laser paused (its bias supply at -17.75 V):
# the burst the rate change starts runs lit, the pause comes after it.
string(REGEX MATCH "IMX590: frame [0-9] on bank [0-3], its side band taken, SPAD bias -17.75 V" dark "${out}")
if(dark)
  message(FATAL_ERROR "a frame exposed with the laser paused (${dark}):\n${out}")
endif()
# Each resume follows a pause, and once 4 frames a second are taken over
# each burst after one is at least 0.9 s after the last (four frames a
# burst; at the 32 before it the laser pauses between bursts too, 0.1 s
# apart).
string(FIND "${out}" "New Frame Rate 4.000000" slow)
string(SUBSTRING "${out}" ${slow} -1 slowed)
string(REGEX MATCHALL "\\[ *[0-9]+ us\\] host: TERMINAL \\[0\\] Tof(FrameSeqOnFrameDone: laser off|DozizovivResume: laser on)"
       events "${slowed}")
set(resumes 0)
set(paused FALSE)
set(last "")
foreach(e ${events})
  string(REGEX REPLACE "^\\[ *([0-9]+) us.*" "\\1" at "${e}")
  if(e MATCHES "laser off")
    set(paused TRUE)
    set(last ${at})
  else()
    if(NOT paused)
      message(FATAL_ERROR "a resume with the laser on:\n${events}")
    endif()
    math(EXPR gap "${at} - ${last}")
    if(gap LESS 900000)
      message(FATAL_ERROR "a burst ${gap} us after the last at 4 frames a second:\n${events}")
    endif()
    set(paused FALSE)
    math(EXPR resumes "${resumes} + 1")
  endif()
endforeach()
if(resumes LESS 3)
  message(FATAL_ERROR "only ${resumes} resumes:\n${out}")
endif()
string(REGEX MATCHALL "time-of-flight frame [0-5] at the host: bank [0-3], kind 5" homes "${out}")
list(LENGTH homes count)
if(count LESS 24)
  message(FATAL_ERROR "only ${count} time-of-flight frames reached the host:\n${out}")
endif()
