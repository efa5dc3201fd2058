# Start-up, work loops, the host endpoint and pm_buffer.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/domains.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sintc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hello.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pm_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pm_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aux_out.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ktr_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp)
