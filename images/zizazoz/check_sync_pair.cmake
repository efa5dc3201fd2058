# Y63B's rear pair synchronised (0x533 = 3 before the starts): the
# IMX603 drives the group's sync line (its sync control 2) and the IMX613,
# in sync mode 2 (control 3), starts every frame at the line's edge, within
# 3 of its lines, missing none. Its stream start waits for the IMX603's
# next frame, which starts it with the master's exposure matched, its frame
# 3 lines shorter than the master's frame time; the frame master's exposure
# results reach it matched after. With the slave's AE ratio at 0.5 (0x534 =
# 128) the matched exposure is half the master's. Every frame of the group
# carries the group frame's counter: the host pairs the two channels'
# frames by it; the follower issues one frame in three (its default AE
# interval), those the group counts 2 cameras, the master's others 1; with
# the interval at 1 (0x509 = 1) every frame pairs. Sent while both stream,
# 0x533 = 3 reaches the sensors at once: the IMX613 joins the line and its
# frames pair from then on. The IMX613 asked to be the frame master (0x536)
# takes over at the IMX603's frame done: from then on it issues every
# frame and the IMX603 one in three. The group's master/slave parameters
# (0x3406: master channel 0, one slave, channel 1 skipping 1 in 2) make the
# IMX613 issue one frame in two. Without synchronisation
# the IMX613 runs its own timing, starts at once, no frame of it follows the
# line and none pairs. The session status (0x3403) names both members with
# their sync modes.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
# The variants are named as the parts are: a quoted part is a name.
cmake_policy(SET CMP0054 NEW)
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt)
file(READ ${requests} text)
string(REPLACE "0x122 0 0x533 3\n" "0x122 0 0x533 3\n0x122 1 0x534 128\n" half "${text}")
string(REPLACE "0x122 0 0x533 3\n" "" free "${text}")
string(REPLACE "0x122 0 0x533 3\n" "0x122 0 0x533 3\n0x122 1 0x509 1\n" every "${text}")
# The late join runs 150 ms on: the join lands a frame or two after the
# command as the firmware's own time goes (an instrumented build's runs
# later), and the pairs after it must not hang on where the window ends.
string(REPLACE "0x100 1\nwait 100000\n" "0x100 1\nwait 40000\n0x122 0 0x533 3\nwait 150000\n" late "${free}")
string(REPLACE "0x100 1\nwait 100000\n" "0x100 1\nwait 40000\n0x122 1 0x536 1\nwait 60000\n" switch "${text}")
string(REPLACE "0x122 0 0x533 3\n" "0x122 0 0x533 3\n0x3406 0x80000000 0 0 1 1 0 2 0\n" params "${text}")
string(REPLACE "0x100 0\n" "" alone "${text}")
# One part of the checks a test (PART: synced, the default, or a variant's
# name), each its own session: the variant's requests are written to a
# file of its own.
if(NOT DEFINED PART)
  set(PART synced)
endif()
if(NOT PART STREQUAL "synced")
  file(WRITE ${WORK}/requests_sync_pair_${PART}.txt "${${PART}}")
