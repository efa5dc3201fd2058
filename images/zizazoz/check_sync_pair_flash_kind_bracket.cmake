# A burst of the main-flash kind (bracketing mode 101) on Y63B's rear pair
# (requests_sync_pair_flash_kind_bracket.txt): the exposure core computes
# no frames for that kind, so the burst leaves as bracket frames that keep
# the sensors' exposure. Both answers are 0, the master's capture takes
# the burst, and no frame of either camera after the request leaves its
# settled exposure x gain (within 10 %): neither camera is given a frame
# the core did not compute.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sync_exposures.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2300000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_flash_kind_bracket.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "Create Session numCh 2, chMask 3 numGrps 1"
  "command 0x234 status 0x0"
  "command 0x247 status 0x0"
  "ch 0:BKTMETA metaIDX 0")
string(FIND "${out}" "command 0x247 status 0x0" at)
string(SUBSTRING "${out}" ${at} -1 after)
foreach(ch 0 1)
  sync_exposure_products("${after}" ${ch} products)
  list(LENGTH products n)
  if(n LESS 20)
    message(FATAL_ERROR "only ${n} channel-${ch} frames after the burst name their exposure:\n${out}")
  endif()
  list(GET products -1 settled)
  math(EXPR lo "${settled} * 9 / 10")
  math(EXPR hi "${settled} * 11 / 10 + 1")
  foreach(p IN LISTS products)
    if(p LESS lo OR p GREATER hi)
      message(FATAL_ERROR "a channel-${ch} frame at ${p} against the settled ${settled} after the burst: ${products}")
    endif()
  endforeach()
endforeach()
message(STATUS "the main-flash-kind burst kept both cameras' exposure")
