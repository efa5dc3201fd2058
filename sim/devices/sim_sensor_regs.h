// Register map of the simulated CSI-2 sensor, the part's own datasheet,
// as its model reads it (the firmware's stand-in driver keeps its own,
// camera/hardware/sensors/image_sensor_sim_regs.h). Registers are 16-bit
// addresses; multi-byte values are big-endian, most significant byte at
// the lower address.
#pragma once
#include <stdint.h>

namespace simsensor {

inline constexpr uint8_t kAddress = 0x10;    // 7-bit bus address
inline constexpr uint16_t kChipId = 0x0000;  // 16 bits, reads kChipIdValue
inline constexpr uint16_t kChipIdValue = 0x0356;
inline constexpr uint16_t kRevision = 0x0002;     // 8 bits
inline constexpr uint16_t kModeSelect = 0x0F00;   // 8 bits: bit 0 streaming
inline constexpr uint16_t kFrameCount = 0x0F02;   // 8 bits: frames sent since the start
inline constexpr uint16_t kConfigIndex = 0x0F04;  // 8 bits: mode, 0 or 1
inline constexpr uint16_t kExposure = 0x0F10;     // 16 bits: lines
inline constexpr uint16_t kAnalogGain = 0x0F12;   // 16 bits: 8.8
inline constexpr uint16_t kFrameLength = 0x0F14;  // 16 bits: lines a frame
inline constexpr uint16_t kLineLength = 0x0F16;   // 16 bits: clocks a line
inline constexpr uint16_t kDigitalGain = 0x0F18;  // 16 bits: 8.8
// Exposure, gains and frame length latch this many lines before the next
// frame starts: written before the latch of frame n, an exposure applies
// from frame n + 2, a gain or frame length from frame n + 1.
inline constexpr uint32_t kLatchLinesBeforeFrame = 4;

// Mode 0.
inline constexpr uint32_t kWidth = 640, kHeight = 480, kLanes = 2;
inline constexpr uint32_t kClockHz = 24000000, kLineClocks = 480, kFrameLines = 2000;
inline constexpr uint64_t kLaneBps = 400000000;
// Mode 1: 1920 x 1080 on the same lines, the lanes at 600 Mbit/s.
inline constexpr uint32_t kWideWidth = 1920, kWideHeight = 1080;
inline constexpr uint64_t kWideLaneBps = 600000000;

}  // namespace simsensor
