# The finger-occlusion report of Y63B's synchronised rear pair, both
# cameras painted from one scene (--pair-scene), without and with a finger
# over the tele IMX613 (--finger): requests_sync_pair.txt with both
# channels' statistics through algorithm control (controller property 1 =
# 3, before the configuration is chosen, so the channel's reset binds its
# statistics to algorithm control and the window set-up reaches the units),
# a tile grid of 32 x 24 over the middle 90 % (0xC001: the most tiles the
# filter takes), master/slave synchronisation on (0x138 mode 1, group 0 and
# 1), every IMX613 frame in the group, the filter on and the pair's exposure
# ratio 1, on a 640 MiB region. Each frame both cameras issued asks for the
# occlusion check, the filter scores the pair from the units' tiles, and
# later frames of both channels that both cameras issued carry the report
# in section 0 at 0x254 (score, 16.16 score, result); the host model
# refuses a report on a frame of one camera or with its fields apart.
# Without a finger the score stays 0 (below the score's threshold); a
# finger over 10 % of the IMX613's columns raises it, over half covers it
# (255). The group's first frame pairs the follower's first exposure (the
# master's before it) with the master's next: exposures that far apart are
# not compared, and that report's 0 is left out.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt text)
string(REPLACE "0x107 0 0\n" "0x122 0 0x1 3\n0x122 1 0x1 3\n0x107 0 0\n" fod "${text}")
string(REPLACE "0x122 0 0x533 3\n"
       "0xC001 0 0x320032 0x3840384 0x180020\n0xC001 1 0x320032 0x3840384 0x180020\n0x138 0 1\n0x122 1 0x509 1\n0x6900 0 1\n0x245 1 256\n"
       fod "${fod}")
file(WRITE ${WORK}/requests_fod_pair.txt "${fod}")

# The scores of every report of a run with a finger over `finger` % of the
# IMX613's columns, in `var`.
function(fod_scores finger var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3 --shared-mib 640 --pair-scene
                          --finger ${finger} --requests ${WORK}/requests_fod_pair.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "start refused")
    message(FATAL_ERROR "the pair's session (finger ${finger} %) failed (${rc}):\n${out}")
  endif()
  expect_in_order("${out}" "command 0xc001 status 0x0" "command 0x138 status 0x0" "command 0x6900 status 0x0"
    "2 camera(s), synchronised; fod: score "
    "host: requests done: every answer as expected")
  set(scores "")
  string(REPLACE ";" "," lines "${out}")  # a list of reports, not of their parts
  # The groups whose two exposures x gains differ by 3 % or more: the
  # filter does not compare those, its report of one scores 0.
  string(REGEX MATCHALL "group frame [0-9]+, 2 camera[^\n]*exposure x gain ch 1 / ch 0 [0-9]+[.][0-9]+" ratios "${lines}")
  set(apart "")
  foreach(r IN LISTS ratios)
    string(REGEX MATCH "group frame ([0-9]+),.* ch 1 / ch 0 ([0-9]+)[.]([0-9][0-9][0-9])" _ "${r}")
    math(EXPR permille "${CMAKE_MATCH_2} * 1000 + ${CMAKE_MATCH_3}")
    if(permille LESS 970 OR permille GREATER 1030)
      list(APPEND apart ${CMAKE_MATCH_1})
    endif()
  endforeach()
  foreach(ch 0 1)
    string(REGEX MATCHALL "sync word: ch ${ch} frame [0-9]+: group frame [0-9]+, 2 camera[(]s[)], synchronised, fod: score [0-9]+, [0-9.]+, result 1"
           found "${lines}")
    list(LENGTH found n)
    if(n LESS 2)
      message(FATAL_ERROR "${n} finger-occlusion reports on channel ${ch} (finger ${finger} %):\n${out}")
    endif()
    foreach(r IN LISTS found)
      string(REGEX REPLACE ".*group frame ([0-9]+), .*fod: score ([0-9]+), .*" "\\1;\\2" gs "${r}")
      list(GET gs 0 g)
      list(GET gs 1 s)
      # A report rides on the group frame after the one it scored.
      math(EXPR scored "${g} - 1")
      list(FIND apart ${scored} at)
      if(s EQUAL 0 AND NOT at EQUAL -1)
        continue()
      endif()
      list(APPEND scores ${s})
    endforeach()
  endforeach()
  message(STATUS "finger ${finger} %: scores ${scores}")
  set(${var} ${scores} PARENT_SCOPE)
endfunction()

fod_scores(0 clear)
foreach(s IN LISTS clear)
  if(NOT s EQUAL 0)
    message(FATAL_ERROR "without a finger a score of ${s}: ${clear}")
  endif()
endforeach()
fod_scores(10 edge)
fod_scores(50 covered)
foreach(s IN LISTS edge)
  if(s EQUAL 0 OR NOT s LESS 255)
    message(FATAL_ERROR "a finger over 10 %: a score of ${s}, not between 0 and 255: ${edge}")
  endif()
endforeach()
foreach(s IN LISTS covered)
  if(NOT s EQUAL 255)
    message(FATAL_ERROR "a finger over half the frame: a score of ${s}, not 255: ${covered}")
  endif()
endforeach()
