# The unified pipeline's sources (display_pipeline_sources), one directory
# per concern.
set(display_pipeline_sources)
foreach(source
    workloop/glb_lock.cpp workloop/up_workloop.cpp
    tracker/instance_tracker.cpp monitor/evt_monitor.cpp scheduler/async_scheduler.cpp
    memory/up_io_memory.cpp memory/keln_relay.cpp memory/iomem.cpp platform/platform_helpers.cpp unified/unified_pipeline.cpp unified/up_pipe.cpp
    unified/unified_idle_cache.cpp unified/unified_scaling.cpp unified/unified_swap_trace.cpp
    unified/up_pipe_aot.cpp unified/up_pipe_host_ops.cpp unified/up_pipe_blocks.cpp unified/up_pipe_brightness.cpp unified/up_pipe_compensators.cpp unified/up_pipe_temperature.cpp unified/up_pipe_properties.cpp unified/up_pipe_block_handlers.cpp unified/up_pipe_colour.cpp unified/unified_brightness.cpp unified/unified_power.cpp unified/unified_status.cpp unified/unified_power_nodes.cpp unified/unified_startup.cpp
    unified/unified_services.cpp unified/unified_modeset.cpp unified/unified_mode_lists.cpp unified/unified_properties.cpp video/video_interface.cpp video/video_interface_vidra.cpp video/video_interface_vidra_link.cpp
    video/video_interface_vidra_elements.cpp video/video_mode_mailbox.cpp tsq/tsq_hal.cpp
    service/display_service.cpp service/velbo_interface.cpp service/display_interface.cpp
    service/display_surfaces.cpp service/display_resources.cpp service/power_manager.cpp
    surface/pixel_formats.cpp surface/surface_planes.cpp surface/surface_checks.cpp surface/surface_list.cpp proxy/svc_proxy.cpp colour/csc.cpp rpc/pipe_rpc.cpp reporter/up_reporter_mgr.cpp)
  list(APPEND display_pipeline_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
