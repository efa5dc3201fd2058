foreach(f gpio_pins.cpp gpio_source.cpp rivara.cpp baseband_packet.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
