# The BackWide camera's flash on bus 7 (Y6x, channel 0) and its IMX603,
# answer by answer (requests_flash.txt; request n is "IO request n"):
# every answer's length, status and words, the firmware's line between the
# request and its answer, and what the chip models saw on their buses.
# Two LM3566 chips: on at level 255 each chip's torch is 0x22 cool (49 mA;
# 98 mA and 2 mA for the pair), off again 0 and 0; a short and an
# input-voltage trip latched while they lit are reported once, reading
# clears them. One LM3567 with an input-voltage trip and an NTC short: the
# fault goes to the host as an error notification (code 16, the three
# fault bytes). The sensor: an HS level of 260 mV refused, 275 mV used at
# the link's training; its temperature as its integer part and 1/32768
# (the chip model's 38.011 degrees); its static defects (the default
# module image, given as the host's module data: 9 pixels in mode 0, (500, 600) and (502, 602) one output
# pixel in binned mode 2 with (335, 9) and (2100, 40)); test pattern 3 on
# and off; 30 fps asked; a first frame of the mode's 3822 lines.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session flash faults)
  if(ARGC GREATER 2)
    set(requests ${ARGV2})
  else()
    set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_flash.txt)
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xe0 --flash ${flash} --flash-fault ${faults}
                          --requests ${requests} --module-data 0 ${CMAKE_CURRENT_BINARY_DIR}/imx603_otp.bin
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "--flash ${flash}: exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "--flash ${flash}: a fault:\n${out}")
  endif()
  expect_in_order("${out}" "host: requests done: every answer as expected")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# answer(N LENGTH ID STATUS [WORDS]): answer N in place with that length,
# id and status; its next line shows WORDS from byte 8 (the rest of the
# room after them).
function(answer n length id status)
  set(head "IO answer ${n}: message 0xe030000 in place, ${length} bytes, command ${id} status ${status}")
  string(FIND "${out}" "${head}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no answer ${n} of ${length} bytes, command ${id} status ${status}:\n${out}")
  endif()
  string(LENGTH "${head}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${out}" ${at} -1 rest)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" 0 ${end} next)
  if(ARGC GREATER 4 AND NOT next MATCHES "host:   \\+8: ${ARGV4}( .*)?$")
    message(FATAL_ERROR "answer ${n} (${id}): words '${next}', not '${ARGV4}':\n${out}")
  endif()
endfunction()

# between(N PIECE...): each piece after IO request N, before its answer.
function(between n)
  string(FIND "${out}" "IO request ${n}: " from)
  string(FIND "${out}" "IO answer ${n}: " to)
  if(from EQUAL -1 OR to EQUAL -1)
    message(FATAL_ERROR "request ${n} or its answer missing:\n${out}")
  endif()
  math(EXPR span "${to} - ${from}")
  string(SUBSTRING "${out}" ${from} ${span} inside)
  expect_in_order("${inside}" ${ARGN})
endfunction()

# before(N PIECE...): each piece after IO request N, before IO request M.
function(before n m)
  string(FIND "${out}" "IO request ${n}: " from)
  string(FIND "${out}" "IO request ${m}: " to)
  if(from EQUAL -1 OR to EQUAL -1)
    message(FATAL_ERROR "request ${n} or ${m} missing:\n${out}")
  endif()
  math(EXPR span "${to} - ${from}")
  string(SUBSTRING "${out}" ${from} ${span} inside)
  expect_in_order("${inside}" ${ARGN})
endfunction()

# lights(TORCH OFF): a chip's writes are queued and released at once, so
# they land when the bus gets to them, before or after answers and later
# requests: the chip lights (TORCH) after the torch-on request, goes off
# (OFF) after that, and not before the torch-off request.
function(lights torch off)
  string(FIND "${out}" "IO request 7: " from)
  string(FIND "${out}" "IO request 9: " to)
  if(from EQUAL -1 OR to EQUAL -1)
    message(FATAL_ERROR "the torch requests are missing:\n${out}")
  endif()
  string(SUBSTRING "${out}" ${from} -1 after)
  expect_in_order("${after}" "${torch}" "${off}")
  math(EXPR span "${to} - ${from}")
  string(SUBSTRING "${out}" ${from} ${span} lit)
  string(FIND "${lit}" "${off}" early)
  if(NOT early EQUAL -1)
    message(FATAL_ERROR "'${off}' before the host turned the torch off:\n${out}")
  endif()
