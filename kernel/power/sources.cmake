list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/power.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_power.cpp
  ${CMAKE_CURRENT_LIST_DIR}/power_unregister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/power_idle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hibernation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_pmgr.cpp
)
