# Kaltro's channel 4 at 1920 x 1080 and 22 frames a second
# (requests_flicker_back.txt) on the dim grey scene whose mains change
# from 50 Hz to 60 Hz at 3 s of virtual time (--scene 10:6500:m50,1,60@3000000);
# no host row forces the frequency. The detector, which starts at 60 Hz,
# names 50 Hz within 30 frames and keeps it while the mains are 50 Hz, the
# integrations whole 10 ms half periods; once every row of a frame sees
# 60 Hz it names 60 Hz after the nine frames its switch asks (1080 rows at
# 20 us hold two 120 Hz band spacings at any phase) and keeps it, and the
# exposure goes back to whole 1/120 s half periods.
include(${CMAKE_CURRENT_LIST_DIR}/flicker_checks.cmake)
set(change_us 3000000)
execute_process(COMMAND ${IMAGE} --host auto --run-us 7000000 --platform 0x100E3 --scene 10:6500:m50,1,60@${change_us}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flicker_back.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}\n${err}")
endif()
expect_sensor_periods("back" "${out}")
if(NOT out MATCHES "sensor: frame 0, 1920 x 1080")
  message(FATAL_ERROR "the sensor does not run 1920 x 1080")
endif()
flicker_names("${out}" names)
# Each applied integration and the first frame that starts after the change.
string(REGEX MATCHALL "\\[ *[0-9]+ us\\] host: sensor: frame [0-9]+ exposure [0-9]+ us" applied "${out}")
set(exposures "")
set(changed -1)
foreach(a IN LISTS applied)
  string(REGEX MATCH "\\[ *([0-9]+) us\\] host: sensor: frame ([0-9]+) exposure ([0-9]+) us" _ "${a}")
  list(APPEND exposures ${CMAKE_MATCH_3})
  if(changed LESS 0 AND CMAKE_MATCH_1 GREATER_EQUAL change_us)
    set(changed ${CMAKE_MATCH_2})
  endif()
endforeach()
list(LENGTH names n)
list(LENGTH exposures k)
if(n LESS 120 OR k LESS 120 OR changed LESS 40)
  message(FATAL_ERROR "${n} frames named a frequency, ${k} exposures were applied and the mains changed at frame ${changed}")
endif()
list(FIND names 50 to50)
list(GET names 0 start)
if(NOT start EQUAL 60 OR to50 LESS 0 OR to50 GREATER 30)
  message(FATAL_ERROR "the frames named ${names}: not 60 Hz first, then 50 Hz by frame 30")
endif()
math(EXPR run50 "${changed} - ${to50}")
list(SUBLIST names ${to50} ${run50} under50)
list(REMOVE_DUPLICATES under50)
if(NOT under50 STREQUAL "50")
  message(FATAL_ERROR "under 50 Hz (frames ${to50} to ${changed}) the frames named ${under50}: ${names}")
endif()
list(SUBLIST names ${changed} -1 after)
list(FIND after 60 back)
if(back LESS 8 OR back GREATER 12)
  message(FATAL_ERROR "the mains changed at frame ${changed}; the detector named 60 Hz ${back} frames later, not 8 to 12: ${names}")
endif()
list(SUBLIST after ${back} -1 under60)
list(REMOVE_DUPLICATES under60)
if(NOT under60 STREQUAL "60")
  message(FATAL_ERROR "after going back to 60 Hz the frames named ${under60}: ${names}")
endif()

math(EXPR from "${changed} - 20")
list(SUBLIST exposures ${from} 20 before)
whole_half_periods("before the change" 50 0 "${before}")
math(EXPR from "${k} - 20")
list(SUBLIST exposures ${from} 20 last)
whole_half_periods("after the change" 60 20 "${last}")
math(EXPR at "${changed} + ${back}")
message(STATUS "50 Hz from frame ${to50}, the mains 60 Hz from frame ${changed}, 60 Hz again from frame ${at}")
