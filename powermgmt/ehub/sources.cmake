# EHUB energy accounting, energy report groups, DRAM and DCS models.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/ehub.cpp)
