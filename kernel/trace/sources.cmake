list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/tracekit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_table.cpp
)
