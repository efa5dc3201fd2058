# Kaltro (0x100E3) with --sensor 1=IMX503, channel 1 handling stream
# errors (0x500 = 1) from its start. Channels 1 and 4 both take sensor
# interface 0 on this board: channel 4's start while channel 1 streams is
# refused (a second filter on the interface would count the other's frame
# edges: channel 1's watchdog ran out before its first frame, its stream
# restarted, and channel 4's stop then waited out its doubled watchdog).
# Moved to interface 1 with property 0x508, channel 4 starts; each filter
# counts its own stream's rising edges (channel 4 five of its 40 ms frames
# in 200 ms), channel 1 never restarts, and each stop is answered at once.
# Streaming channel 1 keeps its interface: its 0x508 is refused.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_imx503_error_handling.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the IMX503 session with error handling failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x122 status 0x0"
  "command 0x100 status 0x0"
  "ch 4: SIF 0 streams channel 1: start refused"
  "command 0x100 status 0x1"
  "command 0x122 status 0x0"
  "command 0x100 status 0x0"
  "ch 1 streams: SIF 2 refused"
  "command 0x122 status 0x1"
  "host: IMX503: frame 0, 3808 lines of 4464 clocks, 8332 us"
  "Channel = 1 SIF 0 "
  "Channel = 4 SIF 1 "
  "command 0x101 status 0x0"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
foreach(bad "Perform error recovery" "Frame done timeout" "Aborting @")
  if(out MATCHES "${bad}")
    message(FATAL_ERROR "a channel lost its frames (\"${bad}\"):\n${out}")
  endif()
endforeach()
# The machine's event 32 is a rising sync taken while streaming.
string(REGEX MATCHALL "  events: [^\n]*" events "${out}")
list(LENGTH events n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "expected both filters' event counts, found ${n}:\n${out}")
endif()
list(GET events 0 e1)
list(GET events 1 e4)
string(REGEX MATCH " 32:([0-9]+)" m "${e1}")
set(rising1 ${CMAKE_MATCH_1})
string(REGEX MATCH " 32:([0-9]+)" m "${e4}")
set(rising4 ${CMAKE_MATCH_1})
if(rising1 LESS 10 OR NOT rising4 MATCHES "^[4-6]$")
  message(FATAL_ERROR "channel 1 counted ${rising1} rising edges, channel 4 ${rising4} (its own five):\n${out}")
endif()
string(REGEX MATCHALL "Channel [14] Stop takes total [0-9.]+ms" stops "${out}")
foreach(s ${stops})
  string(REGEX MATCH "([0-9]+)\\.[0-9]+ms" m "${s}")
  if(CMAKE_MATCH_1 GREATER 100)
    message(FATAL_ERROR "a stop waited: ${s}\n${out}")
  endif()
endforeach()
list(LENGTH stops n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "expected both stops' times, found ${n}:\n${out}")
endif()
