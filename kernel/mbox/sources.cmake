list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/mailbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mbi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mbi_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mbi_route_slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mbi_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tyxo_mailboxes.cpp
)
