# Runs the scenario with the host saving the firmware's debug files under
# WORK_DIR, then neuvar-dump-read over all of them: the program dump (the
# record and its nine sections as the host laid them), the call and
# statistics dumps of the call after the stop, the dump of the stop at
# TD 0 (its call, the register image, a kernel-memory bank as the host
# laid it); then a file cut short (exit 1, the rule it breaks named) and a
# name of no debug file (exit 2, unless --as gives its kind).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../framework_test_channels/shared_region.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/files ${WORK_DIR}/bad)
execute_process(COMMAND ${IMAGE} --host auto --run-us 200000 --dump-dir ${WORK_DIR}/files OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "scenario done: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
shared_region("${out}")
shared_at(0x31000 generic)
shared_at(0x32000 tds)
shared_at(0x41000 call_in)
shared_at(0x41100 call_out)
shared_at(0x41200 call_stats)
set(p ${WORK_DIR}/files/program)
set(t ${WORK_DIR}/files/td_0)
set(files ${p}/program.bin ${p}/generic.bin ${p}/kernel.bin ${p}/td.bin ${p}/operation.bin ${p}/procedure.bin
          ${p}/kernelProp.bin ${p}/tdProp.bin ${p}/opDbg.bin ${p}/procProp.bin ${p}/procedure_0/cmdprocedurecall.bin
          ${p}/procedure_0/iobuf0-10-0.bin ${p}/procedure_0/iobuf1-11-1.bin ${p}/statsbuf0-0-0.bin
          ${t}/cmdprocedurecall.bin ${t}/vekt_reg_0-0-0.bin ${t}/kmem_0-0-0_3.bin ${t}/iobuf1-1.bin)
execute_process(COMMAND ${READER} ${files} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READER} exited with ${rc}: ${err}\n${text}")
endif()
expect_in_order("${text}"
  "program.bin:\nprogram load record: command 0x200, status 0, program id 0x1234\n"
  "  generic: valid 1, index 1, type 0, at ${generic}, 616 bytes\n"
  "  td: valid 1, index 5, type 0, at ${tds}, 96 bytes\n"
  "generic.bin:\ngeneric section: maxVektUsed 1, nbrOfNe 1, 2 buffers\n"
  "  buffer 1: valid 1, index 11, type 1, at "
  "operation.bin:\noperations: 1\n  operation 0: type 0 (engine), TDs 0..1, NE 1, 2 BARs 0<-10 1<-5\n"
  "procedure.bin:\nprocedures: 1\n  procedure 0: record at 24, 32 bytes, type 0, event masks 1, runs operation 0\n"
  "kernelProp.bin:\nkernel properties: 0\n"
  "tdProp.bin:\nTD properties: 2\n  TD 0: task id 0, offset 0x0, 48 bytes\n  TD 1: task id 1, offset 0x30, 48 bytes\n"
  "procedure_0/cmdprocedurecall.bin:\nprocedure call: command 0x204, status 0, program 0, process 0, procedure 0, "
  "priority 2, uuid 0x5eed0000d002, 2 buffers\n"
  "  statistics: valid 1, index 0, type 0, at ${call_stats}, 292 bytes\n"
  "  buffer 0: valid 1, index 10, type 0, at ${call_in}, 256 bytes\n"
  "  buffer 1: valid 1, index 11, type 1, at ${call_out}, 256 bytes (output)\n"
  "iobuf1-11-1.bin:\n256 bytes\n00000000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|\n*\n"
  "statsbuf0-0-0.bin:\nstatistics: program 0, process 0, procedure 0, uuid 0x5eed0000d002, priority 2\n"
  "  debug events at 40, 252 bytes: room for 12, "
  "  event 0: TID 0, NID "
  "td_0/cmdprocedurecall.bin:\nprocedure call: command 0x204, status 0, program 0, process 0, procedure 0, "
  "priority 2, uuid 0x5eed0000d001, 2 buffers\n"
  "vekt_reg_0-0-0.bin:\nengine registers from 0x4000 to 0x26080\n  task manager: last committed NID "
  "kmem_0-0-0_3.bin:\n65536 bytes\n00000000  00 00 30 b0 01 00 30 b0 02 00 30 b0 03 00 30 b0  |..0...0...0...0.|\n")
# A record cut short breaks its layout; the other file is still decoded.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${p}/tdProp.bin ${WORK_DIR}/bad/tdProp.bin)
execute_process(COMMAND head -c 100 ${p}/program.bin OUTPUT_FILE ${WORK_DIR}/bad/program.bin)
execute_process(COMMAND ${READER} ${WORK_DIR}/bad/program.bin ${WORK_DIR}/bad/tdProp.bin OUTPUT_VARIABLE text
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "program.bin: a program load record is 448 bytes, not 100"
   OR NOT text MATCHES "TD properties: 2")
  message(FATAL_ERROR "a cut record: rc=${rc} stderr=${err}\n${text}")
endif()
# A name of no debug file is refused before anything is read, unless --as names its kind.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${p}/tdProp.bin ${WORK_DIR}/bad/table.bin)
execute_process(COMMAND ${READER} ${WORK_DIR}/bad/table.bin RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE text)
if(NOT rc EQUAL 2 OR NOT err MATCHES "table.bin: no debug file of this name" OR NOT text STREQUAL "")
  message(FATAL_ERROR "an unknown name: rc=${rc} stderr=${err}\n${text}")
endif()
execute_process(COMMAND ${READER} --as tdprop ${WORK_DIR}/bad/table.bin RESULT_VARIABLE rc OUTPUT_VARIABLE text)
if(NOT rc EQUAL 0 OR NOT text MATCHES "^TD properties: 2\n")
  message(FATAL_ERROR "--as tdprop: rc=${rc}\n${text}")
endif()
execute_process(COMMAND ${READER} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text)
if(NOT rc EQUAL 0 OR NOT text MATCHES "usage: [^\n]*neuvar-dump-read \\[OPTION\\]\\.\\.\\. FILE\\.\\.\\.\n" OR NOT text MATCHES "\n  --as KIND ")
  message(FATAL_ERROR "--help: rc=${rc}\n${text}")
endif()
# Usage errors: no file, an option of another tool.
foreach(args "" "--from;1")
  execute_process(COMMAND ${READER} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "neuvar-dump-read" OR NOT text STREQUAL "")
    message(FATAL_ERROR "neuvar-dump-read ${args}: rc=${rc} stderr=${err}\n${text}")
  endif()
endforeach()
