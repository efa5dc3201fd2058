// Temperatures: the graphics thermal block's sensors (one 512-byte window
// each), the board temperature register, the thermal limiter and the
// fatal SoC-hot alarm.
#pragma once
#include <stdint.h>

constexpr uint32_t kWindowThermal = 5, kWindowBoardTemperature = 7;
constexpr uint32_t kSensorReading = 0x4000, kSensorStride = 512, kSensorControl0 = 0x1000, kSensorControl1 = 0x1004,
                   kSensorThreshold = 0x1014;
constexpr uint32_t kSensorValid = 1u << 31;
constexpr uint32_t kLongIdleOption = 0x72C;  // hardware-configuration word (our layout)

// Sensor e's reading in 1/64 °C; false when not valid.
bool vrezSensorRead(uint32_t e, int32_t* sixty_fourths);
// The fallback temperature in °C: 60 with the long-idle option, else the
// board temperature register.
float vrezFallbackTemperature();

struct vrez_soc_hot_alarm {
    uint64_t sensor_mask;
    uint32_t threshold, alarm;
};
[[noreturn]] void VrezSoCHotAlarm(uint8_t* state, const vrez_soc_hot_alarm* alarm);
