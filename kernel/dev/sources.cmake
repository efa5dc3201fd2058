list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_gpr_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_tyxo_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timesync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_kic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_tyxo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_tyxo_v4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_force_wakeup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/force_wakeup_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resume_hooks.cpp
)
