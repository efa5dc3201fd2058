# The host's strobe override (0x619) reaches the LED flash chips on bus 7
# (Y6x, channel 0): while the torch is lit its currents are the pre-flash
# override's halves in whole mA times the LEDs they drive (0x1A00 and
# 0x2A00 >> 7: 52 and 84 mA for two LM3566 chips and for the LM3567's
# pairs), where the chips' own torch currents (98 and 2, 140 and 2) would
# be without it; off, 0 and 0.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(flash lm3566x2 lm3567)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0xe0 --flash ${flash} --flash-fault 0,0,0
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flash_override.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "--flash ${flash}: exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "--flash ${flash}: a fault:\n${out}")
  endif()
  expect_in_order("${out}" "host: requests done: every answer as expected")
  # Request n is "IO request n" from 0: the override is 5, the torch 6 and
  # its currents 7, off 8 and its currents 9.
  foreach(n 5 6 8)
    if(NOT out MATCHES "IO answer ${n}: message 0xe030000 in place, 1024 bytes, command 0x6[01][0-9a-f] status 0x0")
      message(FATAL_ERROR "--flash ${flash}: answer ${n} is not done:\n${out}")
    endif()
  endforeach()
  expect_in_order("${out}" "IO request 7: " "LED Torch Currents Get [52, 84]"
                  "IO answer 7: message 0xe030000 in place, 1024 bytes, command 0x607 status 0x0"
                  "host:   +8: 00000000 00540034 "
                  "IO request 9: " "LED Torch Currents Get [0, 0]"
                  "IO answer 9: message 0xe030000 in place, 1024 bytes, command 0x607 status 0x0"
                  "host:   +8: 00000000 00000000 ")
endforeach()
