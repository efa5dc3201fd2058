list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/long_descriptor_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vm_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vm_vmsa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transients.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_window.cpp
)
