# run_script(): runs ${IMAGE} with ${SCRIPT} as its host's scenario, the
# header buffers kept in ${WORK}; its output in `out`, a fault of the host
# model's checks fails the test.
macro(run_script)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 100000 --script ${SCRIPT} --stream-dir ${WORK}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
endmacro()

# parse(FORMAT FILE OUT): a standard parser's (ffmpeg's trace_headers)
# elements of the stream in FILE as "name = value" lines.
function(parse format file out_var)
  execute_process(COMMAND /usr/bin/ffmpeg -nostdin -hide_banner -loglevel debug -f ${format} -i ${file} -c:v copy -copyinkf
                          -bsf:v trace_headers -f ${format} -y /dev/null
                  ERROR_VARIABLE log OUTPUT_VARIABLE ignored RESULT_VARIABLE ignored_rc)
  string(REGEX REPLACE "\\[trace_headers @ 0x[0-9a-f]+\\] [0-9]+ +([A-Za-z0-9_]+(\\[[0-9]+\\])*) +[01]+ = (-?[0-9]+)"
                       "\\1 = \\3" log "${log}")
  set(${out_var} "${log}" PARENT_SCOPE)
endfunction()
