# Fast-die control, heat map, SoC-hot stop.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/thermal.cpp)
