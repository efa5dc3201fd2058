# The BackWide camera's flash on bus 7 (Y6x, channel 0): the capture
# filter finds it through the configurator by the sensor's id, and the
# host's torch commands light it. Two LM3566 chips: on at level 255 each
# chip's torch is 0x22 cool (49 mA; 98 mA and 2 mA for the pair), off
# again 0 and 0. One LM3567 with an input-voltage trip: the fault goes to
# the host as an error notification (code 16, the three fault bytes). The
# sensor's temperature comes back as its integer part and 1/32768 (the
# chip model's 38.011 degrees).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session flash faults)
  if(ARGC GREATER 2)
    set(requests ${ARGV2})
  else()
    set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_flash.txt)
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0xe0 --flash ${flash} --flash-fault ${faults}
                          --requests ${requests}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "--flash ${flash}: exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "--flash ${flash}: a fault:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
session(lm3566x2 0,0,0)
# The answers, in order (each line the firmware's own before its answer).
expect_in_order("${out}" "CStrobeLM3566::IsAttached Rev: 03" "ivfmRegPreset: 0x11, ntcVoltage 350mv"
  "command 0x100 status 0x0" "command 0x603 status 0x0"
  "LED Torch Currents Get [98, 2]" "command 0x607 status 0x0" "host:   +8: 00000000 00020062"
  "command 0x602 status 0x0" "LED Torch Currents Get [0, 0]" "command 0x607 status 0x0" "host:   +8: 00000000 00000000"
  "Strobe NTC status Get [0]" "command 0x608 status 0x0"
  "Sensor Temperature Get [38.011]" "command 0x506 status 0x0" "host:   +8: 00000000 00000026 00000180"
  "command 0x517 status 0x0" "host: requests done: every answer as expected")
# The chips' lines come when their writes land: after the request, before
# or after its answer.
foreach(chip "LM3566 1" "LM3566 2")
  expect_in_order("${out}" "IO request 5: command 0x603" "host: ${chip}: torch 49 mA cool, 0 mA warm")
  expect_in_order("${out}" "IO request 7: command 0x602" "host: ${chip}: off")
endforeach()
session(lm3567 0,0x10,0)
expect_in_order("${out}" "command 0x100 status 0x0" "command 0x603 status 0x0" "LED Torch Currents Get [140, 2]"
  "command 0x602 status 0x0" "IO request 9: command 0x608" "Strobe Error: 0x001000  IVFM_Trip"
  "Strobe NTC status Get [0]" "command 0x608 status 0x0" "host: requests done: every answer as expected")
expect_in_order("${out}" "IO request 5: command 0x603" "host: LM3567: torch")
expect_in_order("${out}" "IO request 7: command 0x602" "host: LM3567: off")
# The notification travels on its own channel: it comes after the request,
# before or after the answer and the firmware's own lines.
expect_in_order("${out}" "IO request 9: command 0x608"
  "host: IO_T2H error notification: channel 0 code 0x10 value 0x1000")
# Without a flash chip the torch commands are answered and light nothing.
session(none 0,0,0)
expect_in_order("${out}" "command 0x603 status 0x0" "LED Torch Currents Get [0, 0]" "command 0x602 status 0x0"
  "host: requests done: every answer as expected")
if(out MATCHES "IsAttached Rev")
  message(FATAL_ERROR "a strobe attached without a flash chip:\n${out}")
endif()
# The same torch without the back channel: its timing has the flash's
# bridge interface take its first SPMI transfers while the sensor's
# interface runs its own. Every transfer is answered as its own: none times
# out, no response is taken for another's, no fault is read that the chips
# do not have.
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_flash.txt quiet)
string(REGEX REPLACE "\n0x13 1\n" "\n" quiet "${quiet}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_quiet.txt "${quiet}")
session(lm3566x2 0,0,0 ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_quiet.txt)
expect_in_order("${out}" "CStrobeLM3566::IsAttached Rev: 03" "command 0x603 status 0x0"
  "LED Torch Currents Get [98, 2]" "host: requests done: every answer as expected")
if(out MATCHES "timed out after" OR out MATCHES "Unexpected response" OR out MATCHES "Strobe Error")
  message(FATAL_ERROR "a bus transfer went astray:\n${out}")
endif()
