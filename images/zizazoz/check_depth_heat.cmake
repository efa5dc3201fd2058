# K9x's laser guards in a run (platform 0x54, requests_depth_heat.txt):
# the FrontIR projector's thermistor warmed to 75 C, its temperatures read
# through the host's query: thermal protection ("NTC overheated", the
# projector off), its health word with the overheat event (0x40000); the
# BackVavevo emitter switched on while cool (its active register 1 over
# bus 9), warmed to 75 C: the reading puts the laser in standby, a second
# turn-on is refused ("PROJECTOR IS OFF."), the health word is 0x40000
# (overheated) and the active register reads 0.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_depth_heat.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the K9x heat session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "heat step 1: the projector's thermistor at 75 C"
  "VOZIDI - NTC Temp(ACT): 75."
  "VOZIDI thermal ("
  ") - NTC overheated 75."
  "Projector is OFF!"
  "LEDTorchControl: "
  "PROJECTOR IS OFF"
  "command 0x613 status 0x0"
  "CStrobeVozidi ValidateConfig- Projector had an overheat event!"
  "command 0x148 status 0x0"
  "allow on projector (ToF)."
  "command 0x603 status 0x0"
  "+8: 00000009 00000033 00000055 00000001 01000000 00000001"
  "heat step 9: the emitter's thermistor at 75 C"
  "DOZIRE thermal ("
  ") - NTC overheated 7"
  "Projector is OFF!"
  "command 0x613 status 0x0"
  "BackVavevoStrobe: PROJECTOR IS OFF."
  "command 0x603 status 0x0"
  "command 0x148 status 0x0"
  "+8: 00000005 00000000 00040000"
  "+8: 00000009 00000033 00000055 00000001 00000000 00000001"
  "host: requests done: every answer as expected")
# The projector's health word carries the overheat event whatever else it says.
if(NOT out MATCHES "\\+8: 00000003 00000000 ([0-9a-f]+)[ \n]")
  message(FATAL_ERROR "no health word of channel 3:\n${out}")
endif()
math(EXPR overheat "0x${CMAKE_MATCH_1} & 0x40000")
if(NOT overheat)
  message(FATAL_ERROR "channel 3's health word 0x${CMAKE_MATCH_1} lacks the overheat event")
endif()
# After the warming the emitter never leaves standby again.
string(FIND "${out}" "heat step 9" at)
string(SUBSTRING "${out}" ${at} -1 after)
if(after MATCHES "DOZIRE thermal [^\n]*back ON" OR after MATCHES "00000055 00000001 01000000")
  message(FATAL_ERROR "the emitter came on again while hot:\n${after}")
endif()
