# Kaltro (0x100E3) with --sensor 1=IMX356 and its module image
# (tools/camera/imx356_nvm.py's, -DNVM): the IMX356 probes at 0x20 on
# channel 1's bus ahead of the simulated sensor's row, reads the image
# from its OTP pages (the host has no module data for the slot) and its
# module information, counts the image's ten defect pixels in mode 0,
# sends mode 0 of the 792 MHz table, trains its link (the
# receiver set to the part's 6.216 Gbit/s) and streams 3198-line frames of
# 16.67 ms over it into the capture while the exposure loop moves its
# coarse time; channel 4 keeps the simulated sensor's 640 x 480 frames.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --sensor 1=IMX356
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no memory")
  message(FATAL_ERROR "the IMX356 session failed (${rc}):\n${out}")
endif()
# The RAM's heap alone cannot hold the two channels: the host lends the
# extra heap the firmware asks for, which the environment takes.
expect_in_order("${out}"
  "host: extra heap asked 0x6000000: lent 0x26000000+0x6000000"
  "Extra heap :    base : 0x26000000"
  "356: IMX356 NVMParserInit sensorFabID: 0x0  Line: 929"
  "NVM Header 43 24 03 11 eccReg = 0x21"
  "IMX356:colorFilterType = 0 process = 5"
  "command 0x107 status 0x0"
  "host: CH_INFO_GET channel 1: sensor id 0x356, the board carries the IMX356 (0x356)\n"
  "command 0x517 status 0x0"
  "MTPY 198 Sensor C2A01 Config FW Ver: 4.2.7, Cfg#: 0"
  "HsOutputVoltage (indv) IMX356: 300 mV"
  "CLPDPRidez::LinkTraining() with freq: 6216000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "command 0x100 status 0x0"
  "host: IMX356: frame 0, 3198 lines of 4128 clocks, 16668 us, exposure 1584 lines"
  "host: sensor: frame 0, 640 x 480, first pixel 0, into CSI-2 port 0"
  "host: IMX356: frame 3, "
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
if(NOT out MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: 00000001 00000000 0000000a( [^\n]*)?\n")
  message(FATAL_ERROR "mode 0 does not hold the module image's ten defect pixels:\n${out}")
endif()
# Up to the host's first stop: a frame the sensor starts while its
# channel stops may meet the link already down.
string(FIND "${out}" "command 0x101, " stopAt)
string(SUBSTRING "${out}" 0 ${stopAt} streaming)
if(streaming MATCHES "IMX356: frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "an IMX356 frame did not cross its link:\n${out}")
endif()
# The exposure loop writes the part's coarse time: a later frame's differs
# from the first's.
string(REGEX MATCHALL "IMX356: frame [0-9]+, [0-9]+ lines of [0-9]+ clocks, [0-9]+ us, exposure [0-9]+ lines" frames "${out}")
list(LENGTH frames count)
if(count LESS 6)
  message(FATAL_ERROR "only ${count} IMX356 frames:\n${out}")
endif()
list(GET frames -1 last)
string(REGEX REPLACE ".*exposure ([0-9]+) lines" "\\1" lastExposure "${last}")
if(lastExposure EQUAL 1584)
  message(FATAL_ERROR "the exposure loop never moved the IMX356's coarse time:\n${out}")
endif()

# An IMX353 die of camera project 3 (NVM byte 0x34 bits 2-4, -DNVM353) is
# taken by the IMX356's probe, answers the IMX356's id and streams; with
# project 0 (and the block's project 3, which the IMX372 refuses) it is
# refused, its driver deleted and its rails taken down, and channel 1
# falls to the placeholder: the host, told the placeholder's id for the
# part its board carries, calls the answer wrong.
function(die_session out_var rc_want image)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --sensor 1=IMX353
                          --family-nvm ${image} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # A window of the run: 4 when its scenario goes on past it.
  if(NOT rc MATCHES "^${rc_want}$" OR out MATCHES "Exception")
    message(FATAL_ERROR "the IMX353 session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
die_session(kept "[04]" ${NVM353})
expect_in_order("${kept}"
  "IMX356: CAMPROJ : 0xc sensor rev 0x3"
  "IMX356:colorFilterType = 0 process = 5"
  "host: CH_INFO_GET channel 1: sensor id 0x356, the board carries the IMX353 (0x356 or 0x372)\n"
  "LPDP full link training passed!: 0x0000  0x4D"
  "host: IMX353: frame 0, 3198 lines of 4128 clocks, 16668 us"
  "host: IMX353: frame 3, ")
die_session(refused 1 ${NVM})
expect_in_order("${refused}" "IMX356: CAMPROJ : 0x0 sensor rev 0x0"
  "IMX372 Probably new V2 NVM format: CAMPROJ : 0x3"
  "host: CH_INFO_GET channel 1: sensor id 0xbeef, the board carries the IMX353 (0x356 or 0x372): WRONG")
if(refused MATCHES "host: IMX353: frame" OR refused MATCHES "IMX356:colorFilterType")
  message(FATAL_ERROR "an IMX353 die of another project was kept:\n${refused}")
endif()

# Without a module image of its own the IMX353 is refused at the command
# line: the default image's project 0 would leave channel 1 on the
# placeholder, the host told nothing.
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3 --sensor 1=IMX353
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family.txt
                OUTPUT_VARIABLE bare ERROR_VARIABLE bareErr RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT bareErr MATCHES "--sensor 1=IMX353: no probe keeps the die with the default module image")
  message(FATAL_ERROR "a bare IMX353 was not refused (${rc}):\n${bare}${bareErr}")
endif()

# An IMX372 (-DNVM372: the block layout, its container and coded defect
# stream) on channel 1: the IMX356's row refuses it and takes its rails
# down, the IMX372's row takes it after the stand-ins, reads its
# container (camera project 0x39), its eleven defect pixels, trains its
# link and streams; the host's distortion information of the channel
# (CH_DISTORTION_INFO_GET, 0x7001) is the lens's record as the image
# holds it (tools/camera/imx356_nvm.py: focal length 4.25 mm, radius 2.5
# mm, optical centre (0.625, -0.375), distortion centre (-0.25, 0.125)).
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_family.txt text)
string(REPLACE "\nwait 200000\n" "\nwait 100000\n@distortion-info 1 0\nwait 100000\n" text "${text}")
file(WRITE ${WORK}/requests_family_distortion.txt "${text}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --sensor 1=IMX372
                        --family-nvm ${NVM372} --requests ${WORK}/requests_family_distortion.txt
                OUTPUT_VARIABLE wide RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR wide MATCHES "WRONG" OR wide MATCHES "Exception")
  message(FATAL_ERROR "the IMX372 session failed (${rc}):\n${wide}")
endif()
expect_in_order("${wide}"
  "IMX372: IsAttached: nvmRev:04 825"
  "IMX372 Probably new V2 NVM format: CAMPROJ : 0x39"
  "IMX372: ModuleInfoGet: "
  "command 0x107 status 0x0"
  "host: CH_INFO_GET channel 1: sensor id 0x372, the board carries the IMX372 (0x372)\n"
  "command 0x517 status 0x0"
  "IMX372 ES2 Sensor Config FW Ver: 4.7.4, Cfg#: 0"
  "LPDP full link training passed!: 0x0000  0x4D"
  "command 0x100 status 0x0"
  "host: IMX372: frame 0, 3198 lines of 4128 clocks, 16668 us"
  "host: IMX372: frame 3, "
  "distortion info: ch 1 type 0: efl 4.250000 mm, radius 2.500000 mm, optical centre (0.625000, -0.375000), distortion centre (-0.250000, 0.125000)"
  "host: requests done: every answer as expected")
if(NOT wide MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: 00000001 00000000 0000000b( [^\n]*)?\n")
  message(FATAL_ERROR "mode 0 does not hold the IMX372 image's eleven defect pixels:\n${wide}")
endif()
string(FIND "${wide}" "command 0x101, " stopAt)
string(SUBSTRING "${wide}" 0 ${stopAt} wideStreaming)
if(wideStreaming MATCHES "IMX372: frame [0-9]+, [^\n]*not carried")
  message(FATAL_ERROR "an IMX372 frame did not cross its link:\n${wide}")
endif()
