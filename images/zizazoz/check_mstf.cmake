# Kaltro's channel 4 (requests_mstf.txt): with the host's temporal filter
# on, algorithm control's temporal-filter set-up starts the preview flow's
# multi-scale temporal filter (its channel 4 active) and programs the tile
# stage on every frame it takes (its kept multi-scale configuration is
# empty: levels 0-0, the stage run, group 0); without the host's rows the
# filter never starts and the tile stage keeps its reset word (0x16D).
foreach(tf on off)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_mstf.txt requests)
  if(tf STREQUAL "off")
    string(REGEX REPLACE "\n0xC1[01][03] [^\n]*" "" requests "${requests}")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/requests_mstf_${tf}.txt)
  file(WRITE ${file} "${requests}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "${IMAGE} (temporal filter ${tf}) exited with ${rc} or a wrong answer:\n${out}")
  endif()
  if(tf STREQUAL "on")
    set(tile "TILE levels 0-0, field 2 0, field 3 1, field 4 1")
    set(active 1)
  else()
    set(tile "TILE levels 6-6, field 2 0, field 3 1, field 4 1")
    set(active 0)
  endif()
  if(NOT out MATCHES "debug\\| ${tile}" OR NOT out MATCHES "MSTF ch=4: active=${active},")
    message(FATAL_ERROR "temporal filter ${tf}: the tile stage or the flow's filter is not as the set-up leaves it:\n${out}")
  endif()
endforeach()
