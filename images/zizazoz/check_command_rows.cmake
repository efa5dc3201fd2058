# The command table (command_rows.txt) through the host model on Kaltro's
# channel 4: every answer's status, length and fields as its row says; the
# session's own steps (START, configuration 0, the stream, its stop and the
# buffers back) answered done, and the summary of the rows, each row not
# answered as it says named.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_command_rows.txt requests)
string(REPLACE "<TABLE>" "${CMAKE_CURRENT_LIST_DIR}/command_rows.txt" requests "${requests}")
set(file ${WORK_DIR}/requests_command_rows.txt)
file(WRITE ${file} "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --requests ${file}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "never answered")
  string(REGEX MATCHALL "[^\n]*(Exception|never answered|command rows:)[^\n]*" bad "${out}")
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "the command rows (${rc}):\n${bad}")
endif()
expect_in_order("${out}"
  "command 0x0 status 0x0"
  "command 0x107 status 0x0"
  "command 0x100 status 0x0"
  "command 0x101 status 0x0"
  "command 0x104 status 0x0"
  " 0 not as their row says\n"
  "command 0x1 status 0x0"
  "requests done: every answer as expected")
string(REGEX MATCHALL "command rows: [^\n]*" summary "${out}")
string(REPLACE ";" "\n" summary "${summary}")
message(STATUS "${summary}")
