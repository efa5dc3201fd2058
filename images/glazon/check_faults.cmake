# Boots the display image with the host's faults on (--refuse-d452,
# --stuck-swap, --stuck-pipe): the host refuses the "D452" that describes a
# swap's extra block, and submits a swap whose enabled bit 31 no signal can
# complete; before the quiesce the scan-out reports no frame end and the
# host asks the driver's stop ("A402") behind a swap in flight.
# The firmware logs the refusal and fails that swap (category 2), refuses
# the other (category 4, logged), and the swap after each is still shown
# and completed with "D589"; the pipe's late start ("A000") asked while the
# last is in flight answers at once; the stop is answered after ten waits
# of 32 ms, logged; nothing stops, every other check holds and the scenario ends.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_glazon.cmake)
run_glazon(out --refuse-d452 --stuck-swap --stuck-pipe FORBID "# halt" "FAILED")
expect_in_order("${out}"
  "glazon: check: framebuffer: \"A463\" has the debug dictionary read from the buffer \"D583\" names: ok"
  "MemDescRelay::map_physical refused by the host (id 0, length 0)"
  "glazon: check: faults: a swap whose extra block the host refuses to describe (\"D452\") answers category 2: ok"
  "glazon: check: faults: the next swap is taken, category 0: ok"
  "glazon: check: faults: and is shown and completed with \"D589\" shown 1: ok"
  "enables 0x80000000 that no signal can complete"
  "glazon: check: faults: a swap enabling bit 31 without completing it is refused, category 4: ok"
  "glazon: check: faults: the next swap is taken, category 0: ok"
  "glazon: check: faults: \"A000\" while a swap is in flight answers at once, before the swap's \"D589\": ok"
  "glazon: check: faults: and is shown and completed with \"D589\" shown 1: ok"
  "glazon: check: faults: a swap on a pipe that completes nothing is taken, category 0: ok"
  "GLB stop: default swap"
  "not shown after 320 ms, stopping anyway"
  "glazon: check: faults: \"A402\" on a pipe that never completes answers within ten waits of 32 ms: ok"
  "glazon: check: link: \"A500\" quiesces the link: ok"
  "# scenario complete at"
  ": every answer as expected")

# The log kept flowing while the link was held: the syslog ring's entries
# came one after the other, none skipped.
string(REGEX MATCH "syslog: geometry ([0-9]+) entries" geometry "${out}")
set(ring ${CMAKE_MATCH_1})
string(REGEX MATCHALL "syslog: \\[[0-9]+\\]" entries "${out}")
list(LENGTH entries count)
if(NOT ring OR count LESS 2)
  message(FATAL_ERROR "no syslog ring or entries:\n${out}")
endif()
set(previous "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "[^0-9]" "" index "${entry}")
  if(NOT previous STREQUAL "")
    math(EXPR want "(${previous} + 1) % ${ring}")
    if(NOT index EQUAL want)
      message(FATAL_ERROR "syslog entry ${index} after ${previous}: entries lost\n${out}")
    endif()
  endif()
  set(previous ${index})
endforeach()
