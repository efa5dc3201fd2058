list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/malloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cxx_runtime.cpp
)
