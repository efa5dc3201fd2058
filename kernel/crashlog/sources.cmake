list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/crashlog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashlog_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashlog_threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashlog_memmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashlog_mbi.cpp
)
