# The default run twice: byte for byte the same output. The firmware prints
# its own addresses (link addresses, its translation's, code offsets),
# never where the host process happens to hold them, in its log and in its
# crash log alike.
foreach(run 1 2)
  execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out${run} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run} exited with ${rc}:\n${out${run}}")
  endif()
endforeach()
if(NOT out1 STREQUAL out2)
  string(REPLACE "\n" ";" lines1 "${out1}")
  string(REPLACE "\n" ";" lines2 "${out2}")
  list(LENGTH lines1 n)
  foreach(i RANGE ${n})
    list(GET lines1 ${i} a)
    list(GET lines2 ${i} b)
    if(NOT a STREQUAL b)
      message(FATAL_ERROR "the runs differ first at line ${i}:\n${a}\n${b}")
    endif()
  endforeach()
  message(FATAL_ERROR "the runs differ in length")
endif()
