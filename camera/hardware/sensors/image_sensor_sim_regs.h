// The simulated CSI-2 sensor's registers and its two modes, as its driver
// programs them (the part's own data sheet: docs/camera.md). Register
// numbers are 16 bits, sent high byte first; 16-bit values are big-endian.
// The sensor's model keeps a map of its own.
#pragma once
#include <stdint.h>

namespace simsensorreg {

inline constexpr uint8_t kAddress = 0x10;    // 7-bit bus address
inline constexpr uint16_t kChipId = 0x0000;  // 16 bits
inline constexpr uint16_t kChipIdValue = 0x0356;
inline constexpr uint16_t kModeSelect = 0x0F00;   // bit 0 streams
inline constexpr uint16_t kFrameCount = 0x0F02;   // frames sent since the start
inline constexpr uint16_t kConfigIndex = 0x0F04;  // the mode: 0 or 1
inline constexpr uint16_t kExposure = 0x0F10;     // 16 bits: lines
inline constexpr uint16_t kAnalogGain = 0x0F12;   // 16 bits: 8.8
inline constexpr uint16_t kFrameLength = 0x0F14;  // 16 bits: lines a frame
inline constexpr uint16_t kDigitalGain = 0x0F18;  // 16 bits: 8.8
// Exposure, gains and frame length latch this many lines before the next
// frame starts.
inline constexpr uint32_t kLatchLinesBeforeFrame = 4;

// Mode 0: 640 x 480 on two lanes, 480 clocks a line of a 24 MHz clock.
inline constexpr uint32_t kWidth = 640, kHeight = 480, kLanes = 2;
inline constexpr uint32_t kClockHz = 24000000, kLineClocks = 480, kFrameLines = 2000;
inline constexpr uint64_t kLaneBps = 400000000;
// Mode 1: 1920 x 1080 on the same lines, the lanes at 600 Mbit/s.
inline constexpr uint32_t kWideWidth = 1920, kWideHeight = 1080;
inline constexpr uint64_t kWideLaneBps = 600000000;

}  // namespace simsensorreg
