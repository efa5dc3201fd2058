# Kernel sources of this directory.
list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/pklog_serialize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pklog_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pklog_map_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_pklog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_sink_push.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_framing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_log_mbi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pklog_setup.cpp
)
