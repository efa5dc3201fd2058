# Exposure carry-over (property 0x53C): the stop of a stream whose frames
# ran the host's manual exposure (10000 us at 0x200) keeps it, and the
# next stream's first frame starts with it; with carry-over switched off
# before the next start, that start takes the mode's own exposure again
# (the first stream's first frame's).
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_carry_over.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "command 0x23c status 0x0"
   OR NOT out MATCHES "command 0x122 status 0x0")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer or a refused request:\n${out}")
endif()
string(REGEX MATCHALL "sensor: frame 0 exposure [0-9]+ us gain 0x[0-9a-f]+" firsts "${out}")
list(LENGTH firsts streams)
if(NOT streams EQUAL 3)
  message(FATAL_ERROR "${streams} streams' first frames, 3 wanted:\n${out}")
endif()
list(GET firsts 0 own)
list(GET firsts 1 carried)
list(GET firsts 2 forgotten)
if(own MATCHES "exposure 10000 us gain 0x200$")
  message(FATAL_ERROR "the first stream already started with the manual exposure: ${own}")
endif()
if(NOT carried MATCHES "exposure 10000 us gain 0x200$")
  message(FATAL_ERROR "the second stream did not start with the carried exposure: ${carried}")
endif()
string(REPLACE "frame 0 " "" own_values "${own}")
string(REPLACE "frame 0 " "" forgotten_values "${forgotten}")
if(NOT forgotten_values STREQUAL own_values)
  message(FATAL_ERROR "carry-over off: the third stream started with ${forgotten}, not the mode's own (${own})")
endif()
