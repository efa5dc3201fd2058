# SoC performance states, agent sampling, bandwidth and clock requests.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/pstate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/votes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent_metrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pm_irq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pm_props.cpp)