endif()
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --platform 0xE3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
    message(FATAL_ERROR "the synchronised pair's session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
# The start's matched exposure (the follower's frame 0) against the master
# frame's.
function(expect_share out pattern what)
  if(NOT out MATCHES "sync: IMX613 frame 0 starts [0-9]+ lines after IMX603 frame [0-9]+'s edge, exposure [0-9]+ us: ${pattern}% of")
    message(FATAL_ERROR "the slave's matched exposure is not ${what} of its master's:\n${out}")
  endif()
endfunction()
# The group frames: each of the follower's is the master's frame of its
# counter, counted 2; between two of them the master's two frames alone,
# counted 1 (the follower skips them).
function(group_words out channel var)
  string(REGEX MATCHALL "sync word: ch ${channel} frame [0-9]+: group frame [0-9]+, [0-9] camera\\(s\\)" w "${out}")
  set(counts "")
  foreach(line IN LISTS w)
    string(REGEX REPLACE ".*, ([0-9]) camera.*" "\\1" c "${line}")
    string(APPEND counts "${c}")
  endforeach()
  set(${var} "${counts}" PARENT_SCOPE)
endfunction()

if(PART STREQUAL "synced")
session(synced ${requests})
expect_in_order("${synced}"
  "command 0x122 status 0x0"
  "host: IMX603: frame 0, 3822 lines of 2224 clocks, 8333 us"
  "IMX613 TN Sensor C3001 Config FW Ver"
  "ICWrapperMultiSyncCams: ch 1 starts with ch 0's next frame"
  "BackTele: started by its leader: 3448 lines, exposure "
  "host: sync: IMX613 frame 0 starts 0 lines after IMX603 frame "
  "host: IMX613: frame 0, 3448 lines of 2464 clocks, 8329 us"
  "host: sync: IMX613 frame 8 starts "
  "host: requests done: every answer as expected")
expect_share("${synced}" "(9[5-9]|10[0-5])" "all")
if(synced MATCHES "sync: IMX613 missed")
  message(FATAL_ERROR "the slave missed an edge of its master's line:\n${synced}")
endif()
# The session status counts both members: the IMX603 the frame and
# hardware master in sync mode 1, the IMX613 in sync mode 2, both tags
# with bit 31 (synchronised).
set(x "[0-9a-f]+")
if(NOT synced MATCHES "command 0x3403 status 0x0\n[^\n]*\\+8: 00000002 00000000 ${x} 8${x} ${x} 00000603 00000001 00000101 00000001 ${x} 8${x} ${x} 00000613 00000002 00000000 ")
  message(FATAL_ERROR "the session status does not show the synchronised pair:\n${synced}")
endif()
string(REGEX MATCHALL "sync: IMX613 frame [0-9]+ starts [0-9]+ lines after" starts "${synced}")
string(REGEX MATCHALL "host: IMX613: frame [0-9]+," frames "${synced}")
list(LENGTH starts paced)
list(LENGTH frames sent)
if(paced LESS 8 OR NOT paced EQUAL sent)
  message(FATAL_ERROR "${sent} IMX613 frames, ${paced} of them at the line's edge:\n${synced}")
endif()
foreach(s IN LISTS starts)
  if(NOT s MATCHES "starts [0-3] lines after")
    message(FATAL_ERROR "a slave frame started more than 3 lines after its edge (${s}):\n${synced}")
  endif()
endforeach()
group_words("${synced}" 0 master)
group_words("${synced}" 1 follower)
string(REGEX MATCHALL "; pair: ch 0 frame [0-9]+ with ch 1 frame [0-9]+" pairs "${synced}")
list(LENGTH pairs paired)
string(LENGTH "${follower}" followed)
if(paired LESS 3 OR NOT paired EQUAL followed OR NOT follower MATCHES "^2+$" OR NOT master MATCHES "^1+(211)+2?1?$")
  message(FATAL_ERROR "the pair's group frames: ${paired} pairs, the follower's counts ${follower}, the master's ${master}:\n${synced}")
endif()
if(NOT synced MATCHES "pair: ch 0 frame ([0-9]+) with ch 1 frame 0[^0-9].*pair: ch 0 frame [0-9]+ with ch 1 frame 3[^0-9]")
  message(FATAL_ERROR "the follower's issued frames are not one in three:\n${synced}")
endif()
# The group's frame bookkeeping (the wrapper's warning level, its
# default): each frame the follower skips (two in three) starts without
# being issued and says so; the master issues every frame; no frame end is
# handled after the next frame's start and no slave frame ends after its
# group was done.
set(book "${synced}")
string(REGEX MATCHALL "ICWrapperMultiSyncCams: Mismatch: ch 1, issueGo 0, fc [0-9]+" skipped "${book}")
string(REGEX MATCHALL "; pair: ch 0 frame [0-9]+ with ch 1 frame [0-9]+" pairs "${book}")
list(LENGTH skipped nskipped)
list(LENGTH pairs paired)
math(EXPR least "2 * (${paired} - 1)")
math(EXPR most "2 * ${paired} + 2")
if(paired LESS 3 OR nskipped LESS least OR nskipped GREATER most OR book MATCHES "Mismatch: ch 0" OR
   book MATCHES "Mismatch: ch 1, issueGo 1" OR book MATCHES "is hit mismatch" OR
   book MATCHES "FVSync update is beyond next RVsync")
  message(FATAL_ERROR "the group's frame bookkeeping: ${nskipped} skipped follower frames for ${paired} pairs:\n${book}")
endif()
endif()

if(PART STREQUAL "every")
session(every ${WORK}/requests_sync_pair_every.txt)
group_words("${every}" 0 master)
group_words("${every}" 1 follower)
string(REGEX MATCHALL "; pair: ch 0 frame [0-9]+ with ch 1 frame [0-9]+" pairs "${every}")
list(LENGTH pairs paired)
string(LENGTH "${follower}" followed)
if(paired LESS 6 OR NOT paired EQUAL followed OR NOT master MATCHES "^1+2+$")
  message(FATAL_ERROR "with the interval at 1 not every frame pairs: ${paired} pairs, the master's counts ${master}:\n${every}")
endif()
# No frame end comes late nor a slave's end after its group's, and with
# the interval at 1 the follower skips none.
if(every MATCHES "is hit mismatch" OR every MATCHES "FVSync update is beyond next RVsync" OR
   every MATCHES "Mismatch: ch")
  message(FATAL_ERROR "the group's frame bookkeeping in the every session:\n${every}")
endif()
endif()

if(PART STREQUAL "params")
session(params ${WORK}/requests_sync_pair_params.txt)
group_words("${params}" 0 master)
string(REGEX MATCHALL "; pair: ch 0 frame [0-9]+ with ch 1 frame [0-9]+" pairs "${params}")
list(LENGTH pairs paired)
if(paired LESS 4 OR NOT master MATCHES "^1+(21)+2?$")
  message(FATAL_ERROR "0x3406's interval of 2: ${paired} pairs, the IMX603's counts ${master}:\n${params}")
endif()
# No frame end comes late nor a slave's end after its group's.
if(params MATCHES "is hit mismatch" OR params MATCHES "FVSync update is beyond next RVsync")
  message(FATAL_ERROR "the group's frame bookkeeping in the params session:\n${params}")
endif()
endif()

if(PART STREQUAL "half")
session(half ${WORK}/requests_sync_pair_half.txt)
expect_in_order("${half}"
  "ISP_PROPERTY_IC_MASTER_SLAVE_AE_RATIO ch 1 = 0.500000"
  "host: requests done: every answer as expected")
expect_share("${half}" "(4[5-9]|50)" "half")
endif()

if(PART STREQUAL "free")
session(free ${WORK}/requests_sync_pair_free.txt)
expect_in_order("${free}"
  "host: IMX613: frame 5, "
  "host: requests done: every answer as expected")
if(free MATCHES "sync: IMX613" OR free MATCHES "starts with ch 0's next frame" OR free MATCHES "; pair: ")
  message(FATAL_ERROR "the IMX613 followed the line with synchronisation off:\n${free}")
endif()
if(NOT free MATCHES "sync word: ch 1 frame 3: group frame [0-9]+, 0 camera\\(s\\), alone")
  message(FATAL_ERROR "the IMX613's frames alone do not say so:\n${free}")
endif()
endif()

if(PART STREQUAL "late")
session(late ${WORK}/requests_sync_pair_late.txt)
string(REGEX MATCHALL "pair: ch 0 frame [0-9]+ with ch 1 frame [0-9]+" pairs "${late}")
list(LENGTH pairs paired)
if(late MATCHES "starts with ch 0's next frame" OR paired LESS 3 OR
   NOT late MATCHES "command 0x122 status 0x0.*sync: IMX613 frame [0-9]+ starts 0 lines after IMX603 frame")
  message(FATAL_ERROR "the IMX613 streaming alone did not join the line at 0x533 = 3 (${paired} pairs):\n${late}")
endif()
# From its first frame in the group on, every frame the follower issues
# pairs: none stands alone again.
string(REGEX REPLACE "^.*command 0x122 status 0x0" "" joined "${late}")
string(REGEX MATCHALL "sync word: ch 1 frame [0-9]+: group frame [0-9]+, [0-9] camera\\(s\\), [a-z]+" words "${joined}")
set(seen 0)
foreach(w IN LISTS words)
  if(w MATCHES "2 camera\\(s\\), synchronised")
    set(seen 1)
  elseif(seen)
    message(FATAL_ERROR "a follower frame stood alone after the IMX613 joined the line (${w}):\n${late}")
  endif()
endforeach()
# Once the follower's frames are synchronised, no frame end comes late nor
# a slave's end after its group's. (A follower whose sync reached it just
# after the leader's edge reads that frame out alone, and the firmware says
# so once: its join is timed by the host's command, not by a frame.)
string(REGEX REPLACE "^.*command 0x122 status 0x0" "" after_join "${late}")
string(FIND "${after_join}" "2 camera(s), synchronised" first_synced)
if(first_synced GREATER -1)
  string(SUBSTRING "${after_join}" ${first_synced} -1 synced)
else()
  set(synced "")
endif()
if(synced MATCHES "is hit mismatch" OR synced MATCHES "FVSync update is beyond next RVsync")
  message(FATAL_ERROR "the group's frame bookkeeping in the late session:\n${late}")
endif()
endif()

if(PART STREQUAL "switch")
session(switch ${WORK}/requests_sync_pair_switch.txt)
string(REGEX MATCH "frame master ch 1 after ch 0.*" after "${switch}")
group_words("${after}" 1 follower)
group_words("${after}" 0 master)
# The IMX603's frames under way at the switch (one or two, by where the
# switch falls in its frame) count 1.
if(NOT after OR NOT follower MATCHES "^2?(211)+" OR NOT master MATCHES "^1?1?2+$" OR
   NOT switch MATCHES "00000613 00000002 00000001 ")
  message(FATAL_ERROR "the frame master's switch: the IMX613's counts ${follower}, the IMX603's ${master}:\n${switch}")
endif()
# No frame end comes late nor a slave's end after its group's.
if(switch MATCHES "is hit mismatch" OR switch MATCHES "FVSync update is beyond next RVsync")
  message(FATAL_ERROR "the group's frame bookkeeping in the switch session:\n${switch}")
endif()
endif()

# The follower started alone, its synchronisation master never started:
# its start is held for the master (answered 0), its frame watchdog runs
# from the hold, and a frame-done timeout reports the master that never
# streams (once it waited without limit, in silence); the stops answered.
if(PART STREQUAL "alone")
session(alone ${WORK}/requests_sync_pair_alone.txt)
expect_in_order("${alone}"
  "ICWrapperMultiSyncCams: ch 1 starts with ch 0's next frame"
  "command 0x100 status 0x0"
  "BackTele: Frame done timeout! the synchronisation master never streamed"
  "FlowAE00: Received FDTO at ch 1"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
endif()
