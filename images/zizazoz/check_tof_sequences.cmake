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
# nominal clock, 22.2 ms at the sensor's VT-PLL multiplier 300: four of
# them leave 36.1 ms of the 125 ms period) and its trigger, not missed;
# every answer as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1400000 --platform 0x54
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the K9x session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(CAMERA_CONFIG_SELECT 0 of channel 5)"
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
  "TBC Seq Duration = 88888888.89, FPS Delay = 36111111.11, BLNK Delay = 14218888.64"
  "(CH_STOP of channel 5)"
  "host: requests done: every answer as expected")
foreach(fault "TofFrameSeqSetFrame failed" "TofBankConfigCopy failed" "Bad VBD coefficient version"
              "FSync trigger was missed" "Invalid FPS setting")
  string(FIND "${out}" "${fault}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the programming failed (${fault}):\n${out}")
  endif()
endforeach()
string(FIND "${out}" "Sequences overlap [0,3], [4,5]" wrongly)
if(NOT wrongly EQUAL -1)
  message(FATAL_ERROR "the sequences [0, 3] and [4, 5] were refused:\n${out}")
endif()
