# The audio framework's sources (wakrel_audio_sources): the node model
# (statuses, lock, key and property tables, node list, node base) and the
# power ladder of audio nodes with their clients and client managers, and
# the framework controller; transport and IO nodes; the drivers' register
# access and the power manager's domains and clock tree; the voice trigger
# (detector, engine, controller and its service).
set(wakrel_audio_sources)
foreach(f framework/af_status.cpp framework/nuvex_lock.cpp framework/key_table.cpp framework/property_table.cpp
          framework/node_list.cpp framework/node.cpp
          framework/power_state.cpp framework/client_info.cpp framework/audio_node.cpp framework/client_manager.cpp framework/af_cntl.cpp
          framework/transport_node.cpp)
  list(APPEND wakrel_audio_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
foreach(f nodes/timer_io.cpp nodes/data_callback.cpp nodes/history_buffer.cpp nodes/mailbox.cpp nodes/pdm_node.cpp nodes/pdm_clock_policy.cpp nodes/pdm_settle.cpp nodes/pdm_paths.cpp
          drivers/register_block.cpp drivers/clock_tree.cpp
          drivers/power_domain.cpp drivers/ziv_mutex.cpp drivers/component.cpp drivers/soc_bus_handler.cpp
          drivers/decimator.cpp drivers/clock_components.cpp drivers/pdm_stream.cpp
          drivers/pdm_path_drivers.cpp drivers/shim_channel.cpp drivers/interrupts.cpp
          drivers/ulka_image.cpp drivers/ulka_cluster.cpp drivers/ulka_core.cpp drivers/ulka_audio_control.cpp
          drivers/ulka_platform.cpp drivers/ulka_dma.cpp drivers/ulka_data_control.cpp
          drivers/mca_clocks.cpp drivers/mca_serdes.cpp drivers/mca_fifo.cpp drivers/ulka_connects.cpp drivers/mca_drivers.cpp)
  list(APPEND wakrel_audio_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
foreach(f voicetrigger/nde_work_area.cpp voicetrigger/nde_front_end.cpp voicetrigger/nde_context.cpp
          voicetrigger/nde_network.cpp voicetrigger/nde_decoder.cpp voicetrigger/nde_detector.cpp
          voicetrigger/vt_engine.cpp voicetrigger/vt_queue.cpp voicetrigger/vt_controller.cpp voicetrigger/vt_service.cpp
          app/audio_service.cpp app/local_interface.cpp app/lp_audio_input.cpp app/channel_selector.cpp app/audio_resource.cpp app/firmware_asset.cpp app/ulka_devices.cpp app/dsp_path_client.cpp app/driver_info_node.cpp)
  list(APPEND wakrel_audio_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()

# The built-in DSP image placeholder, written at configure time by its
# script (tools/make_ulka_image.py) and compiled with the audio service.
set(wakrel_ulka_image ${CMAKE_BINARY_DIR}/generated/alwayson/ulka_default_firmware.cpp)
set(wakrel_ulka_script ${CMAKE_CURRENT_LIST_DIR}/app/tools/make_ulka_image.py)
if(NOT EXISTS ${wakrel_ulka_image} OR ${wakrel_ulka_script} IS_NEWER_THAN ${wakrel_ulka_image})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/alwayson)
  execute_process(COMMAND /usr/bin/python3 ${wakrel_ulka_script} ${wakrel_ulka_image}
                          ${CMAKE_BINARY_DIR}/generated/alwayson/ulka_default_firmware.bin
                  RESULT_VARIABLE wakrel_ulka_rc)
  if(NOT wakrel_ulka_rc EQUAL 0)
    message(FATAL_ERROR "make_ulka_image.py failed: ${wakrel_ulka_rc}")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wakrel_ulka_script})
list(APPEND wakrel_audio_sources ${wakrel_ulka_image})
