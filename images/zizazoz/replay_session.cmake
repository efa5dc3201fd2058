# A session on a recording of 640 x 480 RAW14 frames
# (tools/camera/replay_recording.py, in TOOLS) written to DIR: the request
# file (its @DIR@ the recording's folder) run on Kaltro booted for replay,
# every frame dumped to DIR; the session fails on a wrong answer, a halt or
# a line matching FAULTS. OUT_VAR gets the output.
function(replay_session dir requests run_us faults out_var)
  # Further arguments go to the recording tool (--split).
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND /usr/bin/python3 ${TOOLS}/replay_recording.py ${dir}/rec 640 480 --raw14 ${ARGN}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the recording was not written: ${err}")
  endif()
  file(READ ${requests} text)
  string(REPLACE "@DIR@" "${dir}" text "${text}")
  file(WRITE ${dir}/requests.txt "${text}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us ${run_us} --platform 0x100E3 --boot-arg16 4
                          --requests ${dir}/requests.txt --dump-frames ${dir}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "# halt" OR out MATCHES "${faults}")
    file(REMOVE_RECURSE ${dir})
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a fault:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
