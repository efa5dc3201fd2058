# Kaltro's continuous focus alone (requests_af_continuous_after.txt: switched
# on once the channel streams; _before.txt: before its start), the bars
# sharp at lens position P (--scene 10:6500:fP), the lens at 0 and no
# one-shot asked: a continuous focus with no peak yet scans for one, so the
# lens leaves 0 and ends, to the run's end, within one fine step (4) of P.
foreach(when after before)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500:f${P}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_af_continuous_${when}.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${when}: ${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  string(REGEX MATCHALL "lens: frame [0-9]+ position [0-9]+" lines "${out}")
  list(LENGTH lines n)
  if(n LESS 40)
    message(FATAL_ERROR "${when}: only ${n} frames painted:\n${out}")
  endif()
  set(moved 0)
  foreach(l ${lines})
    string(REGEX REPLACE ".* position ([0-9]+)" "\\1" at "${l}")
    if(NOT at EQUAL 0)
      set(moved 1)
    endif()
  endforeach()
  list(GET lines -1 last)
  string(REGEX REPLACE ".* position ([0-9]+)" "\\1" last "${last}")
  math(EXPR off "${last} - ${P}")
  if(off LESS 0)
    math(EXPR off "-${off}")
  endif()
  if(NOT moved OR off GREATER 4)
    message(FATAL_ERROR "${when}: the continuous focus ended at ${last}, not within 4 of ${P} (moved ${moved})")
  endif()
endforeach()
