# Perf drivers.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/perf_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perf_basic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perf_counters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perf_mcc.cpp)
