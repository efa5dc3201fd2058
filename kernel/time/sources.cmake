list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/generic_timebase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timebase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decrementer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_call.cpp
)
