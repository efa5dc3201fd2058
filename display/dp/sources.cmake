# The DisplayPort model of external sinks and the internal panel, with
# the agile link-rate tables both the panel and the transmitter use
# (display_dp_sources).
set(display_dp_sources)
foreach(source
    link/lyx_dp_event_log.cpp link/lyx_dp_stream.cpp controller/lyx_dp_controller.cpp device/lyx_dp_device.cpp
    device/lyx_dp_device_link.cpp service/lyx_dp_service.cpp service/lyx_dp_service_training.cpp
    service/lyx_dp_service_irq.cpp service/lyx_dp_service_edid.cpp service/lyx_dp_service_variants.cpp service/lyx_dp_cec.cpp service/lyx_dp13_cec.cpp endpoint/lyx_dp_ep_clients.cpp service/lyx_dp_service_sink.cpp service/lyx_dp_service_validate.cpp service/lyx_dp13_irq.cpp service/lyx_dp13_converter.cpp service/lyx_dp13_conversion.cpp device/lyx_dp_tx_port.cpp device/lyx_dp_virtual_device.cpp service/lyx_dp_converter.cpp service/corvane_lyx_mcdp29xx.cpp service/corvane_lyx_mcdp29xx_video.cpp
    tx/agile/lyx_dp_link_rate_tables.cpp service/corvane_lyx_dp_display.cpp service/corvane_lyx_agile_dp_display.cpp)
  list(APPEND display_dp_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
