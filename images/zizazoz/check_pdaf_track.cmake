# K71x's channel 0 with the host's canned tile answers (--pdaf-rpc): with
# TILES=20 every tile reads 20 steps, so once the regions have filled the
# results track with the target 20 above the lens; with TILES=follow each
# tile reads P - L (the scene sharp at P = 120, --scene f120), so the
# target is 120 wherever the lens is. The trace of each result is printed
# as ":pdaf:" lines: a header, base64 lines, and a last line closing it.
# With TILES=lock the lens is placed at 40 and a focus-now with
# lock-when-done (requests_pdaf_lock.txt) walks it to 120 within 2 steps
# in at most 10 results, through the AF driver (each result's lens between
# 40 and 120, and there to the end); the results read PENDING while the
# scan covers its 128 tiles, then TRACKING, then LOCKED to the end (the
# lens within 2 of 120); the focus-now is answered after the first LOCKED
# result.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
if(TILES STREQUAL "lock")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f120
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_lock.txt
                          --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_follow.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ [A-Z_]+ +[0-9]+|command 0x8415(, [0-9]+ bytes| status)" events "${out}")
  set(walk "")
  set(last "")
  set(asked -1)
  set(arrived -1)
  set(results 0)
  foreach(e ${events})
    if(e MATCHES "0x8415 status")
      set(e ANSWER)
    elseif(e MATCHES "0x8415")
      set(asked ${results})
      continue()
    else()
      string(REGEX REPLACE "PDAF:CH0 OUT #[0-9]+ ([A-Z_]+) +([0-9]+)" "\\1;\\2" f "${e}")
      list(GET f 0 e)
      list(GET f 1 lens)
      math(EXPR results "${results} + 1")
      math(EXPR off "${lens} - 120")
      if(asked GREATER_EQUAL 0)
        if(off LESS_EQUAL 2 AND off GREATER_EQUAL -2)
          if(arrived LESS 0)
            math(EXPR arrived "${results} - ${asked}")
          endif()
        elseif(arrived GREATER_EQUAL 0 OR lens LESS 40 OR lens GREATER 120)
          message(FATAL_ERROR "after the focus-now the lens stood at ${lens}: ${out}")
        endif()
      endif()
      if(e STREQUAL "LOCKED" AND (off GREATER 2 OR off LESS -2))
        message(FATAL_ERROR "locked with the lens at ${lens}, not 120 +- 2")
      endif()
    endif()
    if(NOT e STREQUAL last)
      list(APPEND walk ${e})
      set(last ${e})
    endif()
  endforeach()
  if(NOT walk MATCHES "TRACKING;PENDING;TRACKING;LOCKED;ANSWER;LOCKED$")
    message(FATAL_ERROR "phase detection's statuses around the focus-now: ${walk}")
  endif()
  if(asked LESS 0 OR arrived LESS 1 OR arrived GREATER 10)
    message(FATAL_ERROR "the lens reached 120 +- 2 ${arrived} results after the focus-now (at most 10)")
  endif()
  message(STATUS "from 40 to 120 in ${arrived} results after the focus-now; ${walk}")
  return()
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --scene 10:6500:f120
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_track.txt
                        --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_${TILES}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ TRACKING +[0-9]+ > +[0-9]+ \\( *[0-9.]+\\)" lines "${out}")
list(LENGTH lines n)
if(n LESS 10)
  message(FATAL_ERROR "channel 0 tracked in ${n} results, not 10 or more:\n${out}")
endif()
foreach(line ${lines})
  string(REGEX REPLACE ".*TRACKING +([0-9]+) > +[0-9]+ \\( *([0-9.]+)\\)" "\\1;\\2" pair "${line}")
  list(GET pair 0 lens)
  list(GET pair 1 target)
  if(TILES STREQUAL "follow")
    set(want 120)
  else()
    math(EXPR want "${lens} + 20")
  endif()
  if(NOT target EQUAL want)
    message(FATAL_ERROR "a tracking result's target ${target}, not ${want} (lens ${lens}): ${line}")
  endif()
endforeach()
string(REGEX MATCHALL ":pdaf:\\{\"ch\":0,\"index\":[0-9]+,\"type\":\"channel\",\"data\":\"\\.\\." heads "${out}")
string(REGEX MATCHALL ":pdaf:\\.\\.[A-Za-z0-9+/=]+\"}" tails "${out}")
list(LENGTH heads h)
list(LENGTH tails t)
if(h LESS 10 OR NOT h EQUAL t)
  message(FATAL_ERROR "${h} trace records begun, ${t} ended")
endif()
expect_in_order("${out}" "PDAF: traces(ch=0, 0x00000001)" "IO_T2H pixel engine (procedure 14)" "PDAF:CH0 OUT #"
                "host: requests done: every answer as expected")
