list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/abort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/duty_cycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memcpy32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chip_revision.cpp
)
