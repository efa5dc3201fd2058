# The command table (command_rows.txt) through the host model on Kaltro's
# channel 4: every answer's status, length and fields as its row says; the
# session's own steps (START, configuration 0, the stream, its stop and the
# buffers back) answered done, and the summary of the rows, each row not
# answered as it says named.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# The rows the firmware does not answer as they say yet, each "KEY|cause"
# (KEY as the summary names the row). A row answered otherwise that is not
# here fails the check, and so does one here answered as it says: take it
# out.
set(known
  "0xc00a|after a raw-frame-processing start (0x0109) on the configured channel before its stream, as the table sends it, the front-end statistics filter is armed for frames that never come: its settings wait for its next frame while its queries answer at once, so the colour-histogram get reads the configuration from before the set (the defaults, 0x4000 at 12 and 0x10000 at 16) where the row wants the 32 and 32 the set stored. Without that start, or with it after the stream, a set and get read 32 and 32")
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_command_rows.txt requests)
string(REPLACE "<TABLE>" "${CMAKE_CURRENT_LIST_DIR}/command_rows.txt" requests "${requests}")
set(file ${WORK_DIR}/requests_command_rows.txt)
file(WRITE ${file} "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --requests ${file}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# A list item ends at ';': the answers' differences are joined by it.
string(REPLACE ";" "," out "${out}")
if(out MATCHES "Exception" OR out MATCHES "never answered")
  string(REGEX MATCHALL "[^\n]*(Exception|never answered)[^\n]*" bad "${out}")
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "the command rows (${rc}):\n${bad}")
endif()
set(keys "")
foreach(k IN LISTS known)
  string(REGEX REPLACE "\\|.*" "" key "${k}")
  list(APPEND keys "${key}")
endforeach()
# Every wrong answer is a known row's; every known row is still wrong.
string(REGEX MATCHALL "host: row [^ ]+ [^\n]*: WRONG[^\n]*" wrong "${out}")
set(seen "")
foreach(w IN LISTS wrong)
  string(REGEX REPLACE "^host: row ([^ ]+) .*" "\\1" key "${w}")
  list(FIND keys "${key}" at)
  if(at EQUAL -1)
    string(REGEX MATCHALL "[^\n]*command rows:[^\n]*" summary "${out}")
    string(REPLACE ";" "\n" summary "${summary}")
    message(FATAL_ERROR "the command rows (${rc}): ${w}\n${summary}")
  endif()
  list(APPEND seen "${key}")
endforeach()
foreach(key IN LISTS keys)
  list(FIND seen "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the command rows: ${key} is answered as its row says: take it out of the known list")
  endif()
endforeach()
list(LENGTH keys n)
if(n EQUAL 0)
  set(done "requests done: every answer as expected")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the command rows: exit ${rc}")
  endif()
else()
  set(done "requests done: WRONG answers seen")
endif()
expect_in_order("${out}"
  "[ISP] doorbell cadence of 1 us kept at 1000 us"
  "command 0x0 status 0x0"
  "command 0x107 status 0x0"
  "command 0x100 status 0x0"
  "command 0x101 status 0x0"
  "command 0x104 status 0x0"
  " ${n} not as their row says\n"
  "command 0x1 status 0x0"
  "${done}")
string(REGEX MATCHALL "command rows: [^\n]*" summary "${out}")
string(REPLACE ";" "\n" summary "${summary}")
message(STATUS "${summary}")
foreach(k IN LISTS known)
  message(STATUS "known: ${k}")
endforeach()
