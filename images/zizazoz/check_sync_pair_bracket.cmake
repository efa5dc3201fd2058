# A paired exposure bracket on Y63B's rear pair
# (requests_sync_pair_bracket.txt): bracketing mode 5 and the dual bracket
# on the group master channel 0, its own EV steps -2, 0, +2 and the
# partner's +2, 0, -2. The partner's bracket frames reach the IMX613: the
# host reads each channel-1 frame's exposure section (microseconds and
# the three gains) and finds three consecutive frames leaving the settled
# exposure x gain: the first 4 times the settled one (within 15 %, the
# table's and the sensor's quantisation), the second the settled one
# (within 10 %), the third no more than it (in this bright scene the
# partner already settles at the exposure's floor, where the -2 EV step is
# clamped), the frame after back at the settled one.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sync_exposures.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2300000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_bracket.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
  message(FATAL_ERROR "the pair's bracket session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "Create Session numCh 2, chMask 3 numGrps 1"
  "command 0x234 status 0x0"
  "command 0x247 status 0x0"
  "ch 1:BKTMETA metaIDX 0, mode 5")
sync_exposure_products("${out}" 1 products)
list(LENGTH products n)
if(n LESS 40)
  message(FATAL_ERROR "only ${n} channel-1 frames name their exposure:\n${out}")
endif()
# The settled value: the last frame's (the burst is long over by then).
list(GET products -1 settled)
set(found "")
math(EXPR last "${n} - 4")
foreach(k RANGE 1 ${last})
  math(EXPR k1 "${k} + 1")
  math(EXPR k2 "${k} + 2")
  math(EXPR k3 "${k} + 3")
  list(GET products ${k} p0)
  list(GET products ${k1} p1)
  list(GET products ${k2} p2)
  list(GET products ${k3} p3)
  # 4x within 15 %: 3.4 to 4.6 times the settled value.
  math(EXPR lo0 "${settled} * 34 / 10")
  math(EXPR hi0 "${settled} * 46 / 10")
  math(EXPR lo1 "${settled} * 9 / 10")
  math(EXPR hi1 "${settled} * 11 / 10")
  if(p0 GREATER_EQUAL lo0 AND p0 LESS_EQUAL hi0 AND p1 GREATER_EQUAL lo1 AND p1 LESS_EQUAL hi1
     AND p2 LESS_EQUAL hi1 AND p3 GREATER_EQUAL lo1 AND p3 LESS_EQUAL hi1)
    set(found "${p0} ${p1} ${p2} (settled ${settled})")
    break()
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no three channel-1 frames carry the partner's bracket (settled ${settled}): ${products}\n${out}")
endif()
message(STATUS "the partner's bracket frames, exposure x gain: ${found}")
