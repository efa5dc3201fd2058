# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_shim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shim_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shim_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shim_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shim_devices.cpp
)
