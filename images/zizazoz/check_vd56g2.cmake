# K9x (platform 0x54) with its infrared part a VD56G2 (--vd56g2): the
# probe makes the successor's driver ("Serrel 0b01"), configuration 0 of
# channel 3 boots it from its built-in blocks (the model enters standby
# only after its certificate and patch) and its start streams 1104 x 1312
# frames into the capture, none dropped; the diagnostic commands reach the
# driver: (1, 2) dumps the status registers (the identity 50 62 0b 01 at
# 0x0000, the last line at 0x07e8), the key report has no key to show,
# the module record prints, and the VD56G0's dump code does nothing here.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x54 --vd56g2
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_vd56g2.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the VD56G2 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "Serrel 0b01"
  "command 0x107 status 0x0"
  "command 0x51c status 0x0"
  "VD56G2 successfully boot up. 2"
  "command 0x100 status 0x0"
  "BES 0 on src 1104x1312"
  "command 0x101 status 0x0"
  "Output frames = 5, droppedFrames = 0"
  "debug> special $FrontIRSensor 1 2 0 0"
  "0000 : 50 62 0b 01"
  "07e8 : "
  "debug> special $FrontIRSensor 2 0x4B455952 0 0"
  "PublicKeyGet: Not Available. 56"
  "VD56G2: EC Public Keys:"
  "VD56G2 KCV Status: 00 00 00 00"
  "debug> special $FrontIRSensor 2 0x4B455954 0 0"
  "PublicKeyGet: Not Available. 56"
  "debug> special $FrontIRSensor 1 0 0 0"
  "nvm version: 0"
  "bar code: 00000000"
  "debug> special $FrontIRSensor 0x44554D50 0 0 0"
  "debug special: called"
  "host: requests done: every answer as expected")
# The VD56G0's dump code is not this part's: one dump only.
string(REGEX MATCHALL "TERMINAL \\[0\\] 07e8 : " dumps "${out}")
list(LENGTH dumps n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one status dump, saw ${n}:\n${out}")
endif()
