# A host's module image stands in for the IMX405's own NVM: its defect
# table of one class-0 entry (count 1 at 0xE00; 00 40 16 00 at 0xE0B: c = 8,
# r = 44) is a cluster of eight pixels, columns 0-1 and rows 0-3. Mode 0
# reads the whole array and counts all eight; modes 6 and 8 read from rows
# 400 and 80 on, so none of them lies in their images.
set(module ${WORK}/module_defects.bin)
execute_process(COMMAND python3 -c "b = bytearray(6144); b[0xE00] = 1; b[0xE0B:0xE0F] = bytes([0, 0x40, 0x16, 0]); open('${module}', 'wb').write(b)"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${module}")
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --module-data 0 ${module}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_module_defects.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
foreach(expected "00000000 00000000 00000008" "00000000 00000006 00000000" "00000000 00000008 00000000")
  if(NOT out MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: ${expected}( [^\n]*)?\n")
    message(FATAL_ERROR "no defect count answer '${expected}':\n${out}")
  endif()
endforeach()
