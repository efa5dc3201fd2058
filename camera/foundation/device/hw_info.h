// Where the capture filter's hardware information (`sCICHwInfo`, 256
// bytes, capture command 26) and configuration record (command 2) carry
// what the stream controller reads of a sensor. Both sides use these
// offsets; fields past them keep the places their readers already take.
#pragma once
#include <stdint.h>

class CImageSensor;

namespace hwinfo {

inline constexpr uint32_t kBytes = 256;
inline constexpr uint32_t kSensorDataAt = 0;      // u8: 1 when a sensor answers on the channel
inline constexpr uint32_t kFirstPixelAt = 10;     // u16: the raw first-pixel type (0 R, 1 Gr, 2 Gb, 3 B)
inline constexpr uint32_t kGainFactorsAt = 16;    // 2 x u16: the channel gain factors, 2.14 (0x4000 = 1.0)
inline constexpr uint32_t kAbsCalValidAt = 24;    // u8: the calibration is absolute (no biases needed)
inline constexpr uint32_t kSensorIdAt = 28;       // u32
inline constexpr uint32_t kAbsCalWordsAt = 32;    // 4 x u16: low-CCT R/G, B/G, high-CCT R/G, B/G
inline constexpr uint32_t kStrobePresentAt = 92;  // u8: a strobe (flash) is attached
// u32: the focus actuator's capability word, bit 0 an actuator is present
// (bits 1 and 2 its two capability bytes).
inline constexpr uint32_t kFocusCapabilityAt = 76;
// Split phase detection (camera/foundation/device/split_pd_config.h): u32 the data
// size of one frame, u16 the packet size (the "count" the host's split-PD
// buffers align their stride to); 0 without it.
inline constexpr uint32_t kSplitPDSizeAt = 248, kSplitPDCountAt = 252;

}  // namespace hwinfo

namespace cfgrecord {

// The configuration's raw levels, on the raw format's own scale.
inline constexpr uint32_t kWidthAt = 12, kHeightAt = 16;  // u32: the sensor output size
// u8 each: the two binning flags, then the sensor's binning type of the
// configuration (1, 2 or 4 as the sensor's binning-mode query answers it).
inline constexpr uint32_t kBinningAt = 20, kBinningTypeAt = 22;
inline constexpr uint32_t kHdrAt = 76;          // u8: the configuration is an HDR one
inline constexpr uint32_t kPixelFormatAt = 24;  // u32: eFEPixelFormat of the raw output
inline constexpr uint32_t kBlackLevelAt = 28;   // u16
inline constexpr uint32_t kWhiteLevelAt = 32;   // u32
// u32: bytes of one AF-engine output for the configuration; 0 where the
// sensor feeds no AF engine.
inline constexpr uint32_t kAfeBufferSizeAt = 240;
// The phase-detection correction's raw (u32 width and height, 0 where the
// sensor gives none) and the focus-pixel data (u32 bytes: 8 a focus
// pixel, rounded up to 16) of the configuration.
inline constexpr uint32_t kPdcRawWidthAt = 200, kPdcRawHeightAt = 204, kFpcDataBytesAt = 208;
// u16: the configuration the sensor switches contexts with, 0xFFFF none.
inline constexpr uint32_t kContextSwitchAt = 212;
// The second readout: u8 1 when the configuration reads out twice (the
// SIFR height shift), u8 its binning factor, and the thumbnail's width
// and height in pixels (2 x u64), the sizes its SIFR buffers are laid for.
inline constexpr uint32_t kSifrOnAt = 214, kSifrBinningAt = 215;
inline constexpr uint32_t kSifrBufferSizesAt = 96;
// Split phase detection: u8 1 when the configuration reads the side band
// out, u32 its packet size (the lines the split-PD buffers are laid in).
inline constexpr uint32_t kSplitPDOnAt = 150, kSplitPDWordAt = 216;

// What the exposure boundaries take of a context's record.
inline constexpr uint32_t kLineLengthAt = 0;          // u16: clock ticks per line
inline constexpr uint32_t kFrameLengthAt = 4;         // u32: lines, the shortest frame
inline constexpr uint32_t kClockAt = 8;               // u32: Hz
inline constexpr uint32_t kLuxGainAt = 44;            // u32: the mode's gain, 8.8
inline constexpr uint32_t kRatesAt = 48;              // 2 x u32: fastest, slowest (8.8 frames a second)
inline constexpr uint32_t kMinExposureAt = 80;        // u32: ticks
inline constexpr uint32_t kFrameGranularityAt = 144;  // u8: lines a frame length is a multiple of
inline constexpr uint32_t kModeByteAt = 151;          // u8
inline constexpr uint32_t kMinSifrOffsetAt = 172;     // u16: lines
inline constexpr uint32_t kSifrGranularityAt = 174;   // u16: lines
inline constexpr uint32_t kExposureMarginAt = 176;    // u16: lines
inline constexpr uint32_t kBaseIntegrationAt = 180;   // u32: ticks, the fine integration
inline constexpr uint32_t kLineGranularityAt = 184;   // u32: lines an integration is a multiple of
inline constexpr uint32_t kReadoutOverheadAt = 192;   // u32: ticks lost to the split readout
inline constexpr uint32_t kSplitLineLengthAt = 196;   // u32: ticks per line in split readout

}  // namespace cfgrecord

// The capture's writers of the split-PD words (split_pd_config.cpp). The
// hardware information's: the data size and the packet size; both 0 for a
// sensor without a side band or whose current mode has no valid split-PD
// configuration.
void SplitPDHwWordsWrite(const CImageSensor& sensor, uint8_t* hw);
// The configuration record's: split-PD readout on and its packet size.
// The record describes the sensor's current mode only, so another
// configuration's record claims none.
void SplitPDConfigWordsWrite(const CImageSensor& sensor, int16_t row, uint8_t* record);
