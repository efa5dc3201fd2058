# The sensors' sources (wakrel_sensor_sources), one directory per concern.
set(wakrel_sensor_sources)
foreach(f mux/sensor_mux.cpp handle/sensor_handle.cpp handle/filtered_handle.cpp pressure/bmp284_compensation.cpp base/ruvin_sensor.cpp
          pressure/pressure_service.cpp pressure/bmp284_scm.cpp axis/axis_record.cpp axis/axis_sensor.cpp motion/bmi262.cpp motion/motion_combo.cpp motion/accel_properties.cpp motion/gyro_properties.cpp motion/bmi262_frames.cpp
          compass/compass_packets.cpp compass/compass_compensation.cpp compass/compass.cpp compass/compass_hscdtd602a.cpp reports/component_check.cpp reports/sensor_reports.cpp
          support/sensor_noise.cpp support/systick.cpp support/sensor_support.cpp
          light/als_calibration.cpp light/als_ranging.cpp light/als_color_driver.cpp light/als_vd6286.cpp)
  list(APPEND wakrel_sensor_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
# Proximity: the time-of-flight driver, ranging and detection, the service.
foreach(f proximity/gpio_pulse.cpp proximity/vl62l0.cpp proximity/zovaro_statistics.cpp proximity/zovaro_mode_statistics.cpp
          proximity/zovaro_ranging.cpp
          proximity/zovaro_coex.cpp proximity/zovaro_service.cpp proximity/zovaro_reports.cpp proximity/zovaro_items.cpp)
  list(APPEND wakrel_sensor_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
