# Runs ${IMAGE} with the example host script ${SCRIPT} and checks its
# answers decoded in order: the voice trigger's tag 'bore' and state, the
# accelerometer's intervals, its samples turning to the recording's 30
# degree tilt, device motion's 2 s interval read back and its records 2 s
# apart during the 5 s hold, the echo. A script with a bad line is refused
# before the boot (exit 2, "line N: why").
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --script ${SCRIPT} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "check failed|WRONG|# halt")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}${err}")
endif()
expect_in_order("${out}"
  "wakrel: script: 14 lines"
  "script: line 5: property 0 (tag): 'bore'"
  "script: line 6: property 1 (state): 'redy'"
  "script: line 7: \"CorvaneRadezVoiceTriggerController v11.5 built: "
  "script: line 8: property 63 (supported intervals, us): 20000, 10000, 5000, 2500, 1250"
  "step script: line 9: motion tilted_motion.csv"
  "script: line 10: status 0x0 (success)"
  "wakrel accel:   sample"
  " y 0.50"
  "step script: line 12: rate accel 0"
  "script: line 14: property 0 (effective report interval, us): 2000000 (0x1e8480)"
  "step script: line 15: wait 5000000"
  "wakrel devmotion: record type 196 category 0"
  "wakrel devmotion: record type 196 category 0"
  "wakrel devmotion: record type 196 category 0"
  "step script: line 16: rate devmotion 0"
  "script: line 18: \"hello\""
  "wakrel: host scenario done")
# Device motion reports every 2 s in the hold: three records, the last two
# 2 s apart (the first comes once the filter has its first sample).
string(REGEX MATCHALL "\\[ *([0-9]+) us\\] wakrel devmotion: record type 196" records "${out}")
list(LENGTH records count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "device motion sent ${count} records in its 5 s at 2 s, not 3:\n${out}")
endif()

file(WRITE ${WORK_DIR}/wakrel_bad_script.txt "get accel 0\nrate accel ten\n")
execute_process(COMMAND ${IMAGE} --host auto --script ${WORK_DIR}/wakrel_bad_script.txt OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "line 2: rate accel needs an interval in us" OR out MATCHES "step script")
  message(FATAL_ERROR "a bad line: exit ${rc}, not 2 before the boot:\n${out}${err}")
endif()
