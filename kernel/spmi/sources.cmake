# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_spmi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spmi_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spmi_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spmi_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spmi_controller_v2.cpp
)
