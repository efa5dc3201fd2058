# Kaltro's stream under the host model: every back-end request shows the
# vertical filter bypassed in its tuned mode (the setting written once), the
# hue map off (no frame asks for highlight recovery) and the output colour
# conversion programmed with the host's output range (full-range BT.601:
# its matrix, chroma offsets 32768, clips 0-65535).
# The whole scenario: a window that ends with a command in flight (the
# AE suspend answers at the frame that takes it) would count it unanswered.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --platform 0x100E3
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REPLACE ";" "|" flat "${out}")
set(stages "| RVF off tuned| HUE off|")
set(range "| CSC m 1225 2404 467 -691 -1357 2048 2048 -1715 -333 in 0 0 0 out 0 32768 32768 clips 0 65535 0 65535 0 65535")
string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(count LESS 4)
  message(FATAL_ERROR "only ${count} back-end requests:\n${out}")
endif()
foreach(run IN LISTS runs)
  foreach(part IN ITEMS "${stages}" "${range}")
    string(FIND "${run}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "a request without '${part}':\n${run}")
    endif()
  endforeach()
endforeach()