endfunction()

# The sensor's answers and frames, alike with every flash.
function(sensor_answers)
  between(3 "LPDP Illegal Set Output Level: 260 mV")
  answer(3 1024 0x51a 0x1)
  answer(4 1024 0x51a 0x0)
  # The board's level at the sensor's set-up, the host's for the training.
  # The link has no AUX channel: the receiver, set up for the sensor's
  # 9 Gbit/s, paces the training.
  between(6 "IMX603: HS output codes 0x08 0x08" "CLPDPRidez::LinkTraining() with freq: 9000000000"
          "IMX603: HS output codes 0x07 0x07" "HsOutputVoltage (indv) IMX603: 275 mV: reg: 0x07"
          "***** IMX603: Using AUX-LESS LPDP configuration *****" "IMX603 Man Fast Link Training Passed: 0x4d")
  answer(6 1024 0x100 0x0)
  string(FIND "${out}" "CLPDPRidez::LinkTraining()" training)
  string(SUBSTRING "${out}" ${training} -1 trained)
  if(trained MATCHES "HS output codes 0x08")
    message(FATAL_ERROR "the link trained at the board's level, not the host's:\n${out}")
  endif()
  between(13 "Sensor Temperature Get [38.011]")
  answer(13 1024 0x506 0x0 "00000000 00000026 00000180")
  answer(14 1024 0x517 0x0 "00000000 00000000 00000009")
  # The two pixels that bin into one are one pixel of the mode's table.
  answer(15 1024 0x517 0x0 "00000000 00000002 00000003")
  between(16 "IMX603: test pattern 1, colours 0 1023 0 1023" "Sensor Test Pattern Config [3]")
  answer(16 1024 0x503 0x0)
  between(17 "IMX603: test pattern off")
  answer(17 1024 0x503 0x0)
  between(18 "Sensor Frame rate Set [7680]")
  answer(18 1024 0x500 0x0)
  before(6 20 "IMX603: frame 0, 3822 lines of 2224 clocks, 8333 us")
  answer(20 1024 0x101 0x0)
  string(REGEX MATCHALL "IMX603: frame [0-9]+,[^\n]*" frames "${out}")
  foreach(f IN LISTS frames)
    if(NOT f MATCHES "over the link$")
      message(FATAL_ERROR "a frame off its link: ${f}\n${out}")
    endif()
  endforeach()
endfunction()

