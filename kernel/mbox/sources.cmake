list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/mailbox_stub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mbi_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_endpoint_defaults.cpp
)
