list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/cache_geometry.cpp ${CMAKE_CURRENT_LIST_DIR}/cache_ops.cpp)
