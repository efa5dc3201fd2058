# K9x's time-of-flight channel (platform 0x54): before channel 5's start
# the host sends sixteen one-mode frames (PRI 100, 100000 pulses), each
# validated at 8.333 ms with its blanking warning, and a seventeenth that
# the sequencer refuses for want of a frame record; sequences [0, 3] and
# [2, 5] are refused as overlapping, [0, 3] and [4, 5] taken; the SPAD bias
# asked at -20 V (property 0x5D2) reads back -20.00074 V (the bias DAC's
# code 1598). The start reads the module's calibration (the newer layout,
# the closed loop allowed), writes each bank's first frame into the IMX590
# (every transfer's CRC taken), sends the schedule of banks 0 to 3 and
# starts the bias loop; once the sensor streams on its own sync, the first
# burst's parameters at the start's 32 fps (frames of 8.333 ms at the
# sensor's VT-PLL multiplier 800, its nominal clock: four of them leave
# 91.7 ms of the 125 ms period) and its trigger, not missed.
# The IMX590's frames then reach the capture as their side band over
# side-band input 3: each taken, each the frame its sequence names (0 to 3,
# 4 and 5, then round again, with no metadata mismatch), the bias loop fed
# by each (the SPAD bias leaves the -20 V asked by hand for the open
# loop's -19.75 V after the first frame), and after the first burst the
# frame-sync timer triggers each next one, the laser paused after each
# burst (32 fps: the sensor's count says the burst's last frame has
# begun) and resumed by the timer; the stop ends at a frame, not at
# a time-out. Each frame reaches the host (the host metadata and depth-data
# buffers it lent, on the sink's input of the capture) with its side band
# and frame record, every field as the host model reads it: the record's
# kind, the configuration it sent for that frame, the bank, the VT-PLL
# multiplier, the SPAD bias and the bank's change count, in the sequences'
# order; the buffers all come back at the return. Compliance type 5, one shot, asked of the idle channel
# then adds its four frames 100-103 on bank 1 (25000 and 1250000 exposure
# pulses by turns), and built-in sequence 101 on bank 2 one frame of bank
# template 2 numbered 10000 (type 306, none, is refused). Every answer as
# expected.
# (Configuration 4 is a time-of-flight mode: its start leaves the trigger
# to the sequencer, so the first burst's parameters find no cycle
# running.)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --platform 0x54
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the K9x session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(CAMERA_CONFIG_SELECT 4 of channel 5)"
  "(TOF_FRAME_SET frame 0 of channel 5)"
  "ValidateFrameConfig V=0 OM=0 BNK=0x0 INT=0x0 FNUM=0"
  "ValidateFrameConfig REP=0 TE=8.33333"
  "Blanking time too short: 0.000000 < 0.330000"
  "(TOF_FRAME_SET frame 15 of channel 5)"
  "FNUM=15"
  "(TOF_FRAME_SET frame 16 of channel 5 (no free frame))"
  "No free frames for sequence"
  "(TOF_FRAME_SEQUENCE_SET [0, 3] and [2, 5] of channel 5 (overlapping))"
  "Sequences overlap [0,3], [2,5]"
  "(TOF_FRAME_SEQUENCE_SET [0, 3] and [4, 5] of channel 5)"
  "TofFrameSeqCreateSequence N=2 TBC=4 0=0,3,1 1=4,5,1"
  "(PROPERTY_READ 0x5D2 of channel 5: -20.0007 V)"
  "+8: 00000005 000005d2 01312fe4"
  "(CH_START of channel 5)"
  "IMX590 Full Link Training Passed"
  "VBD coefficient version: 144"
  "VBD Closed-loop enable set to: 1"
  "BackVavevo: time-of-flight sequences programmed (0), schedule 0 1 2 3 / 4, bias loop running"
  "BackVavevoSensor StartStreaming sync Self"
  "New Frame Rate 32.000000 tbcnum 4"
  "Frame Duration: Total = 0.008333, Exposure = 0.008003"
  "TBC Seq Duration = 33333333.33, FPS Delay = 91666666.67, BLNK Delay = 329999.75"
  "IMX590: frame 0 on bank 0, its side band taken, SPAD bias -19.99 V"
  "IMX590: frame 1 on bank 1, its side band taken, SPAD bias -19.75 V"
  "IMX590: frame 2 on bank 2, its side band taken"
  "IMX590: frame 3 on bank 3, its side band taken"
  "IMX590: frame 4 on bank 0, its side band taken"
  "IMX590: frame 5 on bank 1, its side band taken"
  "IMX590: frame 0 on bank 0, its side band taken"
  "IMX590: frame 1 on bank 1, its side band taken"
  "TofFrameSeqOnFrameDone: laser off after the burst, bias supply -17.75 V"
  "TofDozizovivResume: laser on for bank"
  "IMX590: frame 2 on bank 2, its side band taken"
  "(CH_STOP of channel 5)"
  "(CH_BUFFER_RETURN of channel 5: the lent buffers back)"
  "(CH_BUFFER_RETURN of channel 5: the depth-data buffers back)"
  "(TOF_COMPLIANCE_MODE_SET 5 one shot of channel 5)"
  "ValidateFrameConfig V=1 OM=123 BNK=0x1 TE=1.000000 TP=6.000000 P=40.000000 INT=0x8d FNUM=100"
  "ValidateFrameConfig V=1 OM=123 BNK=0x1 TE=50.000001 TP=55.000000 P=40.000000 INT=0x8d FNUM=101"
  "FNUM=102"
  "FNUM=103"
  "(TOF_BUILTIN_SEQUENCE_SET 101 on bank 2 of channel 5)"
  "ValidateFrameConfig V=6 OM=256 BNK=0x2 INT=0xaa FNUM=10000"
  "(TOF_BUILTIN_SEQUENCE_SET 306 of channel 5 (no such type))"
  "TofConfigureBuiltinSequence: no built-in type 306"
  "host: requests done: every answer as expected")
