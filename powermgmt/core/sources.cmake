# Start-up, work loops, the host endpoint and pm_buffer.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/zura.cpp)
