list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_kic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin.cpp
)
