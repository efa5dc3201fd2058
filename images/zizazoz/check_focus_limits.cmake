# K71x's channel 0 with the CS40L60 (requests_focus_limits.txt): the lens
# block's focus rows reach the actuator through the capture. Each answer's
# words from byte 8 are read as the rows lay them out: 0x701 the limits
# (u16 at 12 infinity, 14 macro) on the 10-bit scale, 0x70D the native
# limits (u16 at 12, 14) and the native DAC's width (u16 at 16), 0x705
# the step size (u8 at 12), 0x70A whether the actuator refused (u32 at
# 16). The CS40L60 keeps its limits on its 11-bit scale: the 10-bit ones
# doubled, and halved when read back on the 10-bit scale.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE5 --focus-chip cs40l60
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_focus_limits.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "UNKNOWN COMMAND")
  message(FATAL_ERROR "the focus limits' session failed (${rc}):\n${out}")
endif()
# answer(N ID WORDS): answer N is command ID, done, and its words from
# byte 8 begin with WORDS.
function(answer n id words)
  string(REGEX MATCH "IO answer ${n}: [^\n]* command ${id} status 0x0\n[^\n]*host:   \\+8: ${words}" hit "${out}")
  if(NOT hit)
    string(REGEX MATCH "IO answer ${n}: [^\n]*\n[^\n]*" got "${out}")
    message(FATAL_ERROR "answer ${n} (${id}): '${words}' expected, got:\n${got}")
  endif()
endfunction()
answer(2 0x700 "00000000 03840032")               # limits [50, 900] set
answer(3 0x701 "00000000 03840032")               # read back: [50, 900]
answer(4 0x70d "00000000 07080064 0000000b")      # native [100, 1800], 11 bits
answer(5 0x70c "00000000 076c00c8")               # native [200, 1900] set
answer(6 0x70d "00000000 076c00c8 0000000b")      # read back, 11 bits
answer(7 0x701 "00000000 03b60064")               # on the 10-bit scale: [100, 950]
answer(9 0x705 "00000000 00000003")               # the step size set (0x704) read back
answer(10 0x708 "00000000 00000001")              # the DAC limiting on
answer(11 0x70a "00000000 012c0000 00000000")     # off, parked at 300: taken
answer(12 0x70a "00000000 012c0001 00000000")     # on again: taken
if(NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the session's answers:\n${out}")
endif()
