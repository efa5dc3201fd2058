list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/interrupts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exception.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backtrace.cpp
)
