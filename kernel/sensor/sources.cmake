# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_scm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_scm_v5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scm_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scm_sequence.cpp
)
