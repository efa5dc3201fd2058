// The IMX603's registers as this driver programs them (its sibling the
// IMX613 shares the family's map). Register numbers
// are 16 bits, sent high byte first; 16- and 24-bit values sit in
// consecutive registers, most significant byte first. The simulated
// sensor keeps a map of its own, so a number misread here shows as a
// sensor that does not do what the driver asked.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_link_registers.h"

namespace imx603reg {

namespace family {

inline constexpr uint32_t kPixelClockHz = 1020000000u;

enum : uint16_t {
    // Identity and revision.
    kIdentity = 0x0000,     // 2 bytes: the part number (0x00 0x00 on a blank part)
    kRevision = 0x0002,     // bits 6-7: 0 for a TN module, else TY
    kSubRevision = 0x0008,  // bits 0-3
    kFrameCount = 0x0018,

    // Streaming, reset and sync.
    kModeSelect = 0x0100,  // 1 streams
    kSoftReset = 0x0103,
    kSyncControl = 0x0108,
    kSyncSelect = 0x0109,
    kFrameSkip = 0x0110,
    kSifrRatio = 0x0111,
    kPixelFormat = 0x0112,  // 2 bytes: bits per pixel, twice (the mode streams)
    kStreamControl = 0x011B,
    kInputClock = 0x0124,  // 16 bits: MHz in 8.8
    kMetaEnable = 0x0128,
    kTempEnable = 0x0129,
    kTempValue = 0x012A,  // 16 bits
    kFlashSelect = 0x012F,

    // Per-frame controls.
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014B,
    kCoarseTime = 0x014D,   // 24 bits, lines
    kSyncDelay = 0x0151,    // 24 bits
    kFrameLength = 0x0155,  // 24 bits, lines (bits 0-22)
    kLineLength = 0x015A,   // 16 bits, units of two pixel clocks

    // Geometry.
    kStartX = 0x015C,
    kScanStart = 0x0160,     // 16 bits (the mode streams)
    kScanEnd = 0x0162,       // 16 bits (the mode streams)
    kReadoutStart = 0x0164,  // 16 + 16 bits: start row, end row
    kReadoutRemainder = 0x0176,
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,

    // The second readout (SIFR modes).
    kSecondFrameLength = 0x018D,  // 24 bits
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0193,
    kCoarseTime2 = 0x0195,  // 24 bits

    // Clocks and the flash strobe.
    kPllSelect = 0x0304,
    kFlashEnable = 0x0340,
    kFlashDelay = 0x0345,  // 24 bits, lines
    kFlashStart = 0x034C,  // 24 bits: the strobe's length on request
    kFlashWidth = 0x034D,  // 24 bits: the pulse's width, lines

    // Multi-device sync output.
    kSyncOutput = 0x03F8,

    // Black level: EV0 (the EVM copies at +2 and +8), the second set.
    kBlackTotal = 0x0400,    // signed 16 bits
    kBlackColours = 0x0404,  // four signed 16-bit words
    kBlackSecond = 0x04B5,   // sign byte and 16 bits; its four colours at +8

    // The serial link.
    kLinkReset = sensorlink::kReset,
    kLinkEnable = sensorlink::kEnable,            // also written and read back by the probe of a blank part
    kLinkLanes = sensorlink::kLanes,              // the lane count with bit 7 set
    kHsOutput = sensorlink::kHsOutput,            // 2 bytes: the output swing code, twice
    kAlpmEnable = sensorlink::kRateApply,         // 16 bits: the setting in both bytes
    kLinkFreq = sensorlink::kRate,                // 16 bits, units of 200 kHz
    kTrainingPhase = sensorlink::kTrainingPhase,  // 3 clock recovery, 2 channel equalisation, 0 done
    kAlpdMode = sensorlink::kAlpmEnable,
    kLinkReg1 = sensorlink::kLinkCtrl,
    kLinkReg2 = sensorlink::kLinkCtrlCopy,
    kLinkState = sensorlink::kLinkState,  // 0x4D up, 0x4C training, 0x44 manual DPCD access
    kLinkError = sensorlink::kLinkError,  // non-zero: the fast training failed

    // Test patterns.
    kTestPattern = 0x0600,  // 16 bits
    kTestColours = 0x0602,  // four 16-bit words

    // The OTP: 64-byte pages through a window.
    kOtpControl = 0x3200,  // 1 reads the selected page
    kOtpStatus = 0x3201,
    kOtpPage = 0x3202,
    kOtpData = 0x3204,  // 64 bytes
    kOtpEcc = 0x3300,

    // The maker's access sequence, and its tuning blocks of the register streams.
    kAccessKey = 0x30EB,  // written twice
    kAccessA = 0x300A,
    kAccessB = 0x300B,
    kVendorMode = 0x4000,    // the mode streams' blocks
    kVendorCommon = 0x6000,  // the common stream's block
};

inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

// The OTP's pages.
inline constexpr uint32_t kOtpPageBytes = 64;

}  // namespace family

using namespace family;

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentityValue = 0x0603;

// Quiet time of the split phase-detection readout.
enum : uint16_t {
    kQuietTime = 0x03B1,    // 7 bytes: start (24 bits), 0, end (24 bits)
    kQuietOffset = 0x03C5,  // 24 bits
};

// Temperature: raw x 105 / 2047 - 10 degrees Celsius.
inline constexpr int kTempScale = 105, kTempSpan = 2047, kTempOffset = 10;

// The OTP: 8192 bytes in 128 pages of 64.
inline constexpr uint32_t kOtpBytes = 8192;

}  // namespace imx603reg
