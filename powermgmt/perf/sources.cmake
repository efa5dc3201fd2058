# Perf drivers.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/perf_driver.cpp)
