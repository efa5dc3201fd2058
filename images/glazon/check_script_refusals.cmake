# Scripts the host cannot play are refused whole before the boot, each
# with its line and why (exit 2, nothing booted): a directory, a file that
# is not there, an empty file, one of comments only, random bytes, a file
# cut short mid-line, an unknown command, an AV client or block the host
# does not know, a field the command lacks, a number past its field.
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/empty.txt "")
file(WRITE ${SCRATCH}/comments.txt "# nothing but a comment\n\n   # and another\n")
file(WRITE ${SCRATCH}/unknown.txt "start\n\nfly away\n")
file(WRITE ${SCRATCH}/client.txt "av lyxav-nobody-opux GetLocation\n")
file(WRITE ${SCRATCH}/command.txt "av lyxav-service-opux Fly\n")
file(WRITE ${SCRATCH}/field.txt "av lyxav-service-opux GetLocation colour=3\n")
file(WRITE ${SCRATCH}/wide.txt "av lyxav-sac-opux SelectSACAggressorIndex lcd=0x100000000\n")
file(WRITE ${SCRATCH}/block.txt "block paint\n")
file(WRITE ${SCRATCH}/nits.txt "brightness nan\n")
set(failures "")
foreach(case "${SCRATCH}|is not a file" "${SCRATCH}/absent.txt|No such file or directory"
        "${SCRATCH}/empty.txt|holds no command" "${SCRATCH}/comments.txt|holds no command"
        "${SCRIPTS}/random_bytes.bin|line 1: holds a" "${SCRIPTS}/truncated.txt|line 2: bad layer field 0.src=0,0,64"
        "${SCRATCH}/unknown.txt|line 3: unknown command \"fly\""
        "${SCRATCH}/client.txt|line 1: unknown AV client lyxav-nobody-opux"
        "${SCRATCH}/command.txt|line 1: lyxav-service-opux has no command Fly"
        "${SCRATCH}/field.txt|line 1: unknown field colour"
        "${SCRATCH}/wide.txt|line 1: bad number for 4-byte lcd" "${SCRATCH}/block.txt|line 1: unknown block paint"
        "${SCRATCH}/nits.txt|line 1: brightness NITS")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 wanted)
  execute_process(COMMAND ${IMAGE} --host auto --script ${file} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc TIMEOUT 30)
  string(FIND "${err}" "${wanted}" at)
  if(NOT rc EQUAL 2 OR at EQUAL -1 OR NOT out STREQUAL "")
    string(APPEND failures "\n--script ${file}: exit ${rc}, wanted \"${wanted}\" in: ${err}${out}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "scripts not refused as they should be:${failures}")
endif()
