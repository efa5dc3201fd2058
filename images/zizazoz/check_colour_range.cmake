# Kaltro's channel 4 (requests_colour_range.txt): the output colour range
# follows the host's output configuration. Every request before the second
# configuration carries BT.709 video range (the first came before the
# start), every one after it, from the next frame on, BT.601 video range;
# a range with no matrices is refused (status 1) and the range stays.
# The frames' host metadata (--meta) reports the range each was given.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --meta
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_colour_range.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REPLACE ";" "|" flat "${out}")
string(FIND "${flat}" "meta: colour word 128, range limited BT.709" meta709)
string(FIND "${flat}" "meta: colour word 128, range limited BT.601" meta601)
if(meta709 EQUAL -1 OR meta601 LESS meta709 OR flat MATCHES "range full BT.601")
  message(FATAL_ERROR "the host metadata's colour section does not follow the programmed range:\n${out}")
endif()
set(tail "out 4096 32768 32768 clips 0 65535 0 65535 0 65535")
set(bt709 "| CSC m 748 2516 254 -412 -1387 1799 1799 -1634 -165 in 0 0 0 ${tail}")
set(bt601 "| CSC m 1052 2065 401 -607 -1192 1799 1799 -1506 -293 in 0 0 0 ${tail}")

# The requests of a stretch of the output all carry PART; at least MIN.
function(all_carry text part min what)
  string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" runs "${text}")
  list(LENGTH runs count)
  if(count LESS ${min})
    message(FATAL_ERROR "${what}: only ${count} back-end requests:\n${text}")
  endif()
  foreach(run IN LISTS runs)
    string(FIND "${run}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: a request without '${part}':\n${run}")
    endif()
  endforeach()
endfunction()

string(REGEX MATCHALL "command 0xb01 status 0x[0-9a-f]+" answers "${flat}")
string(REPLACE ";" "," answers "${answers}")
if(NOT answers STREQUAL "command 0xb01 status 0x0,command 0xb01 status 0x0,command 0xb01 status 0x1")
  message(FATAL_ERROR "the output configurations were not answered 0, 0, 1: ${answers}\n${out}")
endif()
string(FIND "${flat}" "command 0xb01 status 0x0" first)
string(SUBSTRING "${flat}" ${first} -1 rest)
string(LENGTH "command 0xb01 status 0x0" skip)
string(SUBSTRING "${rest}" ${skip} -1 rest)
string(FIND "${rest}" "command 0xb01 status 0x0" second)
string(SUBSTRING "${rest}" 0 ${second} before)
string(SUBSTRING "${rest}" ${second} -1 after)
all_carry("${before}" "${bt709}" 3 "before the second configuration")
all_carry("${after}" "${bt601}" 7 "after the second configuration")
