# K9x's projector with over-current faults raised in its status register
# 0x7C (requests_projector_faults.txt): one fault starts the tracking and
# 60 frames without another clear it; a fault every second frame forces
# the projector off at the tenth tracked frame and stops the stream through
# the capture's own stop; nothing of the projector runs after it, and the
# host's stop is still answered.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2300000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_script.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector_faults.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the projector fault session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "FrontIR: projector script of 4 steps enabled"
  "projector fault step"
  "OVERCURRENT ERROR DETECTED! START TRACKING. 01"
  "0 falses over 60 frames. OVERCURRENT TRACKING CLEARED."
  "OVERCURRENT ERROR DETECTED! START TRACKING. 01"
  "OVERCURRENT ERROR DETECTED! 7c01 {1 out of 2}"
  "TOO MANY PROJECTOR ERRORS! 4 out of 10"
  "FrontIR: projector forced off, stream stopping"
  "[Flow]CH: 3 STOP done"
  "host: requests done: every answer as expected")
# The single fault's tracking lasts its 60 frames: a second at 60 fps.
string(REGEX MATCH "\\[ *([0-9]+) us\\] host: TERMINAL \\[0\\] OVERCURRENT ERROR DETECTED! START TRACKING" m "${out}")
set(started ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[ *([0-9]+) us\\] host: TERMINAL \\[0\\] 0 falses over 60 frames" m "${out}")
math(EXPR tracked "${CMAKE_MATCH_1} - ${started}")
if(tracked LESS 950000 OR tracked GREATER 1050000)
  message(FATAL_ERROR "the single fault was tracked ${tracked} us, not 60 frames")
endif()
string(FIND "${out}" "projector forced off" offAt)
string(SUBSTRING "${out}" ${offAt} -1 after)
if(after MATCHES "OVERCURRENT ERROR DETECTED" OR after MATCHES "type 3 argument")
  message(FATAL_ERROR "the projector ran on after it was forced off")
endif()
