# Static configuration: pm_config, its initialiser, name and chip tables.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/pm_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perf_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hist_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pstate_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telemetry_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thermal_chip.cpp)
