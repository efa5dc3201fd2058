# The strobe's properties on Y6x's BackWide camera with its LM3566
# (requests_strobe_properties.txt): each write logs its line, the
# external-flash record read back carries the enable's swapped bytes and
# the on and off latencies, the debug entry reads 0 on this chip, and the
# flash that follows is programmed without the NTC bit (mode 0x09 torch,
# 0x23 armed, against 0x19 and 0x33 with it) and with the IVFM override's
# threshold bits (0x19 against the board's 0x11); the main flash's maximum
# of 0x40 (0x3104) holds its cool LED to 245 mA (949 mA without).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0xe0 --flash lm3566
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_strobe_properties.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "ISP_PROPERTY_IC_STROBE_NTC_ENABLE: value: 0x0"
  "ISP_PROPERTY_IC_STROBE_IVFM_OVERRIDE: value: 0x3"
  "ISP_PROPERTY_IC_STROBE_INT_EXT_ENABLE: L:8218 0x0201"
  "ISP_PROPERTY_IC_STROBE_EXT_ON_OFF_LATENCY: On: 100, Off: 50"
  "ISP_PROPERTY_IC_STROBE_STROBE_CURRENT_OVERRIDE: value: 0x40"
  "command 0x62a status 0x0" "+8: 00000000 00000102 00000000 00320064"
  "command 0x123 status 0x0" "+8: 00000000 00003000 00000000"
  "SetPreFlash: IVFMThreshold Override: reg: 0x19"
  "LM3566 1: torch 49 mA cool, 0 mA warm (mode 0x09, IVFM 0x19)"
  "LM3566 1: flash armed 245 mA cool, 11 mA warm (mode 0x23, IVFM 0x19)"
  "host: requests done: every answer as expected")
