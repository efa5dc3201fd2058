# K9x's infrared and time-of-flight modules (platform 0x54): the IMX590 on
# channel 5 and the VD56G0 on channel 3 probed at boot; the start of
# channels 3-5 finds the laser emitter beside the IMX590 (identity,
# revision, its safety state unarmed) and the structured-light projector on
# the VD56G0's strobe bus (serial number, state, standby); configuration 0
# of channel 3 boots the VD56G0 from the built-in blocks (standby reached,
# booted) and its start streams until its stop, its 1104 x 1312 frames
# reaching the capture over CSI-2 port 0 and SIF 3; the debug rows read the ES3
# revision stream and ES3 entries that configuration 4 left in the
# IMX590 (0x3E25 = 0x18, 0x492C = 6), write bank
# 1 of the IMX590 on bus 9 and read its TBCERR clear after the host's own
# CRC-16, set after a wrong one; configuration 4 of channel 5 sets the
# IMX590's 256 x 256 time-of-flight mode, its start trains the link and leaves standby
# (its own frame sync, as the time-of-flight sequencer sets it), its stop
# is answered; every answer as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --platform 0x54
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the K9x session failed (${rc}):\n${out}")
endif()
# Channels 3 and 5 start side by side: each channel's lines in its order.
expect_in_order("${out}"
  "IMX590: DID 0590"
  "IMX590: ES3 BackVavevoSensor"
  "(START of channels 3, 4 and 5)"
  "IMX590: module serial"
  "DOZIRE (Addr=0x33) ID=0xe75"
  "DOZIRE Revision is B0"
  "Dozire state: UNARMED"
  "host: requests done: every answer as expected")
expect_in_order("${out}"
  "VD56G0 B0 driver on channel 3"
  "(START of channels 3, 4 and 5)"
  "VOZIDI - SN: 00001716151413121110, hwVer: 102"
  "PROJECTOR Standby."
  "(CAMERA_CONFIG_SELECT 0 of channel 3)"
  "VD56G0 chip status: b0000001 non-provisioned"
  "VD56G0 successfully boot up(1). 2 1"
  "VD56G0 N streaming on"
  "(CH_STOP of channel 3)"
  "VD56G0 streaming off"
  "debug> info $FrontIR"
  "Channel = 3 SIF 3"
  "Config = w(1104), h(1312)"
  "(I2C read of the IMX590's id on bus 9)"
  "(I2C read: the revision stream's 0x3E25)"
  "(I2C read: the ES3 entries' 0x492C)"
  "(I2C write: bank 1 closed with its CRC)"
  "(I2C read: TBCERR clear)"
  "(I2C read: TBCERR set)"
  "host: requests done: every answer as expected")
# Channel 5's start takes the pools of the channels before it on the
# extra heap the host lends (the RAM's heap alone ran out: "no memory").
expect_in_order("${out}"
  "host: extra heap asked 0x6000000: lent"
  "(CAMERA_CONFIG_SELECT 4 of channel 5)"
  "(CH_START of channel 5)"
  "CImageSensorIMX590::ConfigSet 4 4 63088 256"
  "BackVavevo: sensW: 256, sensH: 256"
  "IMX590 Full Link Training Passed: 0x41"
  "BackVavevoSensor StartStreaming sync Self"
  "(CH_STOP of channel 5)"
  "(I2C read of the IMX590's id on bus 9)"
  "host: requests done: every answer as expected")
# The VD56G0's frames reached channel 3's capture: its machine counted
# their rising syncs, and dropped each (no buffers are lent).
if(NOT out MATCHES "events: [^\n]* 32:([2-9]|[1-9][0-9]) " OR NOT out MATCHES "droppedFrames = ([2-9]|[1-9][0-9])")
  message(FATAL_ERROR "the VD56G0's frames did not reach channel 3's capture:\n${out}")
endif()
foreach(refusal "link training has failed" "no memory" "VD56G0 boot up(1) failed" "Checksum verification failed" "Dozire state: ARMED" "not ready after")
  string(FIND "${out}" "${refusal}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${refusal}\" in the K9x session:\n${out}")
  endif()
endforeach()
