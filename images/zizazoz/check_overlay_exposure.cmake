# The debug overlay's image-capture exposure line: Kaltro's channel 4
# streams with the AE and exposure panels on and their setters logging
# (requests_overlay_exposure.txt). Each exposure request the capture takes
# reaches the overlay ("DbgOverlay::setICAEData:115:Primary={ms xA:gain}")
# right after the exposure filter's own line ("DbgOverlay::setAEData:129:
# AE: {ms ms xgain}") with the same exposure in milliseconds (the capture's
# ticks over the sensor's clock) and no more analog gain than the filter's
# total; the first request names what it updates.
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_overlay_exposure.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "Set overlay flags 0x42")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer or no overlay flags:\n${out}")
endif()
# The two lines in their order (a picked list: the log's brackets would
# hold a list of its lines together).
string(REGEX MATCHALL "setAEData:129:AE: {[0-9.]+ ms x[0-9.]+}|setICAEData:115:Primary={[0-9.]+ xA:[0-9.]+}[^\n]* req=0x[0-9a-f]+"
       lines "${out}")
set(ae "")
set(count 0)
set(first "")
foreach(line IN LISTS lines)
  if(line MATCHES "setAEData:129:AE: {([0-9]+)\\.([0-9][0-9][0-9]) ms x([0-9]+)\\.([0-9][0-9])}")
    math(EXPR ae_ms "${CMAKE_MATCH_1} * 1000 + 1${CMAKE_MATCH_2} - 1000")
    math(EXPR ae_gain "${CMAKE_MATCH_3} * 100 + 1${CMAKE_MATCH_4} - 100")
    set(ae "${ae_ms}")
  elseif(line MATCHES "setICAEData:115:Primary={([0-9]+)\\.([0-9][0-9]) xA:([0-9]+)\\.([0-9][0-9])} .* req=0x([0-9a-f]+)")
    if(ae STREQUAL "")
      message(FATAL_ERROR "an exposure request before any exposure line:\n${line}")
    endif()
    math(EXPR ic_ms "(${CMAKE_MATCH_1} * 100 + 1${CMAKE_MATCH_2} - 100) * 10")
    math(EXPR ic_gain "${CMAKE_MATCH_3} * 100 + 1${CMAKE_MATCH_4} - 100")
    math(EXPR diff "${ic_ms} - ${ae}")
    if(diff GREATER 5 OR diff LESS -5 OR ic_ms LESS 1000 OR ic_gain LESS 100 OR ic_gain GREATER ae_gain)
      message(FATAL_ERROR "the request (${ic_ms} us, gain ${ic_gain}/100) is not the filter's (${ae} us, "
                          "gain ${ae_gain}/100):\n${line}")
    endif()
    if(first STREQUAL "")
      set(first "${CMAKE_MATCH_5}")
    endif()
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count LESS 5 OR first STREQUAL "0")
  message(FATAL_ERROR "${count} exposure request(s) on the overlay, the first updating 0x${first}:\n${out}")
endif()
message(STATUS "${count} exposure requests on the overlay, the first updating 0x${first}")
