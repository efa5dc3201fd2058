# PMU telemetry, power monitor, power sample streams.
list(APPEND zura_sources
  ${CMAKE_CURRENT_LIST_DIR}/battery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_subscription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmon_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmu_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmu_interrupt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_sample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telemetry.cpp)
