# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_samsunguart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uart_channel.cpp
)
