# Kaltro's one-shot focus on bars sharp at lens position P
# (--scene 10:6500:fP), the lens at 0 at the start: the frames' "lens:"
# lines (the simulated actuator's position each frame was painted at) walk
# the scan, each position a frame after the last (the lens controller
# echoed the request), and the lens stays, to the run's end, within one
# fine step (4) of P. The scan ends once its score has fallen past the
# peak, so it walks only as far as beyond P. STEPS=fixed (requests_af.txt)
# walks the search positions 0, 32, ... in order past P; STEPS=adaptive
# (requests_af_adaptive.txt, adaptive steps on) rises from 0 in steps of
# at most 25 past P; STEPS=far (requests_af_far.txt, range restriction 1)
# visits 64 ... 255 only. The host AF section's focus-mode code of the delivered frames ("af
# mode") is 1 on the frames of the scan, in one run, and 0 before and
# after it.
if(STEPS STREQUAL "k71x")
  # K71x's channel 0, its closed loop moved by the AF driver: the walk
  # climbs the search positions (each within a few codes: the loop
  # settles) in order up to the first past P, where the score has fallen
  # past its peak (so no further, and never to 255 with P well below it),
  # and ends within one fine step of P, also for a P between the last two
  # positions, where the score still rose at 255. Every frame brings back its host
  # metadata, whose AF lens fields check_af_k71x_meta.cmake holds to the
  # settle rule, the plant and the host's request after the scan.
  execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --scene 10:6500:f${P} --rear-scene
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_af_k71x.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG|focus aborted|no focus search limits")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  # The scan's moves are those before the host's own move (to 172).
  string(REGEX MATCH "LensAfDrv0: move [0-9]+ -> 172: first step" host_move "${out}")
  string(FIND "${out}" "${host_move}" host_at)
  if(NOT host_move OR host_at LESS 0)
    message(FATAL_ERROR "the host's focus position 172 was not taken:\n${out}")
  endif()
  string(SUBSTRING "${out}" 0 ${host_at} scan)
  string(REGEX MATCHALL "LensAfDrv0: move [0-9]+ -> [0-9]+: first step" moves "${scan}")
  set(targets "")
  foreach(m ${moves})
    string(REGEX REPLACE ".* -> ([0-9]+):.*" "\\1" t "${m}")
    list(APPEND targets ${t})
  endforeach()
  # The start's move to 0, the search positions 32 apart in order past P
  # (0 ... 224, then 255), 255 only for a P past 224, then the move to the
  # peak.
  list(LENGTH targets ntargets)
  math(EXPR last "${ntargets} - 2")
  if(last LESS 1)
    message(FATAL_ERROR "the AF driver's moves went to ${targets} only")
  endif()
  foreach(i RANGE 0 ${last})
    list(GET targets ${i} t)
    math(EXPR want "32 * ${i}")
    if(want GREATER 255)
      set(want 255)
    endif()
    if(NOT t EQUAL want)
      message(FATAL_ERROR "the AF driver's moves went to ${targets}, not 0, 32 ... in order")
    endif()
  endforeach()
  if(t LESS_EQUAL P OR (t GREATER_EQUAL 255 AND P LESS 224))
    message(FATAL_ERROR "the scan ended its walk at ${t}, not past ${P} (and short of 255 below 224): ${targets}")
  endif()
  # The lens from frame 40 until the host's own move.
  string(REGEX MATCHALL "lens: frame [0-9]+ position [0-9]+" lines "${scan}")
  list(LENGTH lines n)
  if(n LESS 40)
    message(FATAL_ERROR "only ${n} frames were painted from the scene")
  endif()
  list(SUBLIST lines 40 -1 tail)
  foreach(line ${tail})
    string(REGEX REPLACE "lens: frame [0-9]+ position " "" pos "${line}")
    math(EXPR off "${pos} - ${P}")
    if(off LESS -4 OR off GREATER 4)
      message(FATAL_ERROR "after the scan the lens stood at ${pos}, not within 4 of ${P}: ${line}")
    endif()
  endforeach()
  # META=OFF leaves the metadata's lens to one code of the plant out: near
  # the stroke's top the loop settles a code or two below its target, and
  # the section reports the target.
  if(META STREQUAL "OFF")
    message(STATUS "K71x P ${P}: the closed-loop lens ended within 4 of ${P}")
    return()
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/check_af_k71x_meta.cmake)
  message(STATUS "K71x P ${P}: the closed-loop lens ended within 4 of ${P}; ${compared} frames reported the lens the plant stood at")
  return()
