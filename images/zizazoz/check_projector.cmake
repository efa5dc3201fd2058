# K9x's structured-light projector run by the capture's sequence
# (requests_projector.txt, projector_script.txt): the script's steps
# enabled mid-stream fire one a frame; after each firing frame the
# always-on side hears the window start (its length the time left to the
# next pulse less the lead, at least 1,000 us; the frame's work runs at its
# rising sync, so the first firing frame's, 7 ms shorter, fits too) and, as
# its timer ends, the window stop; a sequence built from the empty pattern map stops the
# projector (disarmed) and tells the always-on side; no window follows.
# The VD56G0's module names its projector (its information record's last
# word 1), so the channel's host metadata carries the projector section.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0x54 --aon-samples 400
                        --data-file 3 17 ${CMAKE_CURRENT_LIST_DIR}/projector_script.txt
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_projector.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the projector session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "DATA_FILE_LOAD type 17: the 132-byte file"
  "FrontIR: projector script of 4 steps enabled"
  "always-on: projector signal value 1 type 1 argument 16652"
  "always-on: projector signal value 1 type 3 argument"
  "always-on: projector signal value 1 type 2 argument 0"
  "FrontIR: projector sequence of 0 steps, projector stopped"
  "debug> info $FrontIR"
  "projector: steps 0, fired "
  "Meta data section 28 enabled."
  "host: requests done: every answer as expected")
# The stop's signal and the filter's line of it come at the same moment:
# either may be logged first, both after the last firing.
string(FIND "${out}" "always-on: projector signal value 1 type 2 argument 0" lastFiring REVERSE)
string(FIND "${out}" "always-on: projector signal value 1 type 0 argument 0" stopSignal REVERSE)
if(stopSignal LESS lastFiring)
  message(FATAL_ERROR "no stop signal after the last firing:\n${out}")
endif()
string(REGEX MATCHALL "projector signal value 1 type 3 argument [0-9]+" windows "${out}")
foreach(w ${windows})
  string(REGEX MATCH "[0-9]+$" us "${w}")
  if(us LESS 1000 OR us GREATER 15652)
    message(FATAL_ERROR "a window of ${us} us (the gap less the lead is 1000, a frame 16652)")
  endif()
endforeach()
# A window after each firing frame, the first (7 ms shorter: the pulse's
# start is not yet known) among them.
string(REGEX MATCH "projector: steps 0, fired ([0-9]+), held 0, windows ([0-9]+)" m "${out}")
if(NOT m OR CMAKE_MATCH_1 LESS 8 OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "not a window after each of at least 8 firing frames: ${m}")
endif()
# After the stop of the sequence nothing opens a window.
string(FIND "${out}" "projector sequence of 0 steps" stopAt)
string(SUBSTRING "${out}" ${stopAt} -1 after)
if(after MATCHES "type 3 argument")
  message(FATAL_ERROR "a window opened after the projector stopped")
endif()
