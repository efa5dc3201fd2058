# Runs ${IMAGE} with ${ARGS} (a ';' list) and holds it to exit status
# ${RC} with ${EXPECT} (a pattern) in its output: a run the image or its
# host refuses says why and fails.
execute_process(COMMAND ${IMAGE} ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL RC OR NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "${IMAGE} ${ARGS}: exit ${rc}, expected ${RC} and \"${EXPECT}\":\n${out}${err}")
endif()
