# The host's calibration blocks as data files (tools/camera/block_nvm.py,
# -DWRITER): on platform 86 ten system-configuration blocks of header
# version 2 (target 1) are held and the eleventh refused; with boot
# argument 19 set none is held and every load is done. On the Y6x
# BackWide IMX603, a block for its module replaces the module's extrinsic
# parser; one for another module and a factory block of another sensor's
# entries are dumped and change nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(r2 ${WORK}/host_block_rev2.bin)
set(module ${WORK}/host_block_module.bin)
set(mine ${WORK}/host_block_mine.bin)
set(other ${WORK}/host_block_other.bin)
set(fdr ${WORK}/host_block_fdr.bin)
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_host_blocks.txt)
foreach(args "${r2};--size;64;--revision;2"
             "${module};--revision;4;--module;0x39;--config;32;--ext;H4_Y6xBase"
             "${mine};--size;512;--revision;4;--module;0x39;--config;32;--ext;H4_Y6xBase;--ext-pair;A:7,-2.25,0.125,0.5,-0.75,1.0"
             "${other};--size;512;--revision;4;--module;0x31;--config;0;--ext;H4_Y6xBase"
             "${fdr};--size;512;--revision;4;--module;0x39;--config;32;--ext;H4_Y6xBase;--fdr-entry;0x505,0x35,12")
  execute_process(COMMAND ${WRITER} ${args} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the image writer failed (${rc}) for ${args}")
  endif()
endforeach()

set(files)
foreach(i RANGE 10)
  list(APPEND files --data-file 0 1025 ${r2})
endforeach()
execute_process(COMMAND ${IMAGE} --platform 86 --host auto --run-us 300000 ${files} --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the eleven-block session failed (${rc}):\n${out}")
endif()
set(blocks)
foreach(i RANGE 9)
  list(APPEND blocks "FDRSysCfgManager: AddSysCfgDataBlock: Block ${i} target 1"
                     "FDRSysCfgManager: AddSysCfgDataBlock: Block ${i} hdr 2 senr 0x505 prj 0x35 ver 0xc")
endforeach()
expect_in_order("${out}" "FDRSysCfgManager: Created" ${blocks}
  "(refused)" "FDRSysCfgManager: AddSysCfgDataBlock: Too many blocks, max 10"
  "requests done: every answer as expected")

execute_process(COMMAND ${IMAGE} --platform 86 --host auto --run-us 300000 --boot-arg19 1 --data-file 0 1025 ${r2}
                        --data-file 0 768 ${fdr} --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "hdr 2 senr")
  message(FATAL_ERROR "the boot-argument-19 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "FDRSysCfgManager: AddSysCfgDataBlock: Bootarg (19) FDR disable set 0x1"
  "FDRSysCfgManager: AddFdrDataBlock: Bootarg (19) FDR disable set 0x1"
  "requests done: every answer as expected")

execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 400000 --imx603-otp ${module}
                        --data-file 0 1024 ${other} --data-file 0 768 ${fdr} --data-file 0 1024 ${mine}
                        --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the Y6x host-block session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "AddSysCfgDataBlock: Block 0 hdr 4 senr 0xffff prj 0x31 ver 0"
  "AddFdrDataBlock: Block 1"
  "AddSysCfgDataBlock: Block 2 hdr 4 senr 0xffff prj 0x39 ver 0x20"
  "debug> special $BackWideNVM 0 3 0 0"
  "BackWideNVM: ParseFdrSysCfgDataBlocks: FDRSysCfg data block 0"
  "BackWideNVM: ParseFdrSysCfgDataBlocks: FDRSysCfg data block 1"
  "BackWideNVM: ParseFdrSysCfgDataBlocks: FDRSysCfg data block 2"
  "FDRSysCfgManager: GetCalData: Match 0xffff module 0x39:W"
  "Ext module 0x39:W rev 0x1"
  "BackWideNVM: pNVMParserExtCal override existing instance"
  "debug> special $BackWideNVM 0 0 0 0"
  "TELE_WIDE transX 7.000000"
  "requests done: every answer as expected")
# Blocks for other modules only: their headers dumped, the module's values kept.
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 400000 --imx603-otp ${module}
                        --data-file 0 1024 ${other} --data-file 0 768 ${fdr} --requests ${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "override existing")
  message(FATAL_ERROR "the other-module session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "debug> special $BackWideNVM 0 3 0 0"
  "Dumping 2 blocks"
  "Block 0 Header dump" "Type 1: SysCfg" "camerProject     = 0x31"
  "Block 1 Header dump" "Type 0: FDR" "NumOfModules = 1" "sensorId         = 0x505" "camerProject     = 0x35"
  "projectVersion   = 0xc(C)" "dataOffset       = 0x48"
  "TELE_WIDE transX 1.500000"
  "requests done: every answer as expected")
