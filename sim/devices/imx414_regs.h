// The IMX414's register map as the chip model reads it (the driver keeps
// its own, camera/hardware/sensors/imx414/imx414_regs.h). 16-bit register numbers, high byte first on the bus; 16- and 24-bit
// quantities in consecutive registers, high byte first.
#pragma once
#include <stdint.h>

namespace imx414 {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentityValue = 0x0414;
inline constexpr uint32_t kPixelClockHz = 820800000u;
inline constexpr uint32_t kNvmImageBytes = 5120;
inline constexpr uint32_t kUniqueIdBytes = 16;

enum : uint16_t {
    kFrameCount = 0x0018,
    kModeSelect = 0x0100,  // 1 streams
    kNvmEnable = 0x0101,
    kSyncControl = 0x0108,
    kInputClock = 0x0124,   // word: MHz in 8.8
    kStreamFlags = 0x012C,  // word
    kTempValue = 0x012E,    // 2 bytes
    kContextSelect = 0x0140,
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014A,       // 2 bytes
    kCoarseTime = 0x014D,        // 3 bytes, lines
    kFrameLengthLines = 0x0155,  // 3 bytes, lines (the lists write its low two)
    kLineLength = 0x015A,        // 2 bytes, pixel clocks
    kStartColumn = 0x015C,       // 2 bytes
    kStartRow = 0x0164,          // 2 bytes
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,
    kSifrSkip = 0x018A,
    kSifrSubFrame = 0x018D,  // 3 bytes
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0192,  // 2 bytes
    kCoarseTime2 = 0x0195,   // 3 bytes
    kPllPreDivider = 0x0304,
    kLinkClear1 = 0x0305,
    kLinkClear2 = 0x030C,  // 2 bytes
    kLinkReset = 0x0500,
    kLinkEcho = 0x0510,
    kLaneControl = 0x0511,
    kHsOutput = 0x0518,  // (mV - 100) / 25, and 0x0519
    kHsOutput2 = 0x0519,
    kLinkApply = 0x0525,  // word 0x0101
    kLinkFreq = 0x0528,   // 2 bytes, units of 200 kHz
    kTrainingStart = 0x052C,
    kAlpmEnable = 0x0550,
    kLinkStatus = 0x05C4,  // 4 bytes
    kAuxAddress = 0x05E0,  // 3 bytes: bits 16-19, 8-15, 0-7
    kAuxRequest = 0x05E3,  // 0x80 | (length - 1)
    kAuxStatus = 0x05E4,   // 3 bytes, byte 0 = 1 success
    kAuxReady = 0x05E8,
    kAuxData = 0x05F0,  // up to 15 bytes
    kTestPattern = 0x0600,
    kTestRed = 0x0602,
    kTestGreenR = 0x0604,
    kTestBlue = 0x0606,
    kTestGreenB = 0x0608,
    kTestWindow = 0x0620,  // x, y, width, height: four words
    kChargePump1 = 0x060D,
    kChargePump2 = 0x0611,
    kOperationMode = 0x1304,  // 4 bytes
    kNvmControl = 0xE000,
    kNvmStatus = 0xE001,  // bit 0: the page is ready
    kNvmPage = 0xE002,
    kNvmData = 0xE004,
    kIdentity = 0xFFC7,  // 8 bytes: 04 14 ... byte 7 the sample
    // The second engineering sample's fuse type, reference bytes and id.
    kEs2FuseType = 0x1303,
    kEs2Frev0 = 0xFFC9,
    kEs2Frev1 = 0xFFCE,
    kEs2UniqueId = 0x1013,  // 16 bytes
};

// The writes that open the part's protected registers.
inline constexpr uint16_t kAccessRegs[4] = {0x30EB, 0x30EB, 0x300A, 0x300B};
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

}  // namespace imx414
