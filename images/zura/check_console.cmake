# Drives the power-management image with --host console: the start-up
# handshake held by hand, then the script: a ping answered before the init
# message, the hello, pm_buffer given once (a second init message gets no
# second answer), and a ping after; exit status 0 at end of input.
cmake_policy(SET CMP0007 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${HANDSHAKE} handshake)
file(READ ${SCRIPT} script)
file(WRITE ${WORK_DIR}/zura_console_session.txt "${handshake}${script}")
execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${WORK_DIR}/zura_console_session.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zura --host console exited with ${rc}:\n${out}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(init_answers 0)
foreach(line IN LISTS lines)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^# " AND NOT line MATCHES "^[0-9]+ 0x[0-9a-f]+$")
    message(FATAL_ERROR "neither a message nor a '# ' line: '${line}'\n--- output ---\n${out}")
  endif()
  if(line MATCHES "^# (halt|error)")
    message(FATAL_ERROR "unexpected line: ${line}\n--- output ---\n${out}")
  endif()
  if(line MATCHES "^32 0x0002")
    math(EXPR init_answers "${init_answers} + 1")
  endif()
endforeach()
if(NOT init_answers EQUAL 1)
  message(FATAL_ERROR "${init_answers} init answers, one expected\n--- output ---\n${out}")
endif()
set(patterns
  "^0 0x00100000000b000b$"
  "^32 0x00000000000"            # hello with the capability word
  "^32 0x0006000000000000$"      # ping before the init message
  "^# alloc 0x6000$"
  "^32 0x0002"                   # the init answer
  "^32 0x0006000000000000$")     # ping after it
expect_lines_in_order("${lines}" ${patterns})
