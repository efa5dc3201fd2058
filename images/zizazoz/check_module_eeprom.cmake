# A module storage chip (tools/camera/module_eeprom.py, -DWRITER) on SMBus
# 1: the DEBUG probe finds the ON24LS128_256, reads the format-2 image's
# banks and prints its sections; image capture's discovery does the same
# for the channel on that bus and gives the sensor the module's identity. With bank 0's shading copy carrying one
# flipped bit the section validates on bank 0 with the bit mended; copies
# that fail, erased and all-zero banks pass the sections on to the next
# bank; a chip holding only erased banks gives no format and no sections.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# The probe's requests for each bus the checks use.
foreach(n 0 1)
  file(WRITE ${WORK}/requests_eeprom_${n}.txt "0x0 0x11\n@debug find NVStorageProbe\n@debug special $NVStorageProbe ${n} 0 0 0\n")
endforeach()
set(kind on24)
set(bus 1)
set(run_us 300000)
function(probe name)
  set(file ${WORK}/module_eeprom_${name}.bin)
  execute_process(COMMAND ${WRITER} ${file} ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the storage image writer failed (${rc})")
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us ${run_us} --module-eeprom ${kind} ${bus} ${file}
                          --requests ${WORK}/requests_eeprom_${bus}.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # A window of the run: 4 when its scenario goes on past it.
  if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG")
    message(FATAL_ERROR "the ${name} session failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(serial "serial F5K3B2M1Q7H4TA2C9 date 2013-120-21")
probe(intact --format 2)
expect_in_order("${out}"
  "NVStorage: CNVStorageON24LS128_256, format 2"
  "NVStorage: serial number valid 1 bank 0 module id 67303 ${serial}"
  "NVStorage: colour valid 1 bank 0 mode 0 R/G A 300 B/G A 200 R/G D50 250 B/G D50 260 LED 0x4000"
  "NVStorage: lens shading valid 1 bank 0 present 1 first node 64"
  "NVStorage: defect pixels valid 1 bank 0 layout 1 count 3")
# Image capture's discovery finds the chip on the channel's bus too and
# hands the sections to the sensor it probes.
expect_in_order("${out}"
  "NVStorage: CNVStorageON24LS128_256, format 2"
  "sensor module id 67303 serial F5K3B2M1Q7H4TA2C9 from the module storage"
  "debug> special $NVStorageProbe")
# Bit 0 of the first green-red node: 65 on the chip, 64 once mended. The
# byte code names a bit past 15 bytes only modulo 128: a serial symbol's
# bit (160) and the colour section's byte 15 (bit 124) are mended through
# the CRC.
probe(flipped --format 2 --flip 0:lsc:24 --flip 0:serial:160 --flip 0:colour:124)
expect_in_order("${out}"
  "debug> special $NVStorageProbe"
  "NVStorage: serial number valid 1 bank 0 module id 67303 ${serial}"
  "NVStorage: colour valid 1 bank 0"
  "NVStorage: lens shading valid 1 bank 0 present 1 first node 64")
# Bank 0's serial and shading copies with two flipped bits each (beyond
# the codes), bank 1 erased, bank 2 all zero: those sections validate on
# bank 3, the others stay on bank 0.
probe(banks --format 2 --flip 0:serial:40 --flip 0:serial:41 --flip 0:lsc:100 --flip 0:lsc:101 --erase 1 --zero 2)
expect_in_order("${out}"
  "NVStorage: CNVStorageON24LS128_256, format 2"
  "NVStorage: serial number valid 1 bank 3 module id 67303 ${serial}"
  "NVStorage: colour valid 1 bank 0"
  "NVStorage: lens shading valid 1 bank 3"
  "NVStorage: defect pixels valid 1 bank 0")
# Every format's layout: formats 1, 3 and 4 carry the four sections (4 its
# shorter defect list at 654), 15 serial and colour, 7 the serial alone
# in banks of 30 bytes.
foreach(format 1 3 4)
  probe(format${format} --format ${format})
  set(layout 1)
  if(format EQUAL 4)
    set(layout 2)
  endif()
  expect_in_order("${out}"
    "NVStorage: CNVStorageON24LS128_256, format ${format}"
    "NVStorage: serial number valid 1 bank 0"
    "NVStorage: colour valid 1 bank 0"
    "NVStorage: lens shading valid 1 bank 0"
    "NVStorage: defect pixels valid 1 bank 0 layout ${layout} count 3")
endforeach()
probe(format15 --format 15 --flip 0:colour:3 --flip 0:colour:4)
expect_in_order("${out}"
  "NVStorage: CNVStorageON24LS128_256, format 15"
  "NVStorage: serial number valid 1 bank 0 module id 67303 ${serial}"
  "NVStorage: colour valid 1 bank 1")
if(out MATCHES "lens shading")
  message(FATAL_ERROR "format 15 gave a shading section:\n${out}")
endif()
probe(format7 --format 7 --flip 0:serial:9 --flip 0:serial:10)
expect_in_order("${out}"
  "NVStorage: CNVStorageON24LS128_256, format 7"
  "NVStorage: serial number valid 1 bank 1 module id -1 serial (none)")
if(out MATCHES "colour valid")
  message(FATAL_ERROR "format 7 gave a colour section:\n${out}")
endif()
probe(blank --format 2 --erase 0 --erase 1 --erase 2 --erase 3)
expect_in_order("${out}" "NVStorage: CNVStorageON24LS128_256, format 0")
if(out MATCHES "serial number valid")
  message(FATAL_ERROR "a blank chip gave sections:\n${out}")
endif()
# The other chips on SMBus 0: the SN657095 (with its power companion)
# reads on to bank 1 past a failing serial copy; the NCP6904C (its window
# at 0x10 in the sensor model's place) reaches bank 0 only, its words 3 ms
# apart.
set(kind sn657095)
set(bus 0)
probe(sn657095 --format 2 --flip 0:serial:40 --flip 0:serial:41)
expect_in_order("${out}"
  "NVStorage: CNVStorageSN657095, format 2"
  "NVStorage: serial number valid 1 bank 1 module id 67303 ${serial}"
  "NVStorage: defect pixels valid 1 bank 0 layout 1 count 3")
set(kind ncp6904c)
set(run_us 1500000)
probe(ncp6904c --format 15)
expect_in_order("${out}"
  "NVStorage: CNVStorageNCP6904C, format 15"
  "NVStorage: serial number valid 1 bank 0 module id 67303 ${serial}"
  "NVStorage: colour valid 1 bank 0")
# K704 (platform 1): the IMX248 on SMBus 2 answers its probe, and image
# capture hands it the module's sections from the ON24LS128_256 beside it.
set(file ${WORK}/module_eeprom_k704.bin)
execute_process(COMMAND ${WRITER} ${file} --format 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the storage image writer failed (${rc})")
endif()
file(READ ${WORK}/requests_eeprom_0.txt k704)
file(WRITE ${WORK}/requests_eeprom_k704.txt "${k704}0xF00 0 0 0 0 0 0 0 0 0 0 0 0 0\n0x149 0 4 16 0 0 0 0 0 0\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --platform 1 --module-eeprom on24 2 ${file}
                        --requests ${WORK}/requests_eeprom_k704.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the K704 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX248 IDs: 0248, prjID 00"
  "NVStorage: CNVStorageON24LS128_256, format 2"
  "NVStorage: lens shading valid 1 bank 0 present 1 first node 64"
  "FrontRGB: sensor module id 67303 serial F5K3B2M1Q7H4TA2C9 from the module storage")
# The channel's storage information (0xF00, capture command 160) from byte
# 12: the chip (kind 1, the ON24LS128_256, at 0x51, a 16-bit 1), then the
# serial number (one bank held, bank 0, valid, 30 bytes), colour (18),
# shading (477), defects (465) and the display-ALS block (a 16-bit 1, 32).
expect_in_order("${out}" "command 0xf00 status 0x0"
  "+8: 00000000 00015101 00000000 00010001 0000001e 00010001 00000012 00010001 000001dd 00010001 000001d1 00010000 00000020")
# The chip's first 16 bytes (0x149, memory device 4: the storage chip
# itself), the format-2 image's serial section as the writer laid it.
expect_in_order("${out}" "command 0x149 status 0x0"
  "+8: 00000000 00000004 00000010 00000010 30221102 70600040 5a000000 bdd3cd00")
# Formats 1 and 4: the ALS block of 32 and 128 bytes, format 4's shorter
# defect list (369 bytes).
foreach(format 1 4)
  execute_process(COMMAND ${WRITER} ${file} --format ${format} RESULT_VARIABLE rc)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --platform 1 --module-eeprom on24 2 ${file}
                          --requests ${WORK}/requests_eeprom_k704.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "the K704 session of format ${format} failed (${rc}):\n${out}")
  endif()
  if(format EQUAL 1)
    set(tail "000001d1 00010000 00000020")
  else()
    set(tail "00000171 00010000 00000080")
  endif()
  expect_in_order("${out}" "NVStorage: CNVStorageON24LS128_256, format ${format}" "command 0xf00 status 0x0"
    "+8: 00000000 00015101 00000000 00010001 0000001e 00010001 00000012 00010001 000001dd 00010001 ${tail}")
endforeach()
if(out MATCHES "No sensor found on channel 0 ")
  message(FATAL_ERROR "K704's channel 0 found no sensor:\n${out}")
endif()
