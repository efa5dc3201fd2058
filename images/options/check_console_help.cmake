cmake_minimum_required(VERSION 3.20)
# The console's "help" on each image in IMAGES (BIN their directory): the
# runner's commands, then the image's own where it has some (FRAMEWORK:
# those that take the framework's mailbox commands), each a "# help" line,
# and the session goes on after it.
foreach(exe ${IMAGES})
  execute_process(COMMAND ${BIN}/${exe} --host console INPUT_FILE ${INPUT} OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  TIMEOUT 60)
  set(wanted "# help EP 0xPAYLOAD" "# help run US" "# help alloc BYTES" "# help peek 0xPHYS BYTES"
             "# help poke 0xPHYS HEX" "# help help" "# help quit")
  if(exe IN_LIST FRAMEWORK)
    list(APPEND wanted "# help mreg R " "# help ring G")
  endif()
  foreach(line ${wanted} "# alloc 0x")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1 OR NOT rc EQUAL 0)
      message(FATAL_ERROR "${exe}: exit ${rc}, no \"${line}\" in:\n${out}")
    endif()
  endforeach()
  if(NOT exe IN_LIST FRAMEWORK)
    string(FIND "${out}" "# help mreg" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${exe} lists commands it does not take:\n${out}")
    endif()
  endif()
endforeach()
