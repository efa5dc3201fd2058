cmake_minimum_required(VERSION 3.20)
# Every image executable held to its options: BIN the executables'
# directory, RUNNERS those that take the image runner's options, CASES the
# table of bad values of each image's own (cases.txt), SCRATCH a directory
# for the files the cases name, PART "runner" for the runner's options on
# RUNNERS, "own" for the table and --help. Each bad value must name its
# option and exit 2 before anything boots; --help must exit 0 and list
# --help.
file(MAKE_DIRECTORY ${SCRATCH}/dir)
file(WRITE ${SCRATCH}/file "not a directory\n")
file(WRITE ${SCRATCH}/empty "")

set(failures "")
function(expect_refusal exe args wanted)
  string(REPLACE "@FILE" "${SCRATCH}/file" args "${args}")
  string(REPLACE "@DIR" "${SCRATCH}/dir" args "${args}")
  string(REPLACE "@EMPTY" "${SCRATCH}/empty" args "${args}")
  separate_arguments(argv UNIX_COMMAND "${args}")
  execute_process(COMMAND ${BIN}/${exe} ${argv} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                  TIMEOUT 30)
  string(FIND "${err}" "${wanted}" at)
  if(NOT rc EQUAL 2 OR at EQUAL -1 OR NOT out STREQUAL "")
    set(failures "${failures}\n${exe} ${args}: exit ${rc}, wanted \"${wanted}\" in: ${err}${out}" PARENT_SCOPE)
  endif()
endfunction()

# The runner's own options, on every image that takes them.
if(NOT PART STREQUAL "runner")
  set(RUNNER_CASES "")
else()
  set(RUNNER_CASES ${RUNNERS})
endif()
foreach(exe ${RUNNER_CASES})
  foreach(case "--bogus|unknown option '--bogus'" "stray|unexpected argument 'stray'"
          "--host sideways|--host takes auto or console, not 'sideways'" "--host|--host needs auto|console"
          "--run-us|--run-us needs US" "--run-us abc|--run-us takes a number 1..86400000000, not 'abc'"
          "--run-us -1|not '-1'" "--run-us 0|not '0'" "--run-us 12abc|not '12abc'"
          "--run-us 99999999999999999999|not '99999999999999999999'" "--crash-at-us 0|--crash-at-us takes"
          "--misbehave politely|--misbehave takes wrong-version, repeat-power-state, unknown-type, flood or bad-grants")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 args)
    list(GET parts 1 wanted)
    expect_refusal(${exe} "${args}" "${wanted}")
  endforeach()
endforeach()

# Each image's own.
set(lines "")
if(PART STREQUAL "own")
  file(STRINGS ${CASES} lines)
endif()
foreach(line ${lines})
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([^|]+)\\|([^|]*)\\|(.+)$")
    message(FATAL_ERROR "bad case: ${line}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" exe)
  string(STRIP "${CMAKE_MATCH_2}" args)
  string(STRIP "${CMAKE_MATCH_3}" wanted)
  if(exe MATCHES "^help (.+)$")
    # The option's range and its meaning, as --help shows them, agree.
    execute_process(COMMAND ${BIN}/${CMAKE_MATCH_1} --help OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 30)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "\n  ${args} [^\n]*${wanted}")
      set(failures "${failures}\n${CMAKE_MATCH_1} --help: no '${args} ... ${wanted}' in:\n${out}")
    endif()
    continue()
  endif()
  expect_refusal(${exe} "${args}" "${wanted}")
endforeach()

# --help, on every executable the table names.
set(helped "")
if(PART STREQUAL "own")
  set(helped ${RUNNERS} framework-pair-zizazoz)
endif()
foreach(exe ${helped})
  execute_process(COMMAND ${BIN}/${exe} --help OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 30)
  string(FIND "${out}" "  --help" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1 OR NOT err STREQUAL "")
    set(failures "${failures}\n${exe} --help: exit ${rc}: ${out}${err}")
  endif()
endforeach()

# Nothing a refused case named was written.
file(GLOB left ${SCRATCH}/dir/*)
if(left)
  set(failures "${failures}\nfiles left in ${SCRATCH}/dir: ${left}")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "options not held:${failures}")
endif()
