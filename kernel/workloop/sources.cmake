list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/workloop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queue_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminator_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workloop_sleep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workloop_wait.cpp
)
