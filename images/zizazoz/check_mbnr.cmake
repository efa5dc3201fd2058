# Kaltro's channel 4 streaming (requests_mbnr.txt): with the host's MBNR on
# for streaming frames and its level pairs given, algorithm control's
# noise-reduction set-up programs the single-scale reducer every frame (on,
# its noise-filter coefficients from the first pair's strength 100: 63, 2,
# 0) and leaves the pyramid reducer, both fusions (fusion is not enabled),
# the warp and SBS bypassed; without the host's MBNR rows the reducer is
# bypassed too. The multi-scale driver's state is its debug info, read
# while the channel streams (the requests' @debug lines).
foreach(mbnr on off)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_mbnr.txt requests)
  if(mbnr STREQUAL "off")
    string(REGEX REPLACE "\n0xA3[AB] [^\n]*" "" requests "${requests}")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/requests_mbnr_${mbnr}.txt)
  file(WRITE ${file} "${requests}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "${IMAGE} (MBNR ${mbnr}) exited with ${rc} or a wrong answer:\n${out}")
  endif()
  if(mbnr STREQUAL "on")
    set(want "debug\\| MBNR on nf 63 2 0, MsMBNR bypassed, Fuse bypassed, MsFuse bypassed, MSFWarp bypassed, SBS bypassed")
  else()
    set(want "debug\\| MBNR bypassed nf [0-9]+ [0-9]+ [0-9]+, MsMBNR bypassed, Fuse bypassed")
  endif()
  if(NOT out MATCHES "${want}")
    message(FATAL_ERROR "MBNR ${mbnr}: the multi-scale driver is not as the set-ups leave it:\n${out}")
  endif()
endforeach()
