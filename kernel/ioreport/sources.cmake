list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/io_reporting.cpp ${CMAKE_CURRENT_LIST_DIR}/report_providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_values.cpp)
