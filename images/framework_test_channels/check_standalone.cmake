# Boots the video encoder's framework test image with the registers but no
# host behind them: it must boot stand-alone (local channels, the local
# "SHAREDMALLOC" host) and print its "TERMINAL" texts on the console UART
# (115,200 baud), with nothing reaching a host.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --no-host --run-us 200000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "host: (handshake|boot block|channel|TERMINAL|SHAREDMALLOC|IO)|ERR: tarsk")
  message(FATAL_ERROR "a host was answered, or the stand-alone channels failed:\n${out}")
endif()
string(REPEAT "x" 127 x127)
expect_in_order("${out}"
  "tarsk: no host: stand-alone channels"
  "host: uart: fw: encovo build: image at 0x0, platform 0x0, stand-alone\n"
  "host: uart: fw: 0 boot arguments (last 0x0), extra heap none, shared 0xe000000+0x400000\n"
  "host: uart: fw: host ready seen; TERMINAL attached\n"
  "host: uart: ERR: : an error line\n"
  "host: uart: a log line\n"
  "host: uart: ${x127}fw: stand-alone done\n")
