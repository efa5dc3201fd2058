# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_spi_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spi_minimal_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_spi_transfer.cpp
)
