# A flash on the streaming BackWide camera of Y6x (0xE0) with one LM3566
# (requests_flash_sequence.txt): the request arms the capture's flash
# sequence; the next frame end lights the preflash (the torch codes), its
# white balance ends it (off), the main flash's settings arm the chip on
# its strobe input and the flash-out pin rises at the next frame and falls
# after the strobe's two frames (`strobe_hi_period_frames`, 2: both lit),
# the chip in standby. A request while that
# flash runs (its main flash being set) is refused (status 1). One during
# the cool-off waits ("Waiting for strobe cool off") and is armed
# once the cool-off ended (2 x 25,600,000 / (10 x the stream's 120 fps,
# 30720) = 166 ms after the pin fell): its preflash lights then, and its
# main flash fires as the first one's did. The flash's light reaches the
# pictures: each frame started while the preflash's torch (49 mA) is lit
# carries 12 codes more, the frame the pin rose at 240 (960 mA at 0.25
# codes a mA) and the one after it, and no other frame is lit. The host lends the stream's
# metadata and pictures: they come back frame after frame, and each
# picture of a lit frame is brighter than the unlit one before it by the
# light its frame got (the host's "flash picture" lines: the same luma a
# code for the preflash's 12 and the main flash's 240, the ramp's clipped
# top taken out), preflash and main-flash pictures of both flashes among
# them.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2600000 --platform 0xe0 --flash lm3566
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flash_sequence.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "BackWide:CIC_CMD_DO_FLASH start at Off"
  "LM3566 1: torch 49 mA cool, 0 mA warm"
  "flash light on frame "
  "LM3566 1: off"
  "BackWide:CIC_CMD_DO_FLASH fail: previous flash in progress"
  "command 0x21c status 0x1"
  "LM3566 1: flash armed 949 mA cool, 11 mA warm"
  "flash-out pin rise at frame "
  "LM3566 1: off"
  "flash-out pin fall at frame "
  "BackWide:CIC_CMD_DO_FLASH start at Cooling"
  "BackWide:CIC_CMD_DO_FLASH: Waiting for strobe cool off. Expect delay."
  "LM3566 1: torch 49 mA cool, 0 mA warm"
  "LM3566 1: off"
  "LM3566 1: flash armed 949 mA cool, 11 mA warm"
  "flash-out pin rise at frame "
  "flash-out pin fall at frame "
  "host: requests done: every answer as expected")
string(REGEX MATCH "\\[ *([0-9]+) us\\] host: flash-out pin fall at frame ([0-9]+)" m "${out}")
set(fallTime ${CMAKE_MATCH_1})
# Each main flash: the pin high the strobe's two frames (its rise frame
# and the next), as `spans` lists their first frames.
string(REGEX MATCHALL "flash-out pin (rise|fall) at frame [0-9]+" edges "${out}")
set(spans "")
set(rose -1)
foreach(e IN LISTS edges)
  string(REGEX MATCH "(rise|fall) at frame ([0-9]+)" m "${e}")
  set(edge ${CMAKE_MATCH_1})
  set(at ${CMAKE_MATCH_2})
  if(edge MATCHES "^r")
    set(rose ${at})
  else()
    math(EXPR lit "${at} - ${rose}")
    if(rose LESS 0 OR NOT lit EQUAL 2)
      message(FATAL_ERROR "the pin stayed high ${lit} frames (${rose} to ${at}), not the strobe's two")
    endif()
    list(APPEND spans ${rose})
  endif()
endforeach()
list(LENGTH spans flashes)
if(NOT flashes EQUAL 2)
  message(FATAL_ERROR "${flashes} main flashes, not 2:\n${edges}")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+ us\\] host: LM3566 1: torch" torches "${out}")
list(GET torches 1 second)
string(REGEX MATCH "([0-9]+) us" m "${second}")
math(EXPR cooled "${CMAKE_MATCH_1} - ${fallTime}")
if(cooled LESS 160000)
  message(FATAL_ERROR "the second preflash came ${cooled} us after the first flash, inside its cool-off")
endif()
string(REGEX MATCHALL "flash light on frame [0-9]+: [0-9]+ codes" lights "${out}")
set(main 0)
foreach(l IN LISTS lights)
  string(REGEX MATCH "frame ([0-9]+): ([0-9]+) codes" m "${l}")
  set(n ${CMAKE_MATCH_1})
  set(codes ${CMAKE_MATCH_2})
  if(codes EQUAL 240)
    math(EXPR main "${main} + 1")
    math(EXPR before "${n} - 1")
    list(FIND spans ${n} at)
    list(FIND spans ${before} at_second)
    if(at EQUAL -1 AND at_second EQUAL -1)
      message(FATAL_ERROR "frame ${n} got the main flash's light without the pin:\n${out}")
    endif()
  elseif(NOT codes EQUAL 12)
    message(FATAL_ERROR "a frame lit by neither the torch nor the flash: ${l}")
  endif()
endforeach()
if(NOT main EQUAL 4)
  message(FATAL_ERROR "${main} frames got the main flash's light, not the two flashes' two each:\n${lights}")
endif()
string(REGEX MATCHALL "flash picture: frame [0-9]+, sensor frame [0-9]+, mean luma [0-9.]+, light [1-9][0-9]* codes" lit_pictures "${out}")
set(pre 0)
set(flash 0)
foreach(p IN LISTS lit_pictures)
  string(REGEX MATCH "sensor frame ([0-9]+), mean luma [0-9.]+, light ([0-9]+) codes" m "${p}")
  set(sensor ${CMAKE_MATCH_1})
  set(codes ${CMAKE_MATCH_2})
  if(NOT out MATCHES "flash light on frame ${sensor}: ${codes} codes")
    message(FATAL_ERROR "a lit picture of a frame the board did not light so: ${p}")
  endif()
  if(codes EQUAL 12)
    math(EXPR pre "${pre} + 1")
  elseif(codes EQUAL 240)
    math(EXPR flash "${flash} + 1")
  endif()
endforeach()
if(pre LESS 2 OR NOT flash EQUAL 4)
  message(FATAL_ERROR "${pre} preflash and ${flash} main-flash pictures reached the host, not both flashes':\n${lit_pictures}")
endif()
# Every sensor frame between the first delivered and the last is either
# delivered or counted as dropped by the capture (a flash's bus writes can
# keep the task from arming a frame in time: that frame, and the one taken
# after the missed arm, were lost uncounted).
string(REGEX MATCHALL "flash metadata: frame [0-9]+, sensor frame [0-9]+" delivered "${out}")
set(seen "")
foreach(d IN LISTS delivered)
  string(REGEX MATCH "sensor frame ([0-9]+)" m "${d}")
  list(APPEND seen ${CMAKE_MATCH_1})
endforeach()
list(SORT seen COMPARE NATURAL)
list(GET seen 0 first)
list(GET seen -1 final)
list(REMOVE_DUPLICATES seen)
list(LENGTH seen taken)
math(EXPR lost "${final} - ${first} + 1 - ${taken}")
if(NOT out MATCHES "droppedFrames = ([0-9]+)")
  message(FATAL_ERROR "no capture info with its dropped frames:\n${out}")
endif()
if(NOT CMAKE_MATCH_1 EQUAL lost)
  message(FATAL_ERROR "${lost} sensor frames between ${first} and ${final} never reached the host, the capture counted ${CMAKE_MATCH_1} dropped")
endif()
string(REGEX MATCHALL "flash picture: frame [0-9]+" pictures "${out}")
list(LENGTH pictures n)
if(n LESS 150)
  message(FATAL_ERROR "only ${n} pictures reached the host")
endif()
