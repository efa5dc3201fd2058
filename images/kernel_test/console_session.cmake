# run_console_session(<name> <out_var> <lines_var>): runs IMAGE with
# --host console on HANDSHAKE followed by SCRIPT (the session file goes to
# WORK_DIR), stops on a non-zero exit status, on a line that is neither a
# message nor a "# " line, or on a halt or error line; gives back the output
# and its lines.
function(run_console_session name out_var lines_var)
  file(READ ${HANDSHAKE} handshake)
  file(READ ${SCRIPT} script)
  file(WRITE ${WORK_DIR}/${name}_console_session.txt "${handshake}${script}")
  execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${WORK_DIR}/${name}_console_session.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} --host console exited with ${rc}:\n${out}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^# " AND NOT line MATCHES "^[0-9]+ 0x[0-9a-f]+$")
      message(FATAL_ERROR "neither a message nor a '# ' line: '${line}'\n--- output ---\n${out}")
    endif()
    if(line MATCHES "^# (halt|error)")
      message(FATAL_ERROR "unexpected line: ${line}\n--- output ---\n${out}")
    endif()
  endforeach()
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()
