# The projector's manual bracket with a host block for every frame on
# K9x's infrared camera (platform 0x54, requests_ir_blocks.txt): the
# 1,152-byte 0x251 row's twelve exposures and settings reach the
# infrared core as a type-14 request of twelve records, and the capture's
# pulse history (the DEBUG tool's projector special function 1) shows
# twelve consecutive frames each fired with its own block: the second
# current 200 mA and 50 mA more a frame, the pulse width its exposure
# (1000 us and 100 us more a frame), in the blocks' order; the frames
# beside them fire the default flood.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_ir_blocks.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR
   NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the K9x infrared session failed (${rc}):\n${out}")
endif()
if(NOT out MATCHES "AE-Projector Manual Bracketing Set \\[#12\\]")
  message(FATAL_ERROR "the controller did not take the 0x251 row's twelve frames:\n${out}")
endif()
string(REGEX MATCHALL "Bracketing \\[#[0-9]+, ExpTime [0-9]+, Gain 0x[0-9a-f]+, Proj \\([0-9]+, [0-9]+, [0-9]+\\)\\]" rows "${out}")
string(REGEX MATCHALL "IRBkt mode 14, exp/v/g \\([0-9]+us/[0-9]+us/0x[0-9a-f]+\\), #[0-9]+" records "${out}")
list(LENGTH rows nr)
list(LENGTH records nc)
if(NOT nr EQUAL 12 OR NOT nc EQUAL 12)
  message(FATAL_ERROR "${nr} controller rows and ${nc} type-14 records, not 12 each:\n${rows}\n${records}")
endif()
foreach(i RANGE 0 11)
  math(EXPR us "1000 + 100 * ${i}")
  math(EXPR ma "200 + 50 * ${i}")
  list(GET rows ${i} r)
  list(GET records ${i} c)
  if(NOT r STREQUAL "Bracketing [#${i}, ExpTime ${us}, Gain 0x100, Proj (${ma}, 0, 0)]")
    message(FATAL_ERROR "row ${i} is not ${us} us with ${ma} mA: ${r}")
  endif()
  if(NOT c MATCHES "exp/v/g \\(${us}us/[0-9]+us/0x100\\), #${i}$")
    message(FATAL_ERROR "record ${i} is not ${us} us at 1x: ${c}")
  endif()
endforeach()
# The history, newest first, one entry a frame (a frame met twice while
# the dump ran is kept once): frame, pulse width and the three currents.
string(REGEX MATCHALL "-[0-9][0-9]: st [0-9]+, pw [0-9]+, fl [0-9]+, nexp [0-9]+, {[0-9]+, [0-9]+, [0-9]+}, fc [0-9]+" history "${out}")
set(frames "")
foreach(h IN LISTS history)
  string(REGEX MATCH "pw ([0-9]+), .* {([0-9]+), ([0-9]+), ([0-9]+)}, fc ([0-9]+)" _ "${h}")
  set(fc ${CMAKE_MATCH_5})
  if(NOT DEFINED seen_${fc})
    set(seen_${fc} 1)
    list(APPEND frames ${fc})
    set(pw_${fc} ${CMAKE_MATCH_1})
    set(cur_${fc} "${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
  endif()
endforeach()
set(first "")
foreach(fc IN LISTS frames)
  if(cur_${fc} STREQUAL "200,0,0")
    set(first ${fc})
  endif()
endforeach()
if(first STREQUAL "")
  message(FATAL_ERROR "no frame of the history fired the first block (200 mA):\n${history}")
endif()
foreach(k RANGE 0 11)
  math(EXPR fc "${first} + ${k}")
  math(EXPR us "1000 + 100 * ${k}")
  math(EXPR ma "200 + 50 * ${k}")
  if(NOT DEFINED seen_${fc} OR NOT cur_${fc} STREQUAL "${ma},0,0" OR NOT pw_${fc} EQUAL us)
    message(FATAL_ERROR "frame ${fc} (block ${k}) fired ${cur_${fc}} mA for ${pw_${fc}} us, not ${ma} mA for ${us} us:\n${history}")
  endif()
endforeach()
# The frame after the burst is in the history; the one before it may have
# left the 16 entries.
math(EXPR before "${first} - 1")
math(EXPR after "${first} + 12")
foreach(fc ${before} ${after})
  if((fc EQUAL after AND NOT DEFINED seen_${fc}) OR (DEFINED seen_${fc} AND NOT cur_${fc} STREQUAL "0,0,222"))
    message(FATAL_ERROR "frame ${fc}, beside the burst, fired ${cur_${fc}}, not the default flood:\n${history}")
  endif()
endforeach()
message(STATUS "frames ${first} to ${after} (exclusive) each fired their own block")
