# The wireless-charging chip: its wire formats, AHB access, HID transport,
# boot loader, health check and keep-alive, and the service.
foreach(f tamrel_frames.cpp tamrel_ahb.cpp ahb_hid_transport.cpp ahb_bootloader.cpp tamrel_health.cpp
          wireless_service.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
