# The platform pipe of this hardware generation (display_platform_pipe_sources).
set(display_platform_pipe_sources)
foreach(source
    pipe.cpp pipe_verify.cpp pipe_program.cpp pipe_power.cpp pipe_interrupts.cpp pipe_timing.cpp pipe_temperature.cpp
    pipe_resources.cpp pipe_properties.cpp pipe_config.cpp pipe_caps.cpp pipe_rt_bandwidth.cpp frame_statistics.cpp pipe_statistics.cpp
    retained_layer.cpp pipe_retained_layer.cpp pipe_brightness.cpp pipe_brightness_correction.cpp
    prc_tables.cpp pipe_data_blocks.cpp pipe_panel_registers.cpp alss_messages.cpp pipe_relays.cpp pipe_host_ops.cpp pipe_block_ops.cpp
    pipe_host_entries.cpp pipe_prc_config.cpp pipe_m3_config.cpp pipe_frequencies.cpp
    pipe_blocks.cpp pipe_readout_blocks.cpp pipe_mcpus.cpp comp_mailbox.cpp pipe_comp_mailboxes.cpp
    pipe_m3_power.cpp pipe_m3_callbacks.cpp pipe_pmu.cpp tsq_manager.cpp colour_conversion_state.cpp)
  list(APPEND display_platform_pipe_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
