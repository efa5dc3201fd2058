# Y63B's rear pair synchronised (0x533 = 3 before the starts): the
# IMX603 drives the group's sync line (its sync control 2) and the IMX613,
# in sync mode 2 (control 3), starts every frame at the line's edge, within
# 3 of its lines, missing none: the frame master's exposure results reach it
# matched, its frame 3 lines shorter than the master's frame time, and its
# exposure the master's in time. With the slave's AE ratio at 0.5 (0x534 =
# 128) the matched exposure is half the master's. Without synchronisation
# the IMX613 runs its own timing and no frame of it follows the line. The
# session status (0x3403) names both members with their sync modes.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt)
file(READ ${requests} text)
string(REPLACE "0x122 0 0x533 3\n" "0x122 0 0x533 3\n0x122 1 0x534 128\n" half "${text}")
string(REPLACE "0x122 0 0x533 3\n" "" free "${text}")
file(WRITE ${WORK}/requests_sync_pair_half.txt "${half}")
file(WRITE ${WORK}/requests_sync_pair_free.txt "${free}")
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
    message(FATAL_ERROR "the synchronised pair's session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

session(synced ${requests})
expect_in_order("${synced}"
  "command 0x122 status 0x0"
  "IMX613 TN Sensor C3001 Config FW Ver"
  "host: IMX603: frame 0, 3822 lines of 2224 clocks, 8333 us"
  "host: sync: IMX613 frame 0 starts 0 lines after IMX603 frame "
  "host: IMX613: frame 0, 3448 lines of 2464 clocks, 8329 us"
  "host: sync: IMX613 frame 10 starts "
  "host: requests done: every answer as expected")
# The first matched exposure (frame 2's) against the master frame's.
function(expect_share out pattern what)
  if(NOT out MATCHES "sync: IMX613 frame 2 starts [0-9]+ lines after IMX603 frame [0-9]+'s edge, exposure [0-9]+ us: ${pattern}% of")
    message(FATAL_ERROR "the slave's matched exposure is not ${what} of its master's:\n${out}")
  endif()
endfunction()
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
if(paced LESS 10 OR NOT paced EQUAL sent)
  message(FATAL_ERROR "${sent} IMX613 frames, ${paced} of them at the line's edge:\n${synced}")
endif()
foreach(s IN LISTS starts)
  if(NOT s MATCHES "starts [0-3] lines after")
    message(FATAL_ERROR "a slave frame started more than 3 lines after its edge (${s}):\n${synced}")
  endif()
endforeach()

session(half ${WORK}/requests_sync_pair_half.txt)
expect_in_order("${half}"
  "ISP_PROPERTY_IC_MASTER_SLAVE_AE_RATIO ch 1 = 0.500000"
  "host: requests done: every answer as expected")
expect_share("${half}" "(4[5-9]|50)" "half")

session(free ${WORK}/requests_sync_pair_free.txt)
expect_in_order("${free}"
  "host: IMX613: frame 5, "
  "host: requests done: every answer as expected")
if(free MATCHES "sync: IMX613")
  message(FATAL_ERROR "the IMX613 followed the line with synchronisation off:\n${free}")
endif()
