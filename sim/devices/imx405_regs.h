// The IMX405's register map as the chip model reads it (the driver keeps
// its own, camera/hardware/sensors/imx405/imx405_regs.h). 16-bit register numbers, high byte first on the bus; 16- and 24-bit
// quantities in consecutive registers, high byte first.
#pragma once
#include <stdint.h>

namespace imx405 {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentityValue = 0x0405;
// The part's pedestal, at its ten bits.
inline constexpr uint16_t kPedestal = 16;
inline constexpr uint32_t kPixelClockHz = 1020000000u;
inline constexpr uint32_t kNvmImageBytes = 6144;

enum : uint16_t {
    kIdentity = 0x0000,  // 2 bytes: 0x04 0x05
    kChipVersion = 0x0002,
    kRevision = 0x0008,  // bits 0-3: below 2 an ES1 part
    kFrameCount = 0x0018,
    kBlackLevel = 0x0400,  // 2 bytes, then the colours' four at 0x0404 (ES1: 0x0418, 0x041C)
    kBlackLevelEs1 = 0x0418,
    kModeSelect = 0x0100,  // 1 streams
    kSoftReset = 0x0103,
    kSifrSkip = 0x0111,     // the skip ratio of the second readout
    kSyncControl = 0x0108,  // 2 bytes
    kFrameSkip = 0x0110,
    kInputClock = 0x0124,  // word: MHz in 8.8
    kTempEnable = 0x0129,
    kTempValue = 0x012A,  // 2 bytes
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014B,
    kCoarseTime = 0x014D,        // 3 bytes, lines
    kIntegration = 0x014E,       // 2 bytes
    kFrameLengthLines = 0x0155,  // 3 bytes, lines (the lists write its low two)
    kFrameLength = 0x0156,
    kLineLength = 0x015A,    // 2 bytes, pixel clocks
    kStartColumn = 0x015C,   // 2 bytes
    kRowStart = 0x0160,      // 2 bytes
    kRowEnd = 0x0162,        // 2 bytes
    kSecondWindow = 0x0164,  // 2 bytes: its first row
    kDigitalCropRow = 0x0176,
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,
    kSifrEnable = 0x018A,
    kSifrOffset = 0x018D,  // 3 bytes
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0193,
    kCoarseTime2 = 0x0195,  // 3 bytes, lines of the second readout
    kThumbH = 0x01D0,       // thumbnail output 1 on
    kThumbV = 0x01DC,       // thumbnail output 2 on
    kPllPreDivider = 0x0304,
    kLineInputClocks = 0x0347,
    kReadoutEnd = 0x03C1,  // 3 bytes: the end-of-readout line position
    kLinkReset = 0x0500,
    kLinkEcho = 0x0510,
    kHsOutput = 0x0518,    // (mV - 100) / 25
    kAlpmSelect = 0x0525,  // 1 applies the link rate
    kLinkFreq = 0x0528,    // 2 bytes, units of 200 kHz
    kAlpmEnable = 0x0550,
    kLinkLanes = 0x0511,      // the lane setting: 0x81 + the mode's lane count
    kTrainingStart = 0x052C,  // 0x21: the next start list trains the link
    kLinkState = 0x05C4,      // 4 bytes: 0x4D up, then two zero error bytes
    kPolaritySwap = 0x05D4,
    kAuxAddress = 0x05E0,  // 3 bytes: bits 16-19, 8-15, 0-7
    kAuxRequest = 0x05E3,  // 0x80 | (length - 1)
    kAuxStatus = 0x05E4,   // 3 bytes, byte 0 = 1 success
    kAuxReady = 0x05E8,
    kAuxData = 0x05F0,  // up to 15 bytes
    kNvmRead = 0x3200,  // 1: the page into the window
    kNvmStatus = 0x3201,
    kNvmPage = 0x3202,
    kNvmWindow = 0x3204,  // 64 bytes
    kNvmEcc = 0x3300,     // 0x21 ECC on, 0x29 off
    kMiscReset = 0x5204,
    kLinkPower = 0xD640,  // 1 powers the link down
};

// The four writes that open the part's protected registers.
inline constexpr uint16_t kAccessRegs[4] = {0x30EB, 0x30EB, 0x300A, 0x300B};
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

}  // namespace imx405
