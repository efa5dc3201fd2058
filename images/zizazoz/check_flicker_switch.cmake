# Kaltro's channel 4 on the dim grey scene (its integration at least a
# half period) with the exposure's maximum frame rate at 22 a second
# (requests_flicker_switch.txt): from the exposure's first frame length on
# the sensor runs 45.44 ms frames (2272 lines of 20 us), neither a whole
# number of 100 Hz nor of 120 Hz periods, so either source's bands move
# from frame to frame. Under 50 Hz the detector, which starts
# at 60 Hz, names 50 Hz within 30 frames and keeps it, and the exposure
# follows: the last 20 frames' integrations are whole 10 ms half periods.
# Under 60 Hz, its moving bands cancelled by those integrations, every
# frame names 60 Hz and the integrations are whole 1/120 s half periods
# (within one 20 us line). numpy reads the same row sums the detector does
# (the exposure inputs the test build zizazoz_ae_probe writes, ORACLE):
# under 50 Hz the frame-to-frame difference is a 500-row (100 Hz) band of
# 5 codes or more while the integration is 1/60 s, and none once it is
# 10 ms; under 60 Hz there is no band at all.
include(${CMAKE_CURRENT_LIST_DIR}/flicker_checks.cmake)
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_flicker_switch_dump)

function(bands first last expect)
  execute_process(COMMAND /usr/bin/python3 ${ORACLE} ${dump} ${first} ${last} ${expect}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${dump})
    message(FATAL_ERROR "the row sums of frames ${first} to ${last} are not as expected (${expect}):\n${out}\n${err}")
  endif()
endfunction()

function(run scene names_out exposures_out)
  file(REMOVE_RECURSE ${dump})
  file(MAKE_DIRECTORY ${dump})
  set(ENV{ZIZAZOZ_AE_INPUT_DIR} ${dump})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene ${scene}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flicker_switch.txt
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "${IMAGE} (${scene}) exited with ${rc} or a wrong answer:\n${out}\n${err}")
  endif()
  expect_sensor_periods("${scene}" "${out}")
  flicker_names("${out}" names)
  string(REGEX MATCHALL "sensor: frame [0-9]+ exposure [0-9]+ us" applied "${out}")
  set(exposures "")
  foreach(a IN LISTS applied)
    string(REGEX MATCH "exposure ([0-9]+) us" _ "${a}")
    list(APPEND exposures ${CMAKE_MATCH_1})
  endforeach()
  list(LENGTH names n)
  list(LENGTH exposures k)
  if(n LESS 50 OR k LESS 50)
    message(FATAL_ERROR "${scene}: ${n} frames named a flicker frequency and ${k} exposures were applied, not 50 each")
  endif()
  set(${names_out} ${names} PARENT_SCOPE)
  math(EXPR from "${k} - 20")
  list(SUBLIST exposures ${from} 20 last)
  set(${exposures_out} ${last} PARENT_SCOPE)
endfunction()


run(10:6500:m50,1 names exposures)
bands(4 12 50)
bands(30 50 none)
list(FIND names 50 first)
list(GET names 0 start)
list(SUBLIST names ${first} -1 after)
list(REMOVE_DUPLICATES after)
if(NOT start EQUAL 60 OR first LESS 0 OR first GREATER 30 OR NOT after STREQUAL "50")
  message(FATAL_ERROR "under 50 Hz the frames named ${names}: not 60 Hz first, then 50 Hz from frame 30 at the latest on")
endif()
whole_half_periods(50Hz 50 0 "${exposures}")

run(10:6500:m60,1 names exposures)
bands(4 50 none)
file(REMOVE_RECURSE ${dump})
list(REMOVE_DUPLICATES names)
if(NOT names STREQUAL "60")
  message(FATAL_ERROR "under 60 Hz the frames named ${names}, not 60 Hz only")
endif()
whole_half_periods(60Hz 60 20 "${exposures}")
