# Register sampler.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/sampler.cpp)
