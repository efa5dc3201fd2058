# Runs ${IMAGE} with ${SCRIPT} and checks that no sample of the sensors
# named reaches the host later than ${LATENCY} us after its time, and that
# the batches came: SENSORS holds name:fewest pairs (the fewest samples the
# sensor's part of the script brings).
execute_process(COMMAND ${IMAGE} --host auto --script ${SCRIPT} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "check failed|WRONG|# halt")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}${err}")
endif()
set(latency ${LATENCY})
foreach(pair IN LISTS SENSORS)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 sensor)
  list(GET pair 1 least)
  string(REGEX MATCHALL "\\[ *[0-9]+ us\\] wakrel ${sensor}:   sample [0-9]+ index 0 at [0-9]+ us" samples "${out}")
  list(LENGTH samples count)
  if(count LESS least)
    message(FATAL_ERROR "the ${sensor} gave ${count} samples, not ${least} or more:\n${out}")
  endif()
  foreach(line IN LISTS samples)
    string(REGEX REPLACE "^\\[ *([0-9]+) us\\].* at ([0-9]+) us$" "\\1;\\2" times "${line}")
    list(GET times 0 delivered)
    list(GET times 1 taken)
    math(EXPR waited "${delivered} - ${taken}")
    if(waited GREATER latency)
      message(FATAL_ERROR "a ${sensor} sample taken at ${taken} us reached the host at ${delivered} us, "
                          "${waited} us later, past the ${latency} us latency:\n${line}")
    endif()
  endforeach()
  message(STATUS "${sensor}: ${count} samples, each within ${latency} us")
endforeach()
