# K9x's projector usage, force-off and allow-on rows
# (requests_projector_power.txt): after 200 ms of the script's pulses the
# host's usage answer carries their on-time (the host model checks every
# field); the force-off puts the projector out at the next frame and no
# firing frame or window follows while the stream goes on; the allow-on
# row, the record's revision being one this build checks, lets it on; the
# usage read again has not grown.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_script.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector_power.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the projector power session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "FrontIR: projector script of 4 steps enabled"
  "always-on: projector signal value 1 type 3 argument"
  "host: projector usage: "
  "FrontIR: projector powered off"
  "allow on projector (FrontIR)."
  "host: projector usage: "
  "projector: steps 4, fired "
  "host: requests done: every answer as expected")
string(REGEX MATCHALL "host: projector usage: [^\n]*" usage "${out}")
list(GET usage 0 first)
list(GET usage 1 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the projector's usage grew while it was off:\n${first}\n${second}")
endif()
string(FIND "${out}" "FrontIR: projector powered off" offAt)
string(SUBSTRING "${out}" ${offAt} -1 after)
if(after MATCHES "type 3 argument")
  message(FATAL_ERROR "a window opened after the projector was powered off")
endif()
if(out MATCHES "Strobe Latch Time too close" OR out MATCHES "PROJECTOR IS OFF")
  message(FATAL_ERROR "the frame's projector work ran late or drove a projector that was off:\n${out}")
endif()
