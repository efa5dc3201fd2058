# A command table's rows (TABLE, the columns of command_rows.txt) on K71x's
# channel 0 with the CS40L60 (requests_k71x_rows.txt): each row refused
# before START and on channel 6, answered on the configured channel with
# the status and fields its row gives; the summary counts ROWS rows sent
# and names none answered otherwise. EXPECT: lines the run prints in that
# order ('|' between them).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_k71x_rows.txt requests)
string(REPLACE "<TABLE>" "${CMAKE_CURRENT_LIST_DIR}/${TABLE}" requests "${requests}")
set(file ${WORK_DIR}/requests_k71x_rows_${TABLE})
file(WRITE ${file} "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0xE5 --focus-chip cs40l60 --requests ${file}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "never answered")
  message(FATAL_ERROR "the rows of ${TABLE} (${rc}):\n${out}")
endif()
string(REPLACE "|" ";" expect "${EXPECT}")
expect_in_order("${out}" "command 0x0 status 0x0" "command 0x107 status 0x0" ${expect} "command 0x100 status 0x0"
  " ${ROWS} rows sent (0 by the session's own steps), ${ROWS} answered as their row says, 0 not as their row says"
  "requests done: every answer as expected")
