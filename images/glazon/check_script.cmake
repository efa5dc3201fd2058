# Boots the display image with the host's script of driver calls
# (scripts/host_calls.txt) after its own: each line is sent and its answer
# printed decoded. A downscale past the pipe's limit and a surface stating
# seven planes are refused (category 4); two blended layers and a swap
# for 100 ms ahead are taken and completed, shown by the first frame
# to start after its target; a brightness of 0 nits is
# answered and leaves the LP8549 at level code 0 (dark, not the panel's
# least level); a swap queued behind another client's swap whose layer
# never arrives waits until "A471" cancels that client's swaps and begins
# the queue again; nothing stops and every other check holds.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_glazon.cmake)
run_glazon(out --run-us 700000 --script ${CMAKE_CURRENT_LIST_DIR}/scripts/host_calls.txt FORBID "# halt" "FAILED"
           "not sent")
expect_in_order("${out}"
  "script: swap 0.surface=pattern 0.size=640,400 0.src=0,0,640,400 0.dst=0,0,16,10"
  "script: -> link status 0x0, category 4, bytes 00 04 00 00 00"
  "script: swap 0.surface=pattern 0.planes=7"
  "script: -> link status 0x0, category 4, bytes 00 04 00 00 00"
  "script: swap enabled=3 completed=3 0.surface=pattern 1.surface=translucent 1.alpha=1"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "script: wait 1 200"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00"
  "script: swap 0.surface=pattern 0.dst=100,100,640,400 target_ms=100"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "script: brightness 0"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00"
  "script: call A000 out=1"
  "script: -> link status 0x0, no word, bytes 01"
  "script: swap 0.surface=pattern 0.dst=40,40,640,400"
  "script: -> link status 0x0, category 0,"
  "script: wait 1 50"
  "script: -> link status 0x0, category 13,"
  "script: call A404"
  "script: -> link status 0x0, no word, bytes none"
  "script: call A471 "
  "script: -> link status 0x0, first word 0x00005c10, bytes 10 5c 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
  "script: wait 1 200"
  "script: -> link status 0x0, category 0,"
  "glazon: check: link: \"A500\" quiesces the link: ok")
# The backlight's last level, low byte then high byte, is code 0.
string(REGEX MATCHALL "lp8549: [0-9]+ us register 0x0[01] = 0x[0-9a-f]+" levels "${out}")
list(LENGTH levels n)
if(n LESS 4)
  message(FATAL_ERROR "fewer than two backlight levels written:\n${out}")
endif()
math(EXPR low "${n} - 2")
math(EXPR high "${n} - 1")
list(GET levels ${low} low_write)
list(GET levels ${high} high_write)
if(NOT low_write MATCHES "register 0x00 = 0x00$" OR NOT high_write MATCHES "register 0x01 = 0x00$")
  message(FATAL_ERROR "0 nits left the backlight at another level: ${low_write}, ${high_write}")
endif()
# The swap for 100 ms ahead is shown by the first frame to start at or
# after its target: none before it, and not a frame (16.667 ms) later.
string(REGEX MATCH "script: shown by the frame started at ([0-9]+) us, the target ([0-9]+) us" shown "${out}")
if(NOT shown)
  message(FATAL_ERROR "the swap with a target time was not seen shown:\n${out}")
endif()
math(EXPR late "${CMAKE_MATCH_1} - ${CMAKE_MATCH_2}")
if(late LESS 0 OR late GREATER_EQUAL 16667)
  message(FATAL_ERROR "the swap for 100 ms ahead was shown ${late} us after its target")
endif()
