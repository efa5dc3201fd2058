# Kaltro's channel 4 (requests_mstf.txt): with the host's temporal filter
# on, algorithm control's temporal-filter set-up starts the preview flow's
# multi-scale temporal filter (its channel 4 active) and programs the tile
# stage on every frame it takes; the start that held the references turned
# the streaming noise reducer's multi-scale mode on, so the kept
# configuration is its reference pyramid (group 1, four levels of the
# 640 x 480 frame: levels 4-4, the group inverted 0); without the host's
# rows the filter never starts and the tile stage keeps its reset word
# (0x16D).
include(${CMAKE_CURRENT_LIST_DIR}/kaltro_rows_session.cmake)
foreach(tf on off)
  set(drop "")
  if(tf STREQUAL "off")
    set(drop "\n0xC1[01][03] [^\n]*")
  endif()
  kaltro_rows_session(${CMAKE_CURRENT_LIST_DIR}/requests_mstf.txt "${drop}" "temporal filter ${tf}" out)
  if(tf STREQUAL "on")
    set(tile "TILE levels 4-4, field 2 0, field 3 1, field 4 0")
    set(active 1)
  else()
    set(tile "TILE levels 6-6, field 2 0, field 3 1, field 4 1")
    set(active 0)
  endif()
  if(NOT out MATCHES "debug\\| ${tile}" OR NOT out MATCHES "MSTF ch=4: active=${active},")
    message(FATAL_ERROR "temporal filter ${tf}: the tile stage or the flow's filter is not as the set-up leaves it:\n${out}")
  endif()
endforeach()
