# Properties and the property directory.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/props.cpp)
