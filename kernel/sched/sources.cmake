list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_attr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_create_attr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_priority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeslice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wake_one.cpp
)
