# Y63B's synchronised rear pair with the slave summaries: requests_sync_pair.txt
# with the summaries' section (34) turned on for the IMX603's host metadata
# and the SIFR split section (54) for the IMX613's (0x502, before the pool
# report, whose metadata sizes then hold them; both metadata pools laid out
# again at those sizes, 0x117), in master/slave synchronisation (0x138
# mode 1, group 0 and 1) so that the IMX603's frames mark its camera the
# frame master and the IMX613's the follower. The follower's frame of a
# group frame reaches algorithm control first and waits there until the
# master's frame of that tag has gone to the flow (multi-sensor control
# is on: the frames start in turn), so the master's frame reaches the host
# first, its slot 0 kept for the follower's summary, and the follower's
# frame right after it: the host model checks every pair (the master's
# frame names channel 1, its copy of the follower's section 54 is that
# frame's own, the other slots and every other frame's are empty). The
# follower issues one frame in
# three (its default interval), so the IMX603's frames in between count 1
# camera and carry no summary. On a 640 MiB region, as the pair takes in
# master/slave synchronisation.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt text)
string(REPLACE "0x0 0x31\n" "0x0 0x31\n0x122 0 0x502 34\n0x122 1 0x502 54\n" summaries "${text}")
string(REPLACE "lend 0 4\n" "0x117 0 0 18688 0\n0x117 1 0 17408 0\nlend 0 4\n" summaries "${summaries}")
string(REPLACE "0x122 0 0x533 3\n" "0x138 0 1\n0x122 0 0x533 3\n" summaries "${summaries}")
file(WRITE ${WORK}/requests_slave_summaries.txt "${summaries}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3 --shared-mib 640
                        --requests ${WORK}/requests_slave_summaries.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "start refused"
   OR out MATCHES "does not fit")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}" "command 0x117 status 0x0" "command 0x138 status 0x0" "1 camera(s), synchronised"
  "slaves: slot 0 ch 1" "summary of ch 1 as its frame" "host: requests done: every answer as expected")
# Each master's group frame with its slot is followed, as the next frame
# the host gets, by the follower's frame of that group frame.
# (Semicolons would split CMake's lists.)
string(REPLACE ";" "," lines "${out}")
string(REGEX MATCHALL "sync word: ch [01] frame [0-9]+: [^\n]*" words "${lines}")
set(n 0)
set(master "")
foreach(w IN LISTS words)
  if(master)
    if(NOT w MATCHES "^sync word: ch 1 frame [0-9]+: group frame ${master}, 2 camera[(]s[)][^\n]*, pair: [^\n]*, summary of ch 1 as its frame")
      message(FATAL_ERROR "the master's group frame ${master} is not followed by the follower's frame of it (${w}):\n${out}")
    endif()
    math(EXPR n "${n} + 1")
    set(master "")
  endif()
  if(w MATCHES "^sync word: ch 0 frame [0-9]+: group frame ([0-9]+), 2 camera[(]s[)], synchronised[^\n]*, slaves: slot 0 ch 1, mstf [01]")
    set(master "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(n LESS 2)
  message(FATAL_ERROR "${n} summaries of the follower in the master's frames:\n${out}")
endif()
# The follower's own frames and the master's frames of one camera carry none.
if(out MATCHES "sync word: ch 1 [^\n]*slaves:" OR out MATCHES "1 camera[(]s[)][^\n]*slaves:")
  message(FATAL_ERROR "a summary on a frame that is no master's group frame:\n${out}")
endif()
