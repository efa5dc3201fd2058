# Runs ${IMAGE}'s whole scenario twice: the two outputs are the same bytes
# (no host address, nothing uninitialised, reaches what it prints).
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE first RESULT_VARIABLE rc1)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE second RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc1} and ${rc2}")
endif()
if(NOT first STREQUAL second)
  file(WRITE ${WORK_DIR}/wakrel_run1.txt "${first}")
  file(WRITE ${WORK_DIR}/wakrel_run2.txt "${second}")
  message(FATAL_ERROR "two runs differ: ${WORK_DIR}/wakrel_run1.txt and wakrel_run2.txt")
endif()
