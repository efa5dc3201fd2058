# The framebuffer core's sources (display_framebuffer_sources), one directory
# per concern; the tests' library builds from this list.
set(display_framebuffer_sources)
foreach(source
    object/ref_counted.cpp object/rly_containers.cpp object/rly_convert.cpp object/relay_serialize.cpp
    object/byte_window.cpp
    event/event_sources.cpp
    object/heap_object.cpp regstream/register_dma.cpp regstream/register_dma_pack.cpp regstream/register_dma_pinned.cpp
    regstream/register_stream.cpp
    props/runtime_property.cpp props/prop_mgr.cpp props/prop_rpc.cpp
    swap/swap_records.cpp swap/swap_history.cpp swap/swap_checks.cpp
    swap/completion_reporter.cpp swap/swap_queue.cpp swap/swap_drops.cpp swap/frame_info_buffer.cpp
    driver/glassboard.cpp driver/glassboard_rpc.cpp driver/glassboard_calls.cpp driver/glassboard_params.cpp driver/glassboard_wait.cpp
    driver/glassboard_power.cpp driver/glassboard_builtin.cpp driver/glassboard_host.cpp driver/glassboard_relays.cpp driver/glassboard_debug.cpp
    colour/transfer.cpp colour/fixed_point.cpp colour/curves.cpp colour/matrix.cpp
    colour/calibration_state.cpp colour/brightness_bandwidth.cpp colour/brightness_correction.cpp colour/transfer_lut.cpp colour/gamma_luts.cpp colour/compensation_table.cpp colour/table_compensator.cpp colour/compensator_2d.cpp colour/temp_monitor.cpp colour/lateral_leakage.cpp
    blockmgr/block_handler.cpp blockmgr/block_manager.cpp blockmgr/block_request.cpp relay/platform_function.cpp m3/m3_hal.cpp m3/m3_diags.cpp m3/mailbox_handler.cpp m3/ctrl_mailbox.cpp
    calib/display_data_parser.cpp calib/display_data_blocks.cpp calib/display_data_pdc.cpp)
  list(APPEND display_framebuffer_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
