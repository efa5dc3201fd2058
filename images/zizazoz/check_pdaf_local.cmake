# K71x's channel 0 with the pixel engine on the camera processor: the lens
# placed at FROM, the scene's focus at TO (--scene 10:6500:fTO). The
# AF-processing block writes phase data displaced by the disparity of
# TO - FROM, the engine measures it per tile, and phase detection tracks
# with the target TO (within 2 steps) while the lens stands at FROM; once
# continuous focus is on the lens walks there through the AF driver (each
# result's lens between FROM and TO, within 2 of TO by the eighth result
# after the last at FROM, and there to the end: the AD5844's largest step
# is 48 codes and each waits a frame, so a walk of 160 takes four steps,
# each seen within two results); after the focus-now the
# results lock with the lens at TO and the target at TO to the step, and the
# focus-now is answered. The host AF section of
# every delivered frame names the focus method ("af mode"): idle (0) while
# the lens stands placed, phase detection (4) from the walk's start, phase
# detection locked (8) while the results hold the lens in focus (their lock
# byte, a window of about two frames a record may miss), phase detection
# again while the focus-now's lock scan runs, and
# idle once the results are LOCKED.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_local.txt.in ${WORK}/requests_pdaf_local_${FROM}.txt @ONLY)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f${TO}
                        --requests ${WORK}/requests_pdaf_local_${FROM}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ (TRACKING|PENDING|LOCKED) +[0-9]+ > +[0-9]+ \\( *[0-9.]+\\)" lines "${out}")
set(at_from 0)
set(last_at_from -1)
set(arrived -1)
set(locked 0)
set(result 0)
foreach(line ${lines})
  math(EXPR result "${result} + 1")
  # The target to the nearest step: the estimate's hundredths are the
  # measurement's, not the lens's (149.99 is 150).
  string(REGEX REPLACE ".*OUT #([0-9]+) ([A-Z]+) +([0-9]+) > +[0-9]+ \\( *([0-9]+)\\.?([0-9]?)[0-9]*\\)" "\\1;\\2;\\3;\\4;\\5" f "${line}")
  list(GET f 0 frame)
  list(GET f 1 status)
  list(GET f 2 lens)
  list(GET f 3 target)
  list(LENGTH f parts)
  if(parts GREATER 4)
    list(GET f 4 tenths)
    if(tenths GREATER_EQUAL 5)
      math(EXPR target "${target} + 1")
    endif()
  endif()
  math(EXPR frame "${frame}")  # the trace's leading zeros
  math(EXPR off "${target} - ${TO}")
  if(off GREATER 2 OR off LESS -2)
    message(FATAL_ERROR "a result's target ${target}, not ${TO} +- 2 (lens ${lens}): ${line}")
  endif()
  math(EXPR off "${lens} - ${TO}")
  if(arrived LESS 0 AND lens EQUAL FROM)
    math(EXPR at_from "${at_from} + 1")
    set(last_at_from ${result})
  elseif(last_at_from LESS 0)
    # Before the placement: the lens stood where the stream started.
  elseif(off LESS_EQUAL 2 AND off GREATER_EQUAL -2)
    if(arrived LESS 0)
      set(arrived ${result})
    endif()
  elseif(arrived GREATER_EQUAL 0)
    message(FATAL_ERROR "the lens left the target for ${lens} after it arrived: ${line}")
  elseif((FROM LESS TO AND (lens LESS FROM OR lens GREATER TO)) OR (FROM GREATER TO AND (lens GREATER FROM OR lens LESS TO)))
    message(FATAL_ERROR "on its walk from ${FROM} to ${TO} the lens stood at ${lens}: ${line}")
  endif()
  # Locked, the lens stands at the scene's focus and the result names it.
  if(status STREQUAL "LOCKED")
    math(EXPR locked "${locked} + 1")
    if(NOT lens EQUAL TO OR NOT target EQUAL TO)
      message(FATAL_ERROR "locked with the lens at ${lens} and the target ${target}, not ${TO}: ${line}")
    endif()
  endif()
endforeach()
if(at_from LESS 3 OR arrived LESS 0 OR locked LESS 1)
  message(FATAL_ERROR "${at_from} results at the lens's ${FROM}, arrival at ${TO} at result ${arrived}, ${locked} locked:\n${lines}")
endif()
math(EXPR took "${arrived} - ${last_at_from}")
if(took GREATER 8)
  message(FATAL_ERROR "the lens took ${took} results from ${FROM} to ${TO}:\n${lines}")
endif()
string(REGEX MATCHALL "rear metadata: frame [0-9]+[^\n]*, af mode [0-9]+" metas "${out}")
set(modes "")
set(last "")
set(phase_frames 0)
foreach(m ${metas})
  string(REGEX REPLACE ".*af mode ([0-9]+)" "\\1" mode "${m}")
  if(mode EQUAL 4 OR mode EQUAL 8)
    math(EXPR phase_frames "${phase_frames} + 1")
  endif()
  if(NOT mode STREQUAL last)
    list(APPEND modes ${mode})
    set(last ${mode})
  endif()
endforeach()
# The results hold their lock byte for about two frames before the
# focus-now's scan; a record may be written on either side of that window
# (its place moves with the firmware's own timing), so 8 may not show.
# An estimate a hair under the lens's step (149.98 for 150) drops the lock
# byte for a result and takes it back, so the window may come split.
if(NOT modes MATCHES "^0;4(;8;4)*;0$" OR phase_frames LESS 10)
  message(FATAL_ERROR "the host AF section's focus methods: ${modes} (${phase_frames} frames of phase detection)")
endif()
expect_in_order("${out}" "PDAF: logging(0x00000010)" "TRACKING" "LOCKED" "command 0x8415 status"
                "host: requests done: every answer as expected")
message(STATUS "${FROM} to ${TO}: ${at_from} results at ${FROM}, within 2 of ${TO} ${took} results later, ${locked} locked, "
               "${phase_frames} frames of phase detection in the host AF section")
