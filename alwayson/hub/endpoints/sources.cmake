foreach(f ring.cpp packet.cpp adapter.cpp held_reports.cpp held_queue.cpp host_endpoint.cpp mailbox_endpoint.cpp endpoint_allocator.cpp interrupt_endpoint.cpp smc_link.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
