# Boots the video encoder's channel test image with the registers but no
# host behind them: it must boot stand-alone (local channels, the local
# "SHAREDMALLOC" host) and print its "TERMINAL" texts on the console, with
# nothing reaching a host.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --no-host --run-us 50000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "us\\] host: |ERR: tarsk")
  message(FATAL_ERROR "a host was answered, or the stand-alone channels failed:\n${out}")
endif()
string(REPEAT "x" 127 x127)
expect_in_order("${out}"
  "tarsk: no host: stand-alone channels"
  "fw: encovo build: image at 0x0, platform 0x0, stand-alone"
  "fw: 0 boot arguments (last 0x0), extra heap none, shared 0xe000000+0x400000"
  "fw: host ready seen; TERMINAL attached"
  "ERR: : an error line"
  "a log line"
  "${x127}fw: stand-alone done")
