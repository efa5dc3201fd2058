# PMU telemetry, power monitor, power sample streams.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/telemetry.cpp)
