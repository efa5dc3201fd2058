foreach(f uart_transport.cpp uart_dma_transport.cpp message_channel.cpp uart_link.cpp baseband_service.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