# The other sessions leave out the rate and the frame (each frame of the
# wide sensor costs the simulation its 12.8 megapixels).
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_flash.txt torch)
string(REGEX REPLACE "\n0x500 [^\n]*\nwait [^\n]*\n" "\n" torch "${torch}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_torch.txt "${torch}")
set(torch ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_torch.txt)

session(lm3566x2 0x08,0x04,0)
expect_in_order("${out}" "CStrobeLM3566::IsAttached Rev: 03" "ivfmRegPreset: 0x11, ntcVoltage 350mv")
sensor_answers()
answer(7 1024 0x603 0x0)
# The LED indicator after the stop is answered; the driver's account then
# names its power, off with the channel, after the base's lines.
answer(21 1024 0x604 0x0)
string(FIND "${out}" "IO request 21: " at)
string(SUBSTRING "${out}" ${at} -1 after)
expect_in_order("${after}" "debug| OBJECT: BackWideStrobe child of MSCSysConfigurator" "debug|   ID: "
                "debug|   PowerOn = NO" "requests done")
between(8 "LED Torch Currents Get [98, 2]")
answer(8 1024 0x607 0x0 "00000000 00020062")
answer(9 1024 0x602 0x0)
between(10 "LED Torch Currents Get [0, 0]")
answer(10 1024 0x607 0x0 "00000000 00000000")
between(11 "Strobe Error: 0x0804  LEDShort IVFM_Trip" "Strobe2 Error: 0x0804  LEDShort IVFM_Trip"
        "Strobe NTC status Get [4]")
answer(11 1024 0x608 0x0 "00000000 00000004")
between(12 "Strobe NTC status Get [0]")
answer(12 1024 0x608 0x0 "00000000 00000000")
# The faults were cleared at the probe: none before the LEDs lit.
foreach(chip "LM3566 1" "LM3566 2")
  lights("host: ${chip}: torch 49 mA cool, 0 mA warm (mode 0x19, IVFM 0x11)" "host: ${chip}: off")
endforeach()
string(FIND "${out}" "Strobe Error" first_error)
string(FIND "${out}" "IO request 11: " request11)
if(first_error LESS request11)
  message(FATAL_ERROR "a fault reported before the LEDs lit:\n${out}")
endif()

session(lm3567 0,0x10,0x40 ${torch})
answer(7 1024 0x603 0x0)
between(8 "LED Torch Currents Get [140, 2]")
answer(8 1024 0x607 0x0 "00000000 0002008c")
answer(9 1024 0x602 0x0)
answer(10 1024 0x607 0x0 "00000000 00000000")
foreach(n 11 12)
  between(${n} "Strobe Error: 0x001040  IVFM_Trip NTCShort" "Strobe NTC status Get [64]")
  answer(${n} 1024 0x608 0x0 "00000000 00000040")
endforeach()
lights("host: LM3567: torch 140 mA cool, 2 mA warm (enable 0x1F)" "host: LM3567: off")
# The notification travels on its own channel: it comes after the request,
# before or after the answer and the firmware's own lines.
# One for each of the two reads.
string(FIND "${out}" "IO request 11: " at)
string(SUBSTRING "${out}" ${at} -1 after)
expect_in_order("${after}" "host: IO_T2H error notification: channel 0 code 0x10 value 0x401000"
                "host: IO_T2H error notification: channel 0 code 0x10 value 0x401000")

# One LM3566: its own currents, 49 and 1 mA.
session(lm3566 0,0,0 ${torch})
between(8 "LED Torch Currents Get [49, 1]")
answer(8 1024 0x607 0x0 "00000000 00010031")
lights("host: LM3566 1: torch 49 mA cool, 0 mA warm (mode 0x19, IVFM 0x11)" "host: LM3566 1: off")
if(out MATCHES "LM3566 2")
  message(FATAL_ERROR "a second chip where the board has one:\n${out}")
endif()

# Without a flash chip the torch commands are answered and light nothing.
session(none 0,0,0 ${torch})
answer(7 1024 0x603 0x0)
answer(8 1024 0x607 0x0 "00000000 00000000")
answer(9 1024 0x602 0x0)
if(out MATCHES "IsAttached Rev" OR out MATCHES "LM356")
  message(FATAL_ERROR "a strobe attached without a flash chip:\n${out}")
endif()

# The same torch without the back channel: its timing has the flash's
# bridge interface take its first SPMI transfers while the sensor's
# interface runs its own. Every transfer is answered as its own: none times
# out, no response is taken for another's, no fault is read that the chips
# do not have. Without the back channel no notification reaches the host.
file(READ ${torch} quiet)
string(REGEX REPLACE "\n0x13 1\n" "\n" quiet "${quiet}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_quiet.txt "${quiet}")
session(lm3566x2 0,0,0 ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_quiet.txt)
expect_in_order("${out}" "CStrobeLM3566::IsAttached Rev: 03" "LED Torch Currents Get [98, 2]")
if(out MATCHES "timed out after" OR out MATCHES "Unexpected response" OR out MATCHES "Strobe Error")
  message(FATAL_ERROR "a bus transfer went astray:\n${out}")
endif()
session(lm3567 0,0x10,0 ${CMAKE_CURRENT_BINARY_DIR}/requests_flash_quiet.txt)
expect_in_order("${out}" "Strobe Error: 0x001000  IVFM_Trip" "Strobe NTC status Get [0]")
if(out MATCHES "IO_T2H error notification")
  message(FATAL_ERROR "a notification reached a host that did not enable the back channel:\n${out}")
endif()
