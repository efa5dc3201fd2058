# The backlight stack (display_backlight_sources): the brightness model, its
# controllers and transports, and the host's calibration property service.
set(display_backlight_sources)
foreach(source
    brightness/brq_log.cpp brightness/brightness_util.cpp brightness/backlight_calibration.cpp
    brightness/brightness_lcd.cpp transport/transport.cpp transport/transport_i2c.cpp controller/controller.cpp
    controller/controller_lp8549.cpp transport/transport_spi.cpp controller/controller_rt4541.cpp
    transport/transport_spmi.cpp controller/controller_pmu.cpp
    calibration/brq_ap_to_lyx_service.cpp dsb/transport_dwspi.cpp dsb/dsb_service.cpp
    dsb/dsb_client.cpp)
  list(APPEND display_backlight_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()

# The internal panel's power controller, on the AV model
# (display_panel_power_sources).
set(display_panel_power_sources)
foreach(source panel_power/av_power_controller.cpp panel_power/panel_power_controller.cpp)
  list(APPEND display_panel_power_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
