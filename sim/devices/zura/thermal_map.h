// The thermal blocks and the sampler window as the board's models see
// them. The models keep this map of their own (see core_map.h).
#pragma once
#include <stdint.h>

namespace sim::thermal_chip {

// Temperature sensors: a 32-bit register per sensor index 1-7 at 4 x
// index (0 the block's id word); bits 0-14 the signed reading in 1/64
// degree, bit 16 valid.
constexpr uint64_t kSensorBase = 0x214000000ull;
constexpr uint64_t kBlockWindow = 0x1000;
constexpr uint32_t kReadingMask = 0x7FFF;
constexpr uint32_t kReadingValid = 1u << 16;
constexpr uint32_t kSensorIndexes = 8;

// Alarm blocks: sensor s owns six registers at 0x40 x s (selector x 4):
// id, reading, the two thresholds in whole degrees, enable (1 << (24 +
// level); reads the enabled levels in bits 24-25) and disable. Pending
// alarms at kAlarmPending (bits 2s and 2s + 1), acknowledged with ones at
// kAlarmAck.
constexpr uint64_t kFastDieAlarmBase = 0x214010000ull;
constexpr uint64_t kSochotAlarmBase = 0x214020000ull;
constexpr uint32_t kAlarmSensorStride = 0x40;
constexpr uint32_t kAlarmSelectors = 6;
constexpr uint32_t kSelId = 0, kSelReading = 1, kSelThreshold0 = 2, kSelThreshold1 = 3, kSelEnable = 4, kSelDisable = 5;
constexpr uint32_t kAlarmEnableShift = 24;
constexpr uint32_t kAlarmPending = 0x800, kAlarmAck = 0x804;
constexpr unsigned kFastDieAlarmLine = 40;  // secondary-controller lines
constexpr unsigned kSochotAlarmLine = 41;
constexpr uint32_t kFastDieSensors = 4;  // 0-1 "ECPU", 2-3 "PCPU"
constexpr uint32_t kSochotSensors = 3;

// Voltages of the heat map: 32-bit registers of the sensor block, 0.5 mV
// steps, one per source.
constexpr uint32_t kVoltageRegister = 0x100;  // + 4 x source
constexpr uint32_t kVoltageSources = 2;

// The sampler window's registers.
constexpr uint64_t kSamplerWindowBase = 0x200000000ull;
constexpr uint64_t kSamplerRegsOffset = 0x8000000ull;
constexpr uint64_t kSamplerRegsWindow = 0x1000;

}  // namespace sim::thermal_chip
