# Vorio core: start-up, service loop, endpoints, control endpoint, diagnostics.
list(APPEND vorio_sources
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_block_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/irq_forward_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diag_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crash_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perf_endpoint.cpp)
