# Static configuration: pm_config, its initialiser, name and chip tables.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/pm_config.cpp)
