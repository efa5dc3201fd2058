# EHUB energy accounting, energy report groups, the DRAM and DCS models.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/ehub_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ehub_rings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ehub_doorbell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/energy_groups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dram_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dcs_sample.cpp)
