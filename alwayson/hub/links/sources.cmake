foreach(f isp_service.cpp board.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
