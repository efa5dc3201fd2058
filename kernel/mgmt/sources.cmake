list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/management.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_handlers.cpp
)
