# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/crc8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_smb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_smb_transactions.cpp
)
