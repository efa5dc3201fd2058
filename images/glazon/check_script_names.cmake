# Boots the display image with scripts/named_calls.txt: the AV endpoint
# clients' commands by name and code, data blocks by name, a brightness of
# -1 nits, and waits that time out or are refused. Each answer is the one
# the clients' tables, the blocks' layouts and the wait's rules give; only
# the wait that saw its swap complete prints the frame that showed it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_glazon.cmake)
run_glazon(out --run-us 900000 --script ${CMAKE_CURRENT_LIST_DIR}/scripts/named_calls.txt
           FORBID "# halt" "FAILED" "not sent" "answer refused")
expect_in_order("${out}"
  "script: av lyxav-service-opux GetLocation\n"
  "script: -> transport status 0x0, status=0x0 value=0x1\n"
  "script: av lyxav-service-opux code=26"
  "script: -> transport status 0xe0000001,"
  "script: av lyxav-service-opux GetLocation payload=48 flags=0"
  "script: -> transport status 0xe0000001,"
  "script: av lyxav-service-opux GetLocation payload=48\n"
  "script: -> transport status 0x0, status=0x0 value=0x1"
  "script: av lyxav-video-interface-opux SetRotation"
  "script: -> transport status 0x0, status=0xe00002c7"
  "script: av lyxav-video-interface-opux SetBounds"
  "script: -> transport status 0x0, value=0x0 status=0xe00002c7"
  "script: av lyxav-sac-opux code=2"
  "script: -> transport status 0xe0000001,"
  "script: block ca\n"
  "script: -> link status 0x0, category 0 version=0x1 table=0x258,"
  "script: block ca set bytes=100"
  "script: -> link status 0x0, category 4,"
  "script: brightness -1"
  "script: -> link status 0x0, category 4,"
  "script: wait 1 1"
  "script: -> link status 0x0, category 13,"
  "script: wait 7"
  "script: -> link status 0x0, category 4,"
  "script: wait 1 400"
  "script: shown by the frame started at"
  "script: -> link status 0x0, category 0,"
  "glazon: check: link: \"A500\" quiesces the link: ok")
string(REGEX MATCHALL "script: shown by the frame" shown "${out}")
list(LENGTH shown n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${n} shown lines, one expected (the wait that saw the swap complete):\n${out}")
endif()
string(REGEX MATCH "script: shown by the frame started at ([0-9]+) us, the target ([0-9]+) us" shown "${out}")
math(EXPR late "${CMAKE_MATCH_1} - ${CMAKE_MATCH_2}")
if(late LESS 0 OR late GREATER_EQUAL 16667)
  message(FATAL_ERROR "the swap for 300 ms ahead was shown ${late} us after its target")
endif()
