# Y63B's rear pair in a multi-camera session (requests_sync_pair_ae.txt):
# the frame history holds each channel's frame until the other channel's
# frame of the same sync tag has come and sends the two back to back. The
# IMX613 issues a frame at every second edge of the IMX603's once it
# follows the line, so each IMX603 frame in between is the only one of its
# tag: the next tag's frame drops it with "Frame drops without pairing!".
# The host reads every frame's sync word: from the first drop on, the
# frames come as groups of the two channels carrying one tag and counting
# 2 cameras, and no dropped tag ever reaches it.
#
# With VISION set, channel 0's frames go to the vision resize too (0x5C0,
# a 200 x 100 picture of format 3 from the whole 640 x 480 frame, id 21
# lent): a dropped frame's picture must not reach the host either (it came
# with the frame's host metadata, never processed: the host model finds
# its finger-occlusion report unwritten), and the groups carry pictures.
#
# With BARE set, the board's own session (`--host auto --platform 0xE3`,
# nothing else): it ends with the rear pair streaming together in a
# session with channel 0's vision resize, 250 ms of it, so fewer groups.
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_ae.txt)
set(run --run-us 1500000 --platform 0xE3 --shared-mib 512 --requests)
set(least_groups 10)
set(least_drops 8)
if(BARE)
  set(VISION 1)
  set(run --platform 0xE3)
  set(requests "")
  set(least_groups 8)
  set(least_drops 5)
elseif(VISION)
  file(READ ${requests} text)
  string(REPLACE "0x100 0\n" "0x5008 0 0 0 640 480\n0x5009 0 0x6400C8 3\nlend 21 4 44800\n0x122 0 0x5C0 1\n0x100 0\n"
         text "${text}")
  set(requests ${WORK}/requests_vault_pair_vision.txt)
  file(WRITE ${requests} "${text}")
endif()
execute_process(COMMAND ${IMAGE} --host auto ${run} ${requests} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block"
   OR NOT out MATCHES "requests done")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
string(REPLACE ";" "," lines "${out}")
string(REGEX MATCHALL "sync word: ch [01] frame [0-9]+: group frame [0-9]+, [0-9] camera|Frame drops without pairing! ch [01] syncTag 0x[0-9a-f]+"
       events "${lines}")
set(dropped "")
set(started 0)
set(pending "")
set(groups 0)
foreach(e IN LISTS events)
  if(e MATCHES "without pairing! ch ([01]) syncTag 0x([0-9a-f]+)")
    if(pending)
      message(FATAL_ERROR "a drop inside a group (${pending}): ${e}")
    endif()
    set(ch ${CMAKE_MATCH_1})
    math(EXPR tag "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
    list(APPEND dropped "${ch}:${tag}")
    set(started 1)
    continue()
  endif()
  string(REGEX MATCH "ch ([01]) frame [0-9]+: group frame ([0-9]+), ([0-9]) camera" _ "${e}")
  set(ch ${CMAKE_MATCH_1})
  set(tag ${CMAKE_MATCH_2})
  set(cameras ${CMAKE_MATCH_3})
  list(FIND dropped "${ch}:${tag}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a frame dropped without its pair reached the host: ${e}")
  endif()
  if(NOT started)
    continue()
  endif()
  if(NOT cameras EQUAL 2)
    message(FATAL_ERROR "a frame of the session outside a group of 2: ${e}")
  endif()
  if(pending STREQUAL "")
    set(pending "${ch}:${tag}")
  else()
    string(REPLACE ":" ";" first "${pending}")
    list(GET first 0 firstCh)
    list(GET first 1 firstTag)
    if(firstCh EQUAL ch OR NOT firstTag EQUAL tag)
      message(FATAL_ERROR "a group's frames differ (ch ${firstCh} tag ${firstTag}, then ch ${ch} tag ${tag})")
    endif()
    math(EXPR groups "${groups} + 1")
    set(pending "")
  endif()
endforeach()
list(LENGTH dropped drops)
if(groups LESS least_groups OR drops LESS least_drops)
  message(FATAL_ERROR
          "${groups} groups and ${drops} drops without pairing, ${least_groups} and ${least_drops} or more expected:\n${out}")
endif()
if(VISION)
  string(REGEX MATCHALL "BUF_T2H group: pool ids 0, 21, " pictures "${out}")
  list(LENGTH pictures n)
  if(n LESS least_groups OR NOT out MATCHES "ch 0 frame [0-9]+: vision picture dropped with its unpaired frame")
    message(FATAL_ERROR
            "${n} groups with channel 0's vision picture (${least_groups} or more expected), or none dropped:\n${out}")
  endif()
endif()
