# Runs every dump reader on what it cannot read (a directory, a missing
# file): one line naming the path, exit 2. ktr-read's --from without --to is
# refused by name.
file(MAKE_DIRECTORY ${WORK_DIR}/a_directory)
foreach(tool ${TOOLS})
  get_filename_component(name ${tool} NAME)
  foreach(path ${WORK_DIR}/a_directory ${WORK_DIR}/missing.bin)
    execute_process(COMMAND ${tool} ${path} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 2 OR NOT err MATCHES "^${name}: .*${path}")
      message(FATAL_ERROR "${name} ${path}: rc=${rc} stderr=${err}")
    endif()
  endforeach()
endforeach()
file(WRITE ${WORK_DIR}/ring.bin "0123456789abcdef0123456789abcdef")
execute_process(COMMAND ${KTR_READ} --from 1 ${WORK_DIR}/ring.bin RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--from and --to go together" OR err MATCHES "-1")
  message(FATAL_ERROR "ktr-read --from alone: rc=${rc} stderr=${err}")
endif()
