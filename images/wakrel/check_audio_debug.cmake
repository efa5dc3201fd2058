# The audio service's debug word from the 'adbg' patch record: the image as
# built reports 0 and no warning; patched with bit 31 set, the ready line
# carries the word and the unstable-mode warning follows it.
foreach(case plain patched)
  set(image "${IMAGE}")
  if(case STREQUAL "patched")
    set(image "${WORK_DIR}/wakrel_adbg")
    file(REMOVE "${image}")
    execute_process(COMMAND "${FWIMAGE}" "${IMAGE}" --set adbg=00000080 -o "${image}"
      ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "fwimage --set adbg failed (${rc}): ${err}")
    endif()
    file(CHMOD "${image}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endif()
  execute_process(COMMAND "${image}" --host auto --run-us 100000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # A window of the run: 4 when its scenario goes on past it.
  if(NOT rc MATCHES "^[04]$")
    message(FATAL_ERROR "${case}: wakrel exited with ${rc}:\n${out}")
  endif()
  string(REGEX MATCH "radez-audio v19\\.11 \\(built [^)]*, debug (0x[0-9a-f]+)\\) ready!!" ready "${out}")
  string(FIND "${out}" "radez-audio ZOMBIE MODE - system may be unstable!!!" warn_at)
  if(case STREQUAL "plain" AND (NOT CMAKE_MATCH_1 STREQUAL "0x0" OR NOT warn_at EQUAL -1))
    message(FATAL_ERROR "plain image: ready line '${ready}', warning at ${warn_at}:\n${out}")
  endif()
  if(case STREQUAL "patched" AND (NOT CMAKE_MATCH_1 STREQUAL "0x80000000" OR warn_at EQUAL -1))
    message(FATAL_ERROR "patched image: ready line '${ready}', warning at ${warn_at}:\n${out}")
  endif()
endforeach()
