# Y63B's rear pair in a multi-camera session (requests_sync_pair_ae.txt):
# the frame history holds each channel's frame until the other channel's
# frame of the same sync tag has come and sends the two back to back. The
# IMX613 follows every edge of the IMX603's line once it streams (every
# IMX613 frame issued, 0x509 = 1), so from its first frame on every frame
# comes in a group of the two channels carrying one tag and counting 2
# cameras, and while both stream no tag is seen on one channel only (the
# history would drop it, "Frame drops without pairing!": an IMX613 whose
# frames outlasted the IMX603's missed every other edge and left such
# tags); a dropped frame never reaches the host.
#
# With VISION set, channel 0's frames go to the vision resize too (0x5C0,
# a 200 x 100 picture of format 3 from the whole 640 x 480 frame, id 21
# lent): the groups carry pictures.
#
# With BARE set, the board's own session (`--host auto --platform 0xE3`,
# nothing else): it ends with the rear pair streaming together in a
# session with channel 0's vision resize, 250 ms of it, so fewer groups.
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_ae.txt)
set(run --run-us 1500000 --platform 0xE3 --shared-mib 512 --requests)
set(least_groups 10)
if(BARE)
  set(VISION 1)
  set(run --platform 0xE3)
  set(requests "")
  set(least_groups 8)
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
  # The groups start with the IMX613's first frame.
  if(cameras EQUAL 2)
    set(started 1)
  endif()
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
# The stops may leave the last IMX603 frame alone; none before them.
string(FIND "${out}" "command 0x101, " stop)
string(SUBSTRING "${out}" 0 ${stop} streaming)
string(REGEX MATCHALL "Frame drops without pairing!" drops "${streaming}")
list(LENGTH drops drops)
if(groups LESS least_groups OR drops GREATER 0)
  message(FATAL_ERROR
          "${groups} groups and ${drops} drops without pairing while both streamed, ${least_groups} or more and none expected:\n${out}")
endif()
if(VISION)
  string(REGEX MATCHALL "BUF_T2H group: pool ids 0, 21, " pictures "${out}")
  list(LENGTH pictures n)
  if(n LESS least_groups)
    message(FATAL_ERROR
            "${n} groups with channel 0's vision picture (${least_groups} or more expected):\n${out}")
  endif()
endif()
