# The stabiliser's and position system's rows (command_rows_lens.txt) on
# K71x's channel 0 with the CS40L60: each row refused before START and on
# channel 6, answered 0 on the configured channel with the fields its row
# gives, the refused modes -1; the summary names no row answered otherwise.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_lens_rows.txt requests)
string(REPLACE "<TABLE>" "${CMAKE_CURRENT_LIST_DIR}/command_rows_lens.txt" requests "${requests}")
set(file ${WORK_DIR}/requests_lens_rows.txt)
file(WRITE ${file} "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0xE5 --focus-chip cs40l60 --requests ${file}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "never answered")
  message(FATAL_ERROR "the lens rows (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x0 status 0x0"
  "command 0x107 status 0x0"
  "row 0x0740 good CH_OIS_POSITION_SET: as its row says"
  "Invalid OIS mode  0x0000000a"
  "Invalid OIS boost mode  0x00000002"
  "OIS contact stop buffer set to 0um offset"
  "row 0x0780 good CH_APS_POSITION_SET: as its row says"
  "Invalid APS mode  0x0000000a"
  "CISP_CMD_CH_APS_RUN_MODE_INUSE_GET ch 0 modeInUse"
  "command 0x100 status 0x0"
  " 29 rows sent (0 by the session's own steps), 29 answered as their row says, 0 not as their row says"
  "requests done: every answer as expected")
