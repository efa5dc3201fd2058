# Boots the display image with the host's idle-caching script
# (scripts/idle_surface.txt): out of normal mode an idle surface of intent 8
# is cached, told to the host as state 1 ("D112"), and caching ends (state
# 0) when the pipe cannot replay it; once the host sets
# "IdleCachingMethod" to 0 an idle surface is only completed, with no
# report. Each idle swap is answered and completed, and nothing stops.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_glazon.cmake)
run_glazon(out --run-us 700000 --script ${CMAKE_CURRENT_LIST_DIR}/scripts/idle_surface.txt FORBID "# halt" "FAILED"
           "not sent")
expect_in_order("${out}"
  "script: swap intent=8 0.surface=77"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "glazon: pipeline host: \"D112\" idle-cache state 1, value 0"
  "glazon: pipeline host: \"D112\" idle-cache state 0, value 0"
  "script: call A352 5a00000000000000 out=4"
  "script: -> link status 0x0, first word 0x00000000, bytes 00 00 00 00"
  "script: swap intent=8 0.surface=78"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "script: wait 1 200"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00"
  "glazon: check: link: \"A500\" quiesces the link: ok")
string(REGEX MATCHALL "\"D112\"" reports "${out}")
list(LENGTH reports n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "${n} idle-cache reports, not the two of the cached surface:\n${out}")
endif()
