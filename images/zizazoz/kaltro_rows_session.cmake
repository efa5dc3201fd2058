# One Kaltro session (1.5 virtual s) of a request file, with or without
# the host's rows matching DROP (a regular expression of whole lines; an
# empty one keeps every row); it fails on a wrong or missing answer.
# NAME says which in the failure; OUT_VAR gets the output.
function(kaltro_rows_session requests drop name out_var)
  file(READ ${requests} text)
  if(NOT drop STREQUAL "")
    string(REGEX REPLACE "${drop}" "" text "${text}")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/requests_${id}.txt)
  file(WRITE ${file} "${text}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "${IMAGE} (${name}) exited with ${rc} or a wrong answer:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
