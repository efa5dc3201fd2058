# K71x's channel 0 with the CS40L60 (requests_lens_chip_rows.txt): the
# lens's true position (the plant's trace, --lens-trace) held at 100 µm by
# the closed loop, then in the gravity-compensated open loop (mode 6) at a
# target of 50 µm. The chip's own loop takes that target relative to the
# neutral position (0 here: the zero-current rest) with the drive scale the
# driver streams; gravity unknown, nothing makes up the lens's 20 µm of sag
# face up, so the lens stands at 30 µm, not on its bottom stop (-20 µm).
# The trace runs on through the chip's loop (it ends with the bus's last
# event, after the stop).
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --focus-chip cs40l60 --lens-trace
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_chip_rows.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} --focus-chip cs40l60 exited with ${rc}:\n${out}")
endif()
string(REGEX MATCHALL "lens-trace: [0-9]+ ms -?[0-9.]+ um" trace "${out}")
list(LENGTH trace n)
if(n LESS 600)
  message(FATAL_ERROR "the lens trace has ${n} milliseconds, not the 600 the windows need:\n${out}")
endif()
# Mode 6 is asked for at 461 ms and mode 7 at 561 ms (the requests' waits).
# Each window: first and last millisecond, the lowest and highest µm.
foreach(window "400;455;97;103" "500;555;28.5;31.5")
  list(GET window 0 from)
  list(GET window 1 to)
  list(GET window 2 low)
  list(GET window 3 high)
  foreach(line IN LISTS trace)
    string(REGEX REPLACE "lens-trace: ([0-9]+) ms (-?[0-9.]+) um" "\\1;\\2" f "${line}")
    list(GET f 0 ms)
    list(GET f 1 um)
    if(ms GREATER_EQUAL from AND ms LESS_EQUAL to AND (um LESS low OR um GREATER high))
      message(FATAL_ERROR "the lens at ${um} µm at ${ms} ms, ${low}..${high} expected:\n${out}")
    endif()
  endforeach()
endforeach()
