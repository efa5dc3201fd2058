// Where the capture filter's hardware information (`sCICHwInfo`, 256
// bytes, capture command 26) and configuration record (command 2) carry
// what the stream controller reads of a sensor. Both sides use these
// offsets; fields past them keep the places their readers already take.
#pragma once
#include <stdint.h>

namespace hwinfo {

inline constexpr uint32_t kBytes = 256;
inline constexpr uint32_t kSensorDataAt = 0;    // u8: 1 when a sensor answers on the channel
inline constexpr uint32_t kFirstPixelAt = 10;   // u16: the raw first-pixel type (0 R, 1 Gr, 2 Gb, 3 B)
inline constexpr uint32_t kGainFactorsAt = 16;  // 2 x u16: the channel gain factors, 2.14 (0x4000 = 1.0)
inline constexpr uint32_t kAbsCalValidAt = 24;  // u8: the calibration is absolute (no biases needed)
inline constexpr uint32_t kSensorIdAt = 28;     // u32
inline constexpr uint32_t kAbsCalWordsAt = 32;  // 4 x u16: low-CCT R/G, B/G, high-CCT R/G, B/G

}  // namespace hwinfo

namespace cfgrecord {

// The configuration's raw levels, on the raw format's own scale.
inline constexpr uint32_t kWidthAt = 12, kHeightAt = 16;  // u32: the sensor output size
inline constexpr uint32_t kPixelFormatAt = 24;            // u32: eFEPixelFormat of the raw output
inline constexpr uint32_t kBlackLevelAt = 28;             // u16
inline constexpr uint32_t kWhiteLevelAt = 32;             // u32
// u32: bytes of one AF-engine output for the configuration; 0 where the
// sensor feeds no AF engine.
inline constexpr uint32_t kAfeBufferSizeAt = 240;

}  // namespace cfgrecord
