# Kaltro's one-shot focus on bars sharp at lens position P
# (--scene 10:6500:fP), the lens at 0 at the start: the frames' "lens:"
# lines (the simulated actuator's position each frame was painted at) walk
# the scan, each position a frame after the last (the lens controller
# echoed the request), and the lens stays, to the run's end, within one
# fine step (4) of P. STEPS=fixed (requests_af.txt) walks the search
# positions 0, 32, ... 255; STEPS=adaptive (requests_af_adaptive.txt,
# adaptive steps on) rises from 0 in steps of at most 25 until it measures
# 255. The host AF section's focus-mode code of the delivered frames ("af
# mode") is 1 on the frames of the scan, in one run, and 0 before and
# after it.
if(STEPS STREQUAL "adaptive")
  set(requests requests_af_adaptive.txt)
else()
  set(requests requests_af.txt)
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500:f${P}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "lens: frame [0-9]+ position [0-9]+" lines "${out}")
set(walk "")
set(last -1)
foreach(line ${lines})
  string(REGEX REPLACE "lens: frame [0-9]+ position " "" pos "${line}")
  if(NOT pos EQUAL last)
    list(APPEND walk ${pos})
    set(last ${pos})
  endif()
endforeach()
list(LENGTH walk n)
if(n LESS 10)
  message(FATAL_ERROR "the lens moved through ${walk} only")
endif()
if(STEPS STREQUAL "adaptive")
  # The scan: from 0 up to the first 255, each step 1..25 (the rule's
  # largest step here), so never the fixed list's 32.
  list(FIND walk 255 top)
  if(top LESS 3)
    message(FATAL_ERROR "the adaptive scan did not rise to 255: ${walk}")
  endif()
  list(GET walk 0 prev)
  if(NOT prev EQUAL 0)
    message(FATAL_ERROR "the adaptive scan did not start at 0: ${walk}")
  endif()
  foreach(i RANGE 1 ${top})
    list(GET walk ${i} pos)
    math(EXPR step "${pos} - ${prev}")
    if(step LESS 1 OR step GREATER 25)
      message(FATAL_ERROR "the adaptive scan stepped ${prev} to ${pos}: ${walk}")
    endif()
    set(prev ${pos})
  endforeach()
else()
  list(SUBLIST walk 0 9 scan)
  if(NOT scan STREQUAL "0;32;64;96;128;160;192;224;255")
    message(FATAL_ERROR "the scan's positions were ${scan}, not 0, 32 ... 255")
  endif()
endif()
list(GET walk -1 end)
math(EXPR off "${end} - ${P}")
if(off LESS -4 OR off GREATER 4)
  message(FATAL_ERROR "the scan ended at ${end}, not within 4 of ${P} (walk ${walk})")
endif()
string(REGEX MATCHALL "af mode [0-9]+" modes "${out}")
string(REPLACE "af mode " "" modes "${modes}")
string(REPLACE ";" "" seq "${modes}")
if(NOT seq MATCHES "^0+1+0+$")
  message(FATAL_ERROR "the frames' focus-mode codes were ${seq}, not 0s, one run of 1s, then 0s")
endif()
message(STATUS "P ${P}: the lens walked ${walk}; focus modes ${seq}")
