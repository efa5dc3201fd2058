foreach(f qel_service.cpp service_table.cpp data_records.cpp run_loop.cpp hub_log.cpp random_pool.cpp patches.cpp startup.cpp wakehint.cpp
        aggregate_dictionary.cpp iir_filter.cpp
          app_service.cpp dram_access.cpp host_wake.cpp power_log.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
