// The chip's thermal blocks and sampler window: addresses, register layout
// and scales shared by the firmware's tables and the device models.
#pragma once
#include <stdint.h>

namespace thermal_chip {

// Temperature sensors: one 32-bit register per sensor index 1-7 at 4 x
// index; bits 0-14 the signed reading in 1/64 degree, bit 16 valid.
constexpr uint64_t kSensorBase = 0x214000000ull;
constexpr uint64_t kBlockWindow = 0x1000;
constexpr uint32_t kReadingMask = 0x7FFF;
constexpr uint32_t kReadingValid = 1u << 16;
constexpr uint32_t kNoReading = 16320;  // what a sensor reads before its first conversion
constexpr uint32_t kSensorIndexes = 8;  // 1-7 are sensors; 0 is the block's id word

// Thermal alarm blocks: sensor s owns six registers at 0x40 x s (selector
// x 4): 0 id, 1 reading (as above), 2 and 3 the two alarm thresholds in
// whole degrees (level 0 "engage", level 1 "critical"), 4 enable (write
// 1 << (24 + level); reads the enabled levels in bits 24-25), 5 disable.
// Pending alarms: bits 2s (level 0) and 2s + 1 (level 1) at kAlarmPending,
// written back with ones to acknowledge at kAlarmAck. The block drives its
// secondary-controller line while any enabled alarm is pending.
constexpr uint64_t kFastDieAlarmBase = 0x214010000ull;
constexpr uint64_t kSochotAlarmBase = 0x214020000ull;
constexpr uint32_t kAlarmSensorStride = 0x40;
constexpr uint32_t kAlarmSelectors = 6;
constexpr uint32_t kSelId = 0, kSelReading = 1, kSelThreshold0 = 2, kSelThreshold1 = 3, kSelEnable = 4, kSelDisable = 5;
constexpr uint32_t kAlarmEnableShift = 24;
constexpr uint32_t kAlarmPending = 0x800, kAlarmAck = 0x804;
constexpr uint32_t kAlarmSensors = 16;      // two status bits each in one 32-bit word
constexpr unsigned kFastDieAlarmLine = 40;  // secondary-controller lines
constexpr unsigned kSochotAlarmLine = 41;

// Sensors on the chip: the fast-die block watches the CPU clusters, the
// SoC-hot block the package points.
constexpr uint32_t kFastDieSensors = 4;  // 0-1 "ECPU", 2-3 "PCPU"
constexpr uint32_t kSochotSensors = 3;

// Voltage for the heat map: a 32-bit register of the sensor block
// (selector 0x40000 | source of the temperature kind) in 0.5 mV steps.
constexpr uint32_t kVoltageRegister = 0x100;  // + 4 x source
constexpr uint32_t kVoltageSources = 2;

// The sampler window and the registers its tests trace.
constexpr uint64_t kSamplerWindowBase = 0x200000000ull;
constexpr uint64_t kSamplerWindowLength = 0x10000000ull;
constexpr uint64_t kSamplerRegsOffset = 0x8000000ull;  // 0x208000000
constexpr uint64_t kSamplerRegsWindow = 0x1000;

}  // namespace thermal_chip
