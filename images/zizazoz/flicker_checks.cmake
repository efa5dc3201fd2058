# Shared by the flicker checks: the sensor's frame periods, each frame's
# mains frequency as the host's metadata names it, and whether
# integrations are whole half periods of the mains.
function(expect_sensor_periods what out)
  string(REGEX MATCHALL "sensor: frame [0-9]+ period [0-9]+ us" periods "${out}")
  if(NOT periods STREQUAL "sensor: frame 0 period 40000 us;sensor: frame 2 period 45440 us")
    message(FATAL_ERROR "${what}: the sensor's frame periods were ${periods}, not 40 ms then 45.44 ms from frame 2")
  endif()
endfunction()

function(flicker_names out names_out)
  string(REGEX MATCHALL "host metadata: frame [0-9]+, [^\n]*, flicker [0-9]+ Hz" frames "${out}")
  set(names "")
  foreach(f IN LISTS frames)
    string(REGEX MATCH "flicker ([0-9]+) Hz" _ "${f}")
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  set(${names_out} ${names} PARENT_SCOPE)
endfunction()

# Each integration E (us) a whole number (at least one) of half periods
# of `hz`, within `slack` us.
function(whole_half_periods what hz slack exposures)
  foreach(e IN LISTS exposures)
    math(EXPR halves "(${e} * 2 * ${hz} + 500000) / 1000000")
    math(EXPR off "${e} * 2 * ${hz} - ${halves} * 1000000")
    if(off LESS 0)
      math(EXPR off "-${off}")
    endif()
    math(EXPR limit "${slack} * 2 * ${hz}")
    if(halves LESS 1 OR off GREATER limit)
      message(FATAL_ERROR "${what}: an integration of ${e} us is no whole number of ${hz} Hz half periods: ${exposures}")
    endif()
  endforeach()
endfunction()