endif()
if(STEPS STREQUAL "adaptive")
  set(requests requests_af_adaptive.txt)
elseif(STEPS STREQUAL "far")
  set(requests requests_af_far.txt)
else()
  set(requests requests_af.txt)
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500:f${P}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/${requests}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
# The channel has a focus actuator: its AF start (0x400) is taken.
if(out MATCHES "Cmd 1024 is not valid")
  message(FATAL_ERROR "the AF start was refused on a channel with a focus actuator")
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
set(least 3)
if(n LESS ${least})
  message(FATAL_ERROR "the lens moved through ${walk} only")
endif()
if(STEPS STREQUAL "adaptive")
  # The scan: from 0 up past P, each step 1..25 (the rule's largest step
  # here), so never the fixed list's 32; then the move to the peak.
  math(EXPR top "${n} - 2")
  list(GET walk ${top} highest)
  if(top LESS 3 OR highest LESS ${P})
    message(FATAL_ERROR "the adaptive scan did not rise past ${P}: ${walk}")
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
elseif(STEPS STREQUAL "far")
  # From 0 straight to 64 (the restricted list's first), then up the
  # list, never below it until the final move.
  list(GET walk 1 first)
  if(NOT first EQUAL 64)
    message(FATAL_ERROR "the restricted scan began at ${first}, not 64: ${walk}")
  endif()
  list(LENGTH walk n)
  math(EXPR before_end "${n} - 2")
  foreach(i RANGE 1 ${before_end})
    list(GET walk ${i} pos)
    if(pos LESS 64)
      message(FATAL_ERROR "the restricted scan visited ${pos}: ${walk}")
    endif()
  endforeach()
else()
  # The search positions in order (0, 32, ..., 224, then 255) past P,
  # then the move to the peak.
  math(EXPR last "${n} - 2")
  foreach(i RANGE 0 ${last})
    list(GET walk ${i} pos)
    math(EXPR want "32 * ${i}")
    if(want GREATER 255)
      set(want 255)
    endif()
    if(NOT pos EQUAL want)
      message(FATAL_ERROR "the scan's positions were ${walk}, not 0, 32 ... in order")
    endif()
  endforeach()
  if(pos LESS ${P})
    message(FATAL_ERROR "the scan stopped at ${pos} before ${P}: ${walk}")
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
# The host AF section's focus result: none (0) until the scan ends, then
# the scan's end on every later frame.
string(REGEX MATCHALL "af mode [0-9]+, lens [0-9]+ [^
]*, af result [0-9]+" results "${out}")
list(GET results -1 last)
string(REGEX MATCH "af result ([0-9]+)" _ "${last}")
if(NOT CMAKE_MATCH_1 EQUAL end)
  message(FATAL_ERROR "the last frame's AF section names focus result ${CMAKE_MATCH_1}, not the scan's end ${end}")
endif()
list(GET results 0 first)
if(NOT first MATCHES "af mode 0, .*af result 0$")
  message(FATAL_ERROR "a focus result before the scan: ${first}")
endif()
# The moves run through the lens controller's AF driver: every frame's
# host AF section reports the position that frame was painted at, and
# (the DAC's moves settle within their frame) never a moving lens.
string(REGEX MATCHALL "host metadata: frame [0-9]+,[^\n]*, lens [0-9]+ moving [0-9]+" reports "${out}")
set(compared 0)
foreach(line ${reports})
  string(REGEX MATCH "frame ([0-9]+),.*, lens ([0-9]+) moving ([0-9]+)" _ "${line}")
  set(f ${CMAKE_MATCH_1})
  set(reported ${CMAKE_MATCH_2})
  if(NOT CMAKE_MATCH_3 EQUAL 0)
    message(FATAL_ERROR "frame ${f} reported a moving lens: ${line}")
  endif()
  string(REGEX MATCH "lens: frame ${f} position ([0-9]+)" painted "${out}")
  if(painted)
    if(NOT CMAKE_MATCH_1 EQUAL reported)
      message(FATAL_ERROR "frame ${f} was painted at ${CMAKE_MATCH_1}, its host AF section says ${reported}")
    endif()
    math(EXPR compared "${compared} + 1")
  endif()
endforeach()
if(compared LESS 30)
  message(FATAL_ERROR "only ${compared} frames carried the host AF section's lens position")
endif()
message(STATUS "P ${P}: the lens walked ${walk}; focus modes ${seq}; ${compared} frames reported their lens")