# The frames at the host: the hand-set bias in the first, the open loop's
# after it; bank 0 written again for frame 4.
expect_in_order("${out}"
  "(CH_START of channel 5)"
  "time-of-flight frame 0 at the host: bank 0, kind 5, PLL 800, SPAD bias -20.00 V, changes 1"
  "time-of-flight frame 1 at the host: bank 1, kind 5, PLL 800, SPAD bias -19.75 V, changes 1"
  "time-of-flight frame 4 at the host: bank 0, kind 5, PLL 800, SPAD bias -19.75 V, changes 2"
  "time-of-flight frame 5 at the host: bank 1, kind 5"
  "time-of-flight frame 0 at the host: bank 0, kind 5"
  "(CH_STOP of channel 5)")
# Bursts after the first: frames back to back within a burst (8.333 ms
# apart, their 100000 pulses at PLL 800), a later burst the timer's delay
# after the last (over 30 ms on).
string(REGEX MATCHALL "\\[ *([0-9]+) us\\] host: IMX590: frame [0-9] on bank [0-3], its side band taken" frames "${out}")
list(LENGTH frames count)
if(count LESS 8)
  message(FATAL_ERROR "only ${count} time-of-flight frames reached the capture:\n${out}")
endif()
string(REGEX MATCHALL "time-of-flight frame [0-5] at the host: bank [0-3], kind 5" homes "${out}")
list(LENGTH homes count)
if(count LESS 8)
  message(FATAL_ERROR "only ${count} time-of-flight frames reached the host:\n${out}")
endif()
set(gaps 0)
set(last "")
foreach(f ${frames})
  string(REGEX REPLACE "^\\[ *([0-9]+) us.*" "\\1" at "${f}")
  if(last AND at GREATER last)
    math(EXPR d "${at} - ${last}")
    if(d GREATER 30000)
      math(EXPR gaps "${gaps} + 1")
    endif()
  endif()
  set(last ${at})
endforeach()
if(gaps LESS 1)
  message(FATAL_ERROR "no firmware-timed bursts after the first (${gaps} gaps between bursts):\n${out}")
endif()
string(REGEX MATCH "Channel 5 Stop takes total ([0-9]+)" stop "${out}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 GREATER 100)
  message(FATAL_ERROR "channel 5's stop waited for a frame that did not come (${stop}):\n${out}")
endif()
foreach(fault "TofFrameSeqSetFrame failed" "TofBankConfigCopy failed" "Bad VBD coefficient version"
              "FSync trigger was missed" "Invalid FPS setting" "Metadata mismatch" "TBCCNT != 0"
              "its side band dropped" "Frame done timeout" "INVALID DT1 data" "no room for the frame record"
              "sink falls behind" "no depth data buffer")
  string(FIND "${out}" "${fault}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the programming failed (${fault}):\n${out}")
  endif()
endforeach()
string(FIND "${out}" "Sequences overlap [0,3], [4,5]" wrongly)
if(NOT wrongly EQUAL -1)
  message(FATAL_ERROR "the sequences [0, 3] and [4, 5] were refused:\n${out}")
endif()
