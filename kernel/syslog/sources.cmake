list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/dev_syslog_mbi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_format.cpp
)
