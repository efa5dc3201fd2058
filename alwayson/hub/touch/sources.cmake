foreach(f touch_frame.cpp touch_link.cpp touch_service.cpp touch_descriptor.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
