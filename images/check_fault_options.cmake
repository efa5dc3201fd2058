# Every fault option acts on the image it is given to or is refused there
# with its line, and the executables' own input is checked before the boot:
# each case runs an image and holds its exit code and a line it must say.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND printf "config 0 hevc\\nstart 0\\000 hevc\\n" OUTPUT_FILE ${WORK_DIR}/nul_script.txt)
file(WRITE ${WORK_DIR}/unknown_script.txt "# comments and blank lines are not commands\n\nwait\nencrypt 0\n")
file(WRITE ${WORK_DIR}/comments_script.txt "# only a comment\n\n")
set(cases
  "${ZIZAZOZ}|--host auto --crash-at-us 1000|2|--crash-at-us: the camera has no crash-log endpoint"
  "${NEUVAR}|--host auto --crash-at-us 1000|2|--crash-at-us: the neural engine has no crash-log endpoint"
  "${ENCOVO}|--host auto --crash-at-us 1000|2|--crash-at-us: the encoder's crash log travels on its own endpoint 6"
  "${GLAZON}|--host auto --crash-at-us 1 --run-us 100000|3|the crash log is missing"
  "${KERNEL_TEST}|--host auto --crash-at-us 2100|3|the crash log is missing: the firmware halted with a crash logged"
  "${KERNEL_TEST}|--host auto --crash-at-us 1200|0|# halt 6 \\(crash logged\\)"
  "${FRAMEWORK}|--host auto --misbehave flood|2|--misbehave flood had nothing to act on"
  "${NEUVAR}|--host auto --misbehave bad-grants --run-us 100000|2|--misbehave bad-grants had nothing to act on"
  "${VORIO}|--host auto --misbehave flood|0|MBI queue overflow:management: 0x30000012345698 dropped, 1 so far.*# host: --misbehave flood: 33 echo requests sent, 32 answered, 1 dropped by the firmware\n# scenario complete"
  "${GRAFEL}|--host auto --misbehave flood|0|# host: --misbehave flood: 33 echo requests sent, 32 answered, 1 dropped by the firmware\n# scenario complete"
  "${VORIO}|--host auto --crash-at-us 20000|0|\\[    20[0-9][0-9][0-9] us\\] # halt 6 \\(crash logged\\)\n# scenario complete"
  "${VORIO}|--host auto --crash-at-us 3000000|0|\\[  300[0-9][0-9][0-9][0-9] us\\] # halt 6 \\(crash logged\\)\n# scenario complete"
  "${VORIO}|--host auto --crash-at-us 3000 --run-us 3100|4|the crash asked for at 3000 us was not served\n# still running after 3100 us"
  "${KERNEL_TEST}|--host auto --crash-at-us 20000|2|--crash-at-us 20000 had nothing to act on: .* stopped at [0-9]+ us: refused"
  "${ENCOVO}|--host auto --script ${WORK_DIR}/nul_script.txt|2|--script .*line 2: holds a NUL byte"
  "${ENCOVO}|--host auto --script ${WORK_DIR}/unknown_script.txt|2|line 4: unknown command \"encrypt\""
  "${ENCOVO}|--host auto --run-us 20000 --script ${WORK_DIR}/comments_script.txt|0|scenario: 0 commands"
  "${ZIZAZOZ}|--host auto --scene 10:1|2|--scene takes .*kelvin of 1000-40000"
  "${ZIZAZOZ}|--host auto --requests ${CMAKE_CURRENT_LIST_DIR}/zizazoz/requests_frames.txt --scene 10:6500 --platform 0x100E3|0|requests done: every answer as expected")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 image)
  list(GET fields 1 arg_text)
  list(GET fields 2 want_rc)
  list(GET fields 3 want)
  separate_arguments(args UNIX_COMMAND "${arg_text}")
  execute_process(COMMAND ${image} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL want_rc OR NOT "${out}${err}" MATCHES "${want}")
    message(FATAL_ERROR "${image} ${args}: rc=${rc} (want ${want_rc}), want '${want}'\nstderr: ${err}\nstdout: ${out}")
  endif()
endforeach()
