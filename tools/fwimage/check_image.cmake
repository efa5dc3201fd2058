# Checks fwimage against a real image: the listing holds the kernel's records
# in link order, a --set round-trips through a patched copy and changes only
# that record, and refused patches write nothing.
#   cmake -DFWIMAGE=... -DIMAGE=... -DWORK_DIR=... -P check_image.cmake

if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "image ${IMAGE} has not been built")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")

function(list_image path out_var)
  execute_process(COMMAND "${FWIMAGE}" "${path}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fwimage ${path} failed (${rc}): ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# "TAG LENGTH" of each record line; records follow the last header line.
function(record_shapes listing out_var)
  string(REPLACE "\n" ";" lines "${listing}")
  set(in_records FALSE)
  set(shapes)
  foreach(line IN LISTS lines)
    if(in_records AND line MATCHES "^([^ ]+) ([0-9]+)")
      list(APPEND shapes "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    elseif(line MATCHES "^client_version_address ")
      set(in_records TRUE)
    endif()
  endforeach()
  set(${out_var} "${shapes}" PARENT_SCOPE)
endfunction()

list_image("${IMAGE}" listing)
if(NOT listing MATCHES "(^|\n)version 4\n")
  message(FATAL_ERROR "listing has no 'version 4' line:\n${listing}")
endif()
string(REPEAT "[0-9a-f]" 32 uuid_digits)
if(NOT listing MATCHES "\nuuid ${uuid_digits}\n")
  message(FATAL_ERROR "listing has no 32-digit uuid line:\n${listing}")
endif()

set(expected
  "STKG 8" "DSRL 1" "DSVS 8" "DSCL 8" "RTSZ 4" "v8Fq 4" "PTPB 8" "PTPS 8"
  "IGNT 1" "SNeo 1" "PTVB 8" "T1Ps 8" "DSZS 8" "DSZL 8" "TUNS 8" "TUNZ 4"
  "RTTO 8" "SOC_ 4" "SOCR 4" "CpAd 8" "WrAd 8" "IOBA 8" "IOSZ 4" "McRA 4" "BtIn 21"
  "PRNG 32" "ECID 8" "NONC 8")
record_shapes("${listing}" shapes)
if(NOT shapes STREQUAL expected)
  string(REPLACE ";" "\n  " got "${shapes}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "records differ\ngot:\n  ${got}\nexpected:\n  ${want}")
endif()

# Round trip: only the patched record's value changes.
set(patched "${WORK_DIR}/patched")
file(REMOVE "${patched}")
execute_process(COMMAND "${FWIMAGE}" "${IMAGE}" --set SOC_=78560000 -o "${patched}"
  ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fwimage --set failed (${rc}): ${err}")
endif()
list_image("${patched}" patched_listing)
string(REGEX REPLACE "\nSOC_ 4 [0-9a-f]+\n" "\nSOC_ 4 78560000\n" want_listing "${listing}")
if(NOT patched_listing STREQUAL want_listing)
  message(FATAL_ERROR "patched listing:\n${patched_listing}\nexpected:\n${want_listing}")
endif()

# Refused patches: a usage error (exit 2), a message, and no output file.
foreach(bad "SOC_=7856" "SOC_=7856000000" "ZZZZ=00" "SOC_=7856000g" "SOC=78560000" "SOC_")
  file(REMOVE "${patched}")
  execute_process(COMMAND "${FWIMAGE}" "${IMAGE}" --set "${bad}" -o "${patched}"
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR err STREQUAL "" OR EXISTS "${patched}")
    message(FATAL_ERROR "--set ${bad}: exit ${rc}, message '${err}', output written: should be refused")
  endif()
endforeach()

# A file that is no image is bad content (exit 1); the command's own faults
# are usage errors (exit 2).
file(WRITE "${WORK_DIR}/not_an_image" "this is not a firmware image")
foreach(case "1|${WORK_DIR}/not_an_image" "2|${WORK_DIR}/missing" "2|--bogus;${IMAGE}" "2|${IMAGE};--set;SOC_=78560000"
        "2|${IMAGE};-o;${patched}" "2|" "2|${IMAGE};${IMAGE}")
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts want)
  execute_process(COMMAND "${FWIMAGE}" ${parts} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL want OR err STREQUAL "" OR NOT out STREQUAL "")
    message(FATAL_ERROR "fwimage ${parts}: exit ${rc}, not ${want}: '${err}${out}'")
  endif()
endforeach()
