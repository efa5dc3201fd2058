# K71x's channel 0 with the pixel engine on the camera processor (the
# session of check_pdaf_local.cmake: the lens placed at FROM, the scene's
# focus at TO, continuous focus, then a focus-now with lock-when-done).
# While phase detection drives the lens (the host AF section's "af mode"
# 4 or 8) each frame's section reports the lens controller's position of
# the last result: a lens position on the walk from FROM to TO (never
# 0xFFFF), at most one AD5844 step (48 codes) from the lens the frame asks
# for; the scan history keeps its count and takes that position at it
# ("history 0 from R" with R the reported position). Once the results are
# LOCKED the section reports TO, the lens's resting place.
configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_local.txt.in ${WORK}/requests_pdaf_reported_${FROM}.txt @ONLY)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f${TO}
                        --requests ${WORK}/requests_pdaf_reported_${FROM}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "rear metadata: frame [0-9]+[^\n]*, af mode [0-9]+, lens [0-9]+ moving [0-9]+ completed 0x[0-9a-f]+, reported [0-9]+, history [0-9]+ from [0-9]+"
       metas "${out}")
if(FROM LESS TO)
  math(EXPR low "${FROM} - 2")
  math(EXPR high "${TO} + 2")
else()
  math(EXPR low "${TO} - 2")
  math(EXPR high "${FROM} + 2")
endif()
set(phase 0)
set(stored 0)
set(last_mode -1)
set(last_reported -1)
foreach(m ${metas})
  string(REGEX MATCH "frame ([0-9]+),.*af mode ([0-9]+), lens ([0-9]+) .*reported ([0-9]+), history ([0-9]+) from ([0-9]+)" _ "${m}")
  set(frame ${CMAKE_MATCH_1})
  set(mode ${CMAKE_MATCH_2})
  set(lens ${CMAKE_MATCH_3})
  set(reported ${CMAKE_MATCH_4})
  set(count ${CMAKE_MATCH_5})
  set(first ${CMAKE_MATCH_6})
  if(mode EQUAL 4 OR mode EQUAL 8)
    math(EXPR phase "${phase} + 1")
    math(EXPR apart "${lens} - ${reported}")
    if(reported LESS low OR reported GREATER high OR apart GREATER 48 OR apart LESS -48)
      message(FATAL_ERROR "frame ${frame}: phase detection reported ${reported} with the lens asked at ${lens} "
                          "(the walk ${FROM} to ${TO}): ${m}")
    endif()
    if(count EQUAL 0)
      if(NOT first EQUAL reported)
        message(FATAL_ERROR "frame ${frame}: the scan history's first position ${first}, not the reported ${reported}: ${m}")
      endif()
      math(EXPR stored "${stored} + 1")
    endif()
  endif()
  set(last_mode ${mode})
  set(last_reported ${reported})
endforeach()
if(phase LESS 10 OR stored LESS 10)
  message(FATAL_ERROR "${phase} frames of phase detection, ${stored} with their position in the history:\n${metas}")
endif()
math(EXPR off "${last_reported} - ${TO}")
if(NOT last_mode EQUAL 0 OR off GREATER 2 OR off LESS -2)
  message(FATAL_ERROR "after the lock the section reported ${last_reported} in mode ${last_mode}, not ${TO} +- 2")
endif()
message(STATUS "${FROM} to ${TO}: ${phase} frames of phase detection reported the lens controller's position, "
               "${stored} stored it in the scan history; ${last_reported} after the lock")
