# SoC performance states, agent sampling, bandwidth and clock requests.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/pstate.cpp)
