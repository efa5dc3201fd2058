# The time-of-flight projector's compliance on K9x's idle channel 5
# (requests_tof_compliance.txt): the record (76 bytes from byte 12 of the
# answer) gives 4 at byte 0 (the IMX590 reports no output parameters), the
# projector's own measurements (the tamper input at 12 in volts, the trace
# resistance at 16 as the projector's driver found it at its start, the
# NTC and die temperatures at 44 and 52) and the supply's outputs at 69
# and 70. The projector's fields come only from the strobe the flow hands
# the depth histogram.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x54
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tof_compliance.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCH "command 0x3305 status 0x0\n[^\n]*\\+8: ([0-9a-f ]+)\n[^\n]*\\+72: ([0-9a-f ]+)" _ "${out}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no answer of 0x3305 with its record:\n${out}")
endif()
set(words "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
string(REGEX MATCH "Dozire trace resistance: ([0-9.]+)" _ "${out}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "the projector named no trace resistance at its start")
endif()
set(trace ${CMAKE_MATCH_1})
# Little-endian words from +8 (the channel word), the record from +12.
execute_process(COMMAND /usr/bin/python3 -c "
import struct, sys
w = [int(x, 16) for x in sys.argv[1].split()]
rec = b''.join(struct.pack('<I', x) for x in w[1:20])
f = lambda at: struct.unpack_from('<f', rec, at)[0]
bad = []
if w[0] != 5: bad.append('channel word %d' % w[0])
if rec[0] != 4: bad.append('byte 0 is %d, not 4' % rec[0])
if abs(f(12) - 1.6) > 1e-3: bad.append('tamper input %.4f V, not 1.6' % f(12))
if abs(f(16) - float(sys.argv[2])) > 1e-2: bad.append('trace resistance %.4f, not %s' % (f(16), sys.argv[2]))
for at in (44, 52):
    if not 20 <= f(at) <= 40: bad.append('temperature at %d is %.2f' % (at, f(at)))
if rec[69] != 0x29 or rec[70] != 4: bad.append('supply outputs %#x %#x' % (rec[69], rec[70]))
print('; '.join(bad) if bad else 'compliance ok: trace %.3f, NTC %.2f, die %.2f' % (f(16), f(44), f(52)))
" "${words}" "${trace}" OUTPUT_VARIABLE verdict RESULT_VARIABLE prc)
if(NOT prc EQUAL 0 OR NOT verdict MATCHES "^compliance ok")
  message(FATAL_ERROR "the compliance record (${words}): ${verdict}")
endif()
message(STATUS "${verdict}")
