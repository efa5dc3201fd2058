foreach(f gpio_pins.cpp gpio_source.cpp rivara.cpp baseband_packet.cpp i2c_commands.cpp i2c_controller.cpp raw_i2c.cpp
        scm_controller.cpp scm_buses.cpp bus_device.cpp)
  list(APPEND wakrel_hub_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
