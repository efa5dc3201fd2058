# A long --host auto run (IMAGE with ARGS, a ';' list) keeps the host
# process's heap where it was at --heap-at-us: the models keep only what a
# check still needs, not every record, access or frame. The heap is
# measured by the runner ("# host heap: N bytes in use ..."), not timed.
# LIMIT: the growth allowed in bytes (default 3000000).
execute_process(COMMAND ${IMAGE} --host auto ${ARGS} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "# host heap: [0-9]+ bytes" heaps "${out}")
list(LENGTH heaps count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two host heap lines, saw ${count}:\n${out}")
endif()
list(GET heaps 0 first)
list(GET heaps 1 last)
string(REGEX REPLACE "[^0-9]" "" first "${first}")
string(REGEX REPLACE "[^0-9]" "" last "${last}")
math(EXPR grown "${last} - ${first}")
if(NOT DEFINED LIMIT)
  set(LIMIT 3000000)
endif()
if(grown GREATER ${LIMIT})
  message(FATAL_ERROR "the host heap grew by ${grown} bytes (${first} -> ${last})")
endif()
message(STATUS "host heap ${first} -> ${last} bytes")
