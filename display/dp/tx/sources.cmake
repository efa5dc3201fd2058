# The transmitter's sources (display_dp_tx_sources).
set(display_dp_tx_sources)
foreach(source
    nub/lyx_av_nub.cpp nub/corvane_lyx_dptx_root_nub.cpp nub/corvane_lyx_dptx_nub.cpp
    wrap/corvane_lyx_dptx.cpp wrap/corvane_lyx_dptx_variants.cpp
    port/corvane_lyx_lpdptx_port.cpp port/corvane_lyx_lpdptx_port_agile.cpp port/corvane_lyx_dptx_remote_port.cpp
    audio/corvane_lyx_dptx_audio_link_delegate.cpp
    controller/corvane_lyx_dptx_controller.cpp controller/corvane_lyx_dptx_aux.cpp
    controller/corvane_lyx_dptx_interrupts.cpp controller/corvane_lyx_dptx_calibration.cpp
    controller/corvane_lyx_dptx_power.cpp controller/corvane_lyx_dptx_stream.cpp controller/corvane_lyx_dptx_link.cpp
    controller/corvane_lyx_dptx_sdp.cpp controller/corvane_lyx_dptx_video_link.cpp controller/corvane_lyx_dptx_link_ops.cpp)
  list(APPEND display_dp_tx_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
# Slow adaptive clocking of the internal panel.
foreach(source sac/corvane_lyx_dp_display_sac_controller.cpp sac/corvane_lyx_dp_display_sac_display.cpp)
  list(APPEND display_dp_tx_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
