# Histogram report groups.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/hist.cpp)
