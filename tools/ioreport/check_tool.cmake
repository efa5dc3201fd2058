# Runs ioreport-read on a file that is not a report buffer: it must fail
# with the reason, not print groups.
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/not_a_report.bin "this is not a report buffer at all")
execute_process(COMMAND ${TOOL} ${WORK_DIR}/not_a_report.bin RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL 1 OR NOT err MATCHES "no 'IORb' magic")
  message(FATAL_ERROR "ioreport-read on a bad file: rc=${rc} stderr=${err} stdout=${out}")
endif()
file(WRITE ${WORK_DIR}/short.bin "IORb")
execute_process(COMMAND ${TOOL} ${WORK_DIR}/short.bin RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "shorter than its header")
  message(FATAL_ERROR "ioreport-read on a short file: rc=${rc} stderr=${err}")
endif()
