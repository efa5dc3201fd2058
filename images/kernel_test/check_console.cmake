# Drives the kernel test image with --host console: checks the answers to a
# script (after the start-up handshake held by hand), that every line is a
# message or a "# " line, the exit status at
# end of input (0) and after a halt (2).
cmake_policy(SET CMP0007 NEW)  # keep the empty last line, so list(GET -2) is the last line of output
function(run_console input expect_rc out_var)
  execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${input}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "kernel-test-aon --host console exited with ${rc}, expected ${expect_rc}:\n${out}")
  endif()
  # Brackets would keep CMake from splitting the list at the lines inside them.
  string(REPLACE "[" "<" out "${out}")
  string(REPLACE "]" ">" out "${out}")
  string(REPLACE ";" "," out "${out}")  # so a pattern reads "." for a ";"
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^# " AND NOT line MATCHES "^[0-9]+ 0x[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
      message(FATAL_ERROR "neither a message nor a '# ' line: '${line}'\n--- output ---\n${out}")
    endif()
  endforeach()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)

file(READ ${HANDSHAKE} handshake)
file(READ ${SCRIPT} script)
file(WRITE ${WORK_DIR}/console_session.txt "${handshake}${script}")
run_console(${WORK_DIR}/console_session.txt 0 lines)
expect_lines_in_order("${lines}"
  "^# < +[0-9]+ us> init: the start-up context is now thread \"init\"$"
  "^0 0x00100000000b000b$"
  "^# idle [0-9]+$"
  "^0 0x0080000000000117$"
  "^0 0x0088000100000003$"
  "^1 0x0010200000000000$"
  "^# alloc 0x1000$"
  "^4 0x0010400000000000$"
  "^# alloc 0x3000$"
  "^0 0x0070000000000020$"
  "^2 0x0010100000000000$"
  "^# alloc 0x7000$"
  "^2 0x0050000000000000$"
  "^2 0x0050000000000001$"
  "^0 0x00b0000000000020$"
  "^# < +[0-9]+ us> init: the host's services are up .0x0.$"
  "^2 0x0050000000000002$"
  "^4 0x0080000000000000$"
  "^# < +[0-9]+ us> init: report group added .0x0.$"
  "^8 0x0110000000000000$"
  "^# alloc 0x8000$"
  "^# < +[0-9]+ us> init: pklog set-up answered 0x0$"
  "^8 0x02005d6000000000$"
  "^# idle [0-9]+$"
  "^# error unknown command 'bogus'$"
  "^# idle [0-9]+$"
  "^# idle [0-9]+$"
  "^# error payload '12' is not 0x and 1 to 16 hex digits$"
  "^# idle [0-9]+$"
  "^# alloc 0x18000$"
  "^# idle [0-9]+$"
  "^# alloc 0x19000$"
  "^# idle [0-9]+$"
  "^# idle [0-9]+$"
  "^# peek deadbeef00$"
  "^# idle [0-9]+$"
  "^# peek 0000$"
  "^# idle [0-9]+$"
  "^# error peek: 0xfffffff0 \\+ 32 bytes lies outside DRAM"
  "^# idle [0-9]+$"
  "^# < +[0-9]+ us> kt_work: tick 1 at [0-9]+ us$"
  "^# idle [0-9]+$")
foreach(line IN LISTS lines)
  if(line MATCHES "^# halt")
    message(FATAL_ERROR "the image halted during the script: ${line}")
  endif()
endforeach()

# An overlong line is refused whole; then the demo finishes: main returns,
# the runner reports it and exits 2 without reading further.
string(REPEAT "a" 10000 long)
file(WRITE ${WORK_DIR}/console_halt.txt "${handshake}${long}\nrun 10000\n32 0x1\n")
run_console(${WORK_DIR}/console_halt.txt 2 lines)
expect_lines_in_order("${lines}" "^# error line longer than [0-9]+ bytes$" "^# idle [0-9]+$"
  "init: counter 11, 3 ticks. main returns$" "^# halt 2 main returned$")
list(GET lines -2 last)
if(NOT last MATCHES "^# halt 2")
  message(FATAL_ERROR "output goes on after the halt: ${last}")
endif()
