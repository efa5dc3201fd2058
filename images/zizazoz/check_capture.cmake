# K71x's channel 0 (the rear IMX405 with its focus actuator) streaming
# half a second at 60 fps, then asked for 30 (two frames at it before the
# exposure filter's frame length takes over again), then stopped: its
# capture filter's machine took every frame's rising sync (32), frame end
# (19) and DMA done (21), the DEBUG `info` shows the counts, the stop
# parked the focus once (26) and left the machine in idle (15) with no
# post refused. The sensor-write trace times each write to the IMX405
# against its frame's latch line: writes land in frames of both rates and
# none straddles a latch. The host's property read names the
# host-metadata section it asks about (0x502), its write toggles it: the
# DEBUG `info` lists it enabled. Then the board without the channel's sensor,
# a stream restarted after a MIPI error, and a channel started after its
# sensor is gone.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_capture.txt
                        --sensor-write-trace
                        --debug "find BackWide" --debug "info $BackWide"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "command 0x100 status 0x0"
  "command 0x500 status 0x0"
  "command 0x101 status 0x0"
  "command 0x123 status 0x0" "+8: 00000000 00000502 00000000"
  "command 0x122 status 0x0"
  "command 0x123 status 0x0" "+8: 00000000 00000502 00000001"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0, recoveries 0"
  "Meta data section 4 enabled." "Meta data section 5 enabled." "Meta data section 6 enabled.")
if(out MATCHES "focus park not confirmed")
  message(FATAL_ERROR "the stop's park was not confirmed:\n${out}")
endif()
string(REGEX MATCH "BackWideFSM: [^\n]*\n[^\n]*events:([ 0-9:]*)" line "${out}")
set(events " ${CMAKE_MATCH_1} ")
foreach(e 19 21 26 32)
  if(NOT events MATCHES " ${e}:([0-9]+) ")
    message(FATAL_ERROR "no count of event ${e} in '${events}':\n${out}")
  endif()
  set(n${e} ${CMAKE_MATCH_1})
endforeach()
math(EXPR ends_over "${n19} - ${n32}")
# A frame whose DMAs were not collected (the stop) ends without DMA done:
# at most one in ten.
math(EXPR dma_short "${n19} - ${n21}")
math(EXPR dma_short_x10 "${dma_short} * 10")
if(n32 LESS 40 OR ends_over LESS 0 OR ends_over GREATER 2 OR dma_short LESS 0 OR dma_short_x10 GREATER n32 OR
   NOT n26 EQUAL 1)
  message(FATAL_ERROR "the frames did not go through the machine (syncs ${n32}, ends ${n19}, DMA done ${n21}, "
                      "parked ${n26}):\n${out}")
endif()
foreach(period 16667 33298)
  string(REGEX MATCHALL "IMX405 write @ [0-9]+-[0-9]+ us, [0-9]+ bytes: frame [0-9]+ [^\n]* of ${period}: " at_rate "${out}")
  list(LENGTH at_rate n)
  if(n LESS 1)
    message(FATAL_ERROR "${n} writes traced in frames of ${period} us:\n${out}")
  endif()
endforeach()
if(out MATCHES "ACROSS THE LATCH")
  message(FATAL_ERROR "a sensor write straddled its frame's latch line:\n${out}")
endif()
# The same channel with nothing at its sensor's address (--no-sensor):
# the channel information names sensor 0 and the host holds it to the
# board (no part there); the configuration is refused (1), so the start
# finds the channel not ready (2) before it reaches the capture, whose
# machine stays in idle with no start posted, and the host holds that
# refusal too; the stop is answered.
execute_process(COMMAND ${IMAGE} --host auto --run-us 700000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_no_sensor.txt
                        --no-sensor --debug "find BackWide" --debug "info $BackWide"
                OUTPUT_VARIABLE bare RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} --no-sensor exited with ${rc}:\n${bare}")
