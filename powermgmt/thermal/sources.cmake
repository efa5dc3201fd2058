# Fast-die control, heat map, SoC-hot stop, and the thermal perf-driver kinds.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alarm_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_die.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_die_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_die_props.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heat_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sochot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thermal.cpp)
