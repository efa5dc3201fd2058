# The init messages the firmware refuses, each in a console session of its
# own: the handshake, the host memory of the console script but for what
# the case changes, then the message; the image stops (exit status 2) with
# the refusal's text. A message of another type; a block address outside
# the host window; the host-mapped allocations word at +0xa0 left 0.
file(READ ${HANDSHAKE} handshake)
file(READ ${SCRIPT} script)
string(REGEX REPLACE "\n32 0x00810fe000000000.*" "\n" memory "${script}")
set(cases
  "wrong type|32 0x00820fe000000000|# halt 4 Unable to grab init data from host"
  "outside the window|32 0x0081000000001000|# halt 4 Unable to grab init data from host"
  "allocations disabled|poke 0x80000a0 00000000\n32 0x00810fe000000000|# halt 4 Host-mapped FW allocations are disabled, but FW only supports enabled (init_data_addr=0xffffffe000000000)!")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 input)
  list(GET parts 2 want)
  string(REPLACE "\\n" "\n" input "${input}")
  string(REPLACE " " "_" file "${name}")
  file(WRITE ${WORK_DIR}/grafel_refusal_${file}.txt "${handshake}${memory}${input}\nrun 1000\n")
  execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${WORK_DIR}/grafel_refusal_${file}.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "${name}: exit status ${rc}, 2 expected\n${out}")
  endif()
  string(FIND "${out}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: \"${want}\" expected\n${out}")
  endif()
endforeach()
