# Y63B's rear pair as one exposure group (requests_sync_pair_ae.txt): the
# frame master's exposure results carry the slave's exposure, which the
# exposure filter derives from the master's by the two cameras'
# sensitivities (q = 1.7535 for channel 1 over channel 0, their
# focal-length factors), and the group's capture applies it to the
# IMX613. The host reads each frame's exposure section (microseconds and
# the three gains) and prints, for each group frame both cameras issued,
# the slave's exposure x gain over the master's. The IMX613 moves with the
# IMX603 from the start exposure down to the scene's (its exposure x gain
# takes at least four values, falling), and once the master has settled
# every pair stands at q within 5 % (the microseconds are whole). The
# follower's first frames pair with the master's of their own tags: no
# group counter comes twice.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_ae.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
  message(FATAL_ERROR "the exposure group's session failed (${rc}):\n${out}")
endif()
# Semicolons would split CMake's lists.
string(REPLACE ";" "," lines "${out}")
expect_in_order("${out}"
  "Create Session numCh 2, chMask 3 numGrps 1"
  "command 0x138 status 0x0"
  "ch 0, match slave_ch 1 without previous history!"
  "exposure x gain ch 1 / ch 0 "
  "host: requests done:")
string(REGEX MATCHALL "sync word: ch 1 frame [0-9]+: [^\n]*exposure [0-9]+ us gains 0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+, pair: [^\n]*exposure x gain ch 1 / ch 0 [0-9.]+" pairs "${lines}")
list(LENGTH pairs paired)
if(paired LESS 20)
  message(FATAL_ERROR "only ${paired} pairs name both exposures:\n${out}")
endif()
set(values "")
set(last "")
set(ratios "")
foreach(p IN LISTS pairs)
  string(REGEX MATCH "exposure ([0-9]+) us gains (0x[0-9a-f]+) (0x[0-9a-f]+) (0x[0-9a-f]+), pair: .*ch 1 / ch 0 ([0-9.]+)" m "${p}")
  math(EXPR a "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  math(EXPR i "${CMAKE_MATCH_4}")
  math(EXPR v "${CMAKE_MATCH_1} * ${a} * ${d} / 256 * ${i} / 256")
  if(NOT last STREQUAL "" AND v GREATER last)
    message(FATAL_ERROR "the slave's exposure x gain rose (${last} then ${v}) while its master's fell:\n${out}")
  endif()
  if(NOT v STREQUAL last)
    list(APPEND values ${v})
  endif()
  set(last ${v})
  list(APPEND ratios ${CMAKE_MATCH_5})
endforeach()
list(LENGTH values moved)
if(moved LESS 4)
  message(FATAL_ERROR "the slave's exposure x gain took ${moved} values (${values}): it did not follow its master:\n${out}")
endif()
# The last 15 pairs: the master settled, the slave at q.
math(EXPR from "${paired} - 15")
list(SUBLIST ratios ${from} 15 tail)
foreach(r IN LISTS tail)
  string(REPLACE "." "" digits "${r}")
  math(EXPR permille "${digits} / 10")
  if(permille LESS 1665 OR permille GREATER 1842)
    message(FATAL_ERROR "a settled pair's exposure x gain ratio ${r} is not 1.7535 within 5 %:\n${out}")
  endif()
endforeach()
