# The FrontRGB IMX364 offers no charge pump: the host's selection of
# setting 1 is answered (not failed), and the current setting stays 0 with
# no frequency, on K86x (2) and U6642 (0xF5). The driver had kept the
# index, so the current-setting query answered 1.
foreach(platform 2 0xF5)
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 200000
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rgb_charge_pump.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR NOT out MATCHES "IMX364 IDs: ")
    message(FATAL_ERROR "the charge-pump session on platform ${platform} failed (${rc}):\n${out}")
  endif()
  # Each answer's first words: +8 the channel, +12 the value, +16 the
  # selection's failure flag.
  foreach(want "0x146|00000000 00000001 00000000" "0x144|00000000 00000000" "0x145|00000000 00000000 00000000")
    string(REPLACE "|" ";" want "${want}")
    list(GET want 0 command)
    list(GET want 1 words)
    string(REGEX MATCH "command ${command} status 0x0\n[^\n]*host:   \\+8: ([0-9a-f ]+)" line "${out}")
    string(FIND "${CMAKE_MATCH_1}" "${words}" at)
    if(NOT line OR NOT at EQUAL 0)
      message(FATAL_ERROR "platform ${platform}: command ${command} answered '${CMAKE_MATCH_1}', not ${words}\n${out}")
    endif()
  endforeach()
endforeach()