endif()
expect_in_order("${bare}"
  "CH_INFO_GET channel 0: status 0x0, sensor id 0x0, the board carries no part (0)"
  "command 0x107 status 0x1"
  "CH_START channel 0: status 0x2, the board carries no part there (refused)"
  "command 0x100 status 0x2"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0, recoveries 0")
if(bare MATCHES "IMX405:IsAttached" OR bare MATCHES "events:[ 0-9:]* 0:")
  message(FATAL_ERROR "a sensor answered, or a start reached the capture, without a sensor:\n${bare}")
endif()
# A MIPI error while stream errors are handled: the frame end after it
# restarts the stream (the machine's link-error and recovery states, one
# recovery done, 27), the sensor runs on with the exposure AE holds, and the
# stop still ends in idle.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_capture_recovery.txt
                        --debug "find BackWide" --debug "info $BackWide"
                OUTPUT_VARIABLE rec RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} (recovery) exited with ${rc}:\n${rec}")
endif()
expect_in_order("${rec}"
  "command 0x100 status 0x0"
  "Got mipiError!"
  "BackWide: Perform error recovery (1), fc("
  "LPDP full link training passed!"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0, recoveries 1")
string(REGEX MATCH "BackWideFSM: [^\n]*\n[^\n]*events:([ 0-9:]*)" line "${rec}")
if(NOT " ${CMAKE_MATCH_1} " MATCHES " 22:1 .* 27:1 ")
  message(FATAL_ERROR "no link error and recovery done in '${CMAKE_MATCH_1}':\n${rec}")
endif()
string(FIND "${rec}" "Perform error recovery (1)" at)
string(SUBSTRING "${rec}" 0 ${at} before)
string(SUBSTRING "${rec}" ${at} -1 after)
string(REGEX MATCHALL "IMX405: frame [0-9]+, [^\n]* exposure [0-9]+ lines" frames_before "${before}")
string(REGEX MATCHALL "IMX405: frame [0-9]+, [^\n]* exposure [0-9]+ lines" frames_after "${after}")
list(LENGTH frames_after n_after)
if(n_after LESS 20)
  message(FATAL_ERROR "${n_after} sensor frames after the restart:\n${rec}")
endif()
list(GET frames_before -1 last_before)
list(GET frames_after 0 first_after)
string(REGEX REPLACE ".* exposure ([0-9]+) lines" "\\1" e_before "${last_before}")
string(REGEX REPLACE ".* exposure ([0-9]+) lines" "\\1" e_after "${first_after}")
# The exposure still walks (the part's black of 16 keeps AE from settling):
# the restart's first frame runs on within one AE step of the last before,
# not from the part's reset exposure the stream began with.
list(GET frames_before 0 first_before)
string(REGEX REPLACE ".* exposure ([0-9]+) lines" "\\1" e_first "${first_before}")
math(EXPR twice_after "${e_after} * 2")
math(EXPR twice_before "${e_before} * 2")
if(twice_after LESS e_before OR e_after GREATER twice_before OR e_after EQUAL e_first)
  message(FATAL_ERROR "the restart's first frame ran ${e_after} lines, the stream ${e_before} (from ${e_first}):\n${rec}")
endif()
# A channel the host starts after its sensor is gone (a sensor install
# naming a module the board lacks, answered as failed): the capture's
# machine runs the start without a sensor through 1, 20 and 12 back to
# idle (15), no frame comes, the stream start is refused at once rather
# than left waiting, so the start answers 1 (not a stream that never
# sends a frame), and the stop is answered.
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_capture_no_sensor.txt
                        --debug "find BackWide" --debug "info $BackWide"
                OUTPUT_VARIABLE gone RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} (sensor gone) exited with ${rc}:\n${gone}")
endif()
expect_in_order("${gone}"
  "BackWide: no fake sensor 0x9999"
  "command 0x50b status 0x1"
  "command 0x107 status 0x1"
  "BackWide: streaming start refused, no sensor"
  "[MSC] ch 0: start refused, the channel stopped again"
  "command 0x100 status 0x1"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected"
  "BackWideFSM: state 15, refused posts 0, recoveries 0")
string(REGEX MATCH "BackWideFSM: [^\n]*\n[^\n]*events:([ 0-9:]*)\n[^\n]*states entered:([ 0-9]*)" line "${gone}")
set(events " ${CMAKE_MATCH_1} ")
set(states "${CMAKE_MATCH_2} ")
if(NOT events MATCHES " 0:1 1:1 " OR events MATCHES " (21|32):" OR NOT states MATCHES " 1 20 12 15 $")
  message(FATAL_ERROR "the start without a sensor did not take 1, 20, 12, 15 (events '${events}', "
                      "states '${states}'):\n${gone}")
endif()
