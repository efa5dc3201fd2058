# The display runtime's sources (display_runtime_sources): the tests' library
# and the image both build from this list, one directory per concern.
set(display_runtime_sources)
foreach(source
    object/qumb_log.cpp object/qumb_object.cpp object/qumb_values.cpp object/qumb_containers.cpp
    serialize/qumb_serializer.cpp serialize/qumb_binary_serialize.cpp serialize/qumb_binary_unserialize.cpp
    serialize/qumb_text_serialize.cpp
    workloop/qumb_workloop.cpp workloop/qumb_event_source.cpp workloop/qumb_dispatch_queue.cpp workloop/qumb_time.cpp
    service/qumb_service.cpp service/qumb_registry.cpp
    endpoint/iop_ring.cpp endpoint/shared_memory_endpoint.cpp endpoint/mailbox_shm_endpoint.cpp
    endpoint/opux_packet.cpp endpoint/endpoint_adapter.cpp endpoint/endpoint_interface.cpp endpoint/endpoint_client.cpp
    endpoint/endpoint_services.cpp endpoint/mailbox_endpoint.cpp
    platform/smc_link.cpp platform/qumb_smc_service.cpp platform/platform_expert.cpp platform/lyx_expert.cpp platform/lyx_comms.cpp
    platform/display_clock_manager.cpp platform/pll_table.cpp platform/pmgr_library.cpp platform/pmgr_service.cpp platform/power_log.cpp
    system/qumb_system_service.cpp system/lyx_test_service.cpp system/qumb_remote_memory.cpp system/class_table.cpp
    link/link_protocol.cpp link/link_selectors.cpp link/ap_link.cpp link/link_rpc.cpp
    kernel_ext/ktr_setup.cpp
    codec/decode_buffer.cpp codec/codec_lz4.cpp codec/codec_deflate.cpp codec/lzvn_oneshot.cpp
    codec/lzvn_opcodes.cpp codec/lzvn_resume.cpp codec/lzfse_tables.cpp codec/lzfse_decode.cpp
    codec/packet_group.cpp codec/zbm.cpp codec/lzfse_words.cpp codec/lzx.cpp
    startup/boot_args.cpp startup/tracing.cpp startup/static_init.cpp startup/patch_records.cpp startup/display_start.cpp)
  list(APPEND display_runtime_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
