# A row of each of the Rilo layer's parts through the host model on
# Kaltro's channel 4 (requests_rilo_rows.txt), with a calibration block
# of header version 0 given as type 1026 at the start (--data-file: target
# 2) and as type 1027 by the request file's "file" line (no module
# target: 0x7FFFFFFF), each logged and set aside on this platform; the current zoom
# read back, an exposure bracket taken, a doublet of seven pairs refused
# before the exposure filter hears of it, an AF window past the sixteen
# refused and one taken, the weights placing it, the row and column sums
# on, the gain adaptation's table read back whole, the projector's quiet
# window switched off (its warning, the debug and gap words) and on again,
# the lens's persistent record (4088 bytes) saved into the host store and
# loaded back from it (every field of the saved record as its layout
# gives it, the record taken back whole); every answer as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(block ${WORK_DIR}/rilo_rows_block.bin)
string(REPEAT "0" 32 zeros)
file(WRITE ${block}.hex "${zeros}")
execute_process(COMMAND /usr/bin/python3 -c "import sys; open(sys.argv[2],'wb').write(bytes.fromhex(open(sys.argv[1]).read()))"
                        ${block}.hex ${block} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the calibration block could not be written")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_rilo_rows.txt requests)
string(REPLACE "@BLOCK@" "${block}" requests "${requests}")
file(WRITE ${WORK_DIR}/requests_rilo_rows.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 2500000 --platform 0x100E3 --data-file 4 1026 ${block}
                        --requests ${WORK_DIR}/requests_rilo_rows.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "UNKNOWN COMMAND"
   OR out MATCHES "dropping")
  message(FATAL_ERROR "the Rilo rows' session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(DATA_FILE_LOAD type 1026: the 16-byte file"
  "FDRSysCfgManager: AddSysCfgDataBlock: Block 0 target 2 "
  "command 0x811 status 0x0"
  "command 0x222 status 0x0"
  "bracketing refused: 13 brackets (at most 12)"
  "command 0x3003 status 0x1"
  "command 0x8401 status 0x2"
  "command 0x8401 status 0x0"
  "command 0x8403 status 0x0"
  "command 0xc019 status 0x0"
  "1024 bytes, command 0xa35 status 0x0"
  "ProjectorSafety: WARNING: safety window switched off by debug request; depth and proximity hazards stay in force"
  "disable zovaro window 30400 700007e4"
  "command 0x626 status 0x0"
  "enable zovaro window 400 7e4"
  "command 0x626 status 0x0"
  "persist store: channel 4 saved 4088 bytes"
  "command 0x165 status 0x0"
  "APEPersistentDataSet: Save 0s Load 0s Delta 0s"
  "persist store: channel 4 record sent back, status 0"
  "command 0x166 status 0x0"
  "(DATA_FILE_LOAD type 1027: the 16-byte file"
  "FDRSysCfgManager: AddSysCfgDataBlock: Block 0 target 2147483647"
  "command 0x118 status 0x0"
  "requests done: every answer as expected")
