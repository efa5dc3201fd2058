list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/mc.cpp ${CMAKE_CURRENT_LIST_DIR}/mc_vmsa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mc_own_ram.cpp)
