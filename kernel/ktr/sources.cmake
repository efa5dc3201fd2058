# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/ktr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_ktr_mbi.cpp
)
