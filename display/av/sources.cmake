# The audio/video model of attached displays (display_av_sources).
set(display_av_sources)
foreach(source
    log/lyx_av_log.cpp log/lyx_av_names.cpp value/lyx_av_value_set.cpp link/lyx_av_timing.cpp
    link/lyx_av_timing_formula.cpp link/lyx_av_timing_tables.cpp link/lyx_av_link_dict.cpp link/lyx_av_info_frame.cpp
    elements/lyx_av_element.cpp elements/lyx_av_color_element.cpp elements/lyx_av_timing_element.cpp
    elements/lyx_av_audio_element.cpp
    edid/lyx_av_edid.cpp edid/lyx_av_edid_base.cpp edid/lyx_av_edid_cea.cpp edid/lyx_av_edid_vendor.cpp
    event/lyx_av_async_event_source.cpp event/lyx_av_event_log.cpp endpoint/lyx_av_ep_client.cpp
    displayid/lyx_displayid_parser.cpp displayid/lyx_av_displayid_delegate.cpp service/lyx_av_service.cpp service/lyx_av_service_link.cpp service/lyx_av_service_settings.cpp
    service/lyx_av_service_elements.cpp service/lyx_av_service_enumerate.cpp service/lyx_av_service_basic.cpp
    service/lyx_av_virtual_edid.cpp service/lyx_av_service_properties.cpp service/lyx_av_service_hdmi.cpp
    service/lyx_av_service_info_frames.cpp
    service/lyx_av_service_interfaces.cpp controller/lyx_av_controller.cpp controller/lyx_av_audio_link_delegate.cpp
    device/lyx_av_device.cpp interfaces/lyx_av_audio_interface.cpp interfaces/lyx_av_interface.cpp interfaces/lyx_av_video_interface.cpp interfaces/lyx_av_video_interface_attributes.cpp interfaces/lyx_av_video_interface_bist.cpp interfaces/lyx_av_split_display.cpp interfaces/lyx_av_split_display_formats.cpp interfaces/lyx_av_cec_interface.cpp endpoint/lyx_av_audio_interface_ep_client.cpp endpoint/lyx_av_service_ep_client.cpp endpoint/lyx_av_controller_ep_client.cpp sac/lyx_av_remote_sac_controller.cpp endpoint/lyx_av_video_interface_ep_client.cpp)
  list(APPEND display_av_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
