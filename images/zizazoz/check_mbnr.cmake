# Kaltro's channel 4 streaming (requests_mbnr.txt): with the host's MBNR on
# for streaming frames and its level pairs given, algorithm control's
# noise-reduction set-up programs the single-scale reducer every frame (on,
# its noise-filter coefficients from the first pair's strength 100: 63, 2,
# 0) and leaves the pyramid reducer, both fusions (fusion is not enabled),
# the warp and SBS bypassed; without the host's MBNR rows the reducer is
# bypassed too. The multi-scale driver's state is its debug info, read
# while the channel streams (the requests' @debug lines).
include(${CMAKE_CURRENT_LIST_DIR}/kaltro_rows_session.cmake)
foreach(mbnr on off)
  set(drop "")
  if(mbnr STREQUAL "off")
    set(drop "\n0xA3[AB] [^\n]*")
  endif()
  kaltro_rows_session(${CMAKE_CURRENT_LIST_DIR}/requests_mbnr.txt "${drop}" "MBNR ${mbnr}" out)
  if(mbnr STREQUAL "on")
    set(want "debug\\| MBNR on nf 63 2 0, MsMBNR bypassed, Fuse bypassed, MsFuse bypassed, MSFWarp bypassed, SBS bypassed")
  else()
    set(want "debug\\| MBNR bypassed nf [0-9]+ [0-9]+ [0-9]+, MsMBNR bypassed, Fuse bypassed")
  endif()
  if(NOT out MATCHES "${want}")
    message(FATAL_ERROR "MBNR ${mbnr}: the multi-scale driver is not as the set-ups leave it:\n${out}")
  endif()
endforeach()
