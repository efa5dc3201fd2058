// The IMX603's register map as the chip model reads it (the driver keeps
// its own, camera/hardware/sensors/imx603/imx603_regs.h, so that a register number
// one side misreads shows). 16-bit register numbers, high byte first on
// the bus; 16- and 24-bit quantities in consecutive registers, high byte
// first.
#pragma once
#include <stdint.h>

namespace imx603 {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentityValue = 0x0603;
inline constexpr uint32_t kPixelClockHz = 1020000000u;

enum : uint16_t {
    kIdentity = 0x0000,     // 2 bytes: 0x06 0x03
    kRevision = 0x0002,     // bits 6-7: 0 for TN, else TY
    kSubRevision = 0x0008,  // bits 0-3
    kFrameCount = 0x0018,
    kModeSelect = 0x0100,  // 1 streams
    kSoftReset = 0x0103,
    kSyncControl = 0x0108,
    kSyncSelect = 0x0109,
    kFrameSkip = 0x0110,
    kSifrRatio = 0x0111,
    kPixelFormat = 0x0112,  // 2 bytes: bits per pixel, twice
    kStreamControl = 0x011B,
    kInputClock = 0x0124,  // word: MHz in 8.8
    kMetaEnable = 0x0128,
    kTempEnable = 0x0129,
    kTempValue = 0x012A,  // 2 bytes
    kFlashSelect = 0x012F,
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014B,
    kCoarseTime = 0x014D,   // 3 bytes
    kSyncDelay = 0x0151,    // 3 bytes
    kFrameLength = 0x0155,  // 3 bytes (bits 0-22)
    kLineLength = 0x015A,   // 2 bytes, in units of two pixel clocks
    kStartX = 0x015C,
    kScanStart = 0x0160,     // 2 bytes
    kScanEnd = 0x0162,       // 2 bytes
    kReadoutStart = 0x0164,  // 2 bytes, then the end row
    kReadoutEnd = 0x0166,
    kReadoutRemainder = 0x0176,
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,
    kSecondFrameLength = 0x018D,  // 3 bytes
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0193,
    kCoarseTime2 = 0x0195,  // 3 bytes
    kPllSelect = 0x0304,
    kFlashDelay = 0x0345,  // 3 bytes
    kFlashStart = 0x034C,  // 3 bytes
    kFlashWidth = 0x034D,  // 3 bytes
    kFlashEnable = 0x0340,
    kQuietTime = 0x03B1,    // 7 bytes
    kQuietOffset = 0x03C5,  // 3 bytes
    kSyncOutput = 0x03F8,
    kLinkReset = 0x0500,
    kLinkEcho = 0x0510,  // written and read back by the probe of a blank part
    kLinkStatus = 0x0511,
    kAlpmEnable = 0x0525,     // 2 bytes
    kLinkFreq = 0x0528,       // 2 bytes, units of 200 kHz
    kTrainingStart = 0x052C,  // 0x21: the part trains the link itself at the next start list
    kLinkMode = 0x052D,
    kAlpdMode = 0x0550,
    kLinkReg1 = 0x0551,
    kLinkReg2 = 0x0552,
    kLinkState = 0x05C4,    // 0x4D up, 0x4C training, 0x44 manual DPCD access
    kLinkError = 0x05C7,    // non-zero: the fast training failed
    kHsOutput = 0x0518,     // 2 bytes: the HS output code
    kTestPattern = 0x0600,  // 2 bytes
    kTestColours = 0x0602,  // four words
    kOtpEcc = 0x3300,       // ECC control
    kOtpPage = 0x3202,
    kOtpControl = 0x3200,  // 1 reads the selected page
    kOtpStatus = 0x3201,
    kOtpData = 0x3204,       // 64 bytes of the selected page
    kBlackTotal = 0x0400,    // signed word; the EVM total at 0x0402
    kBlackColours = 0x0404,  // four signed words; the EVM colours at 0x040C
    kBlackSecond = 0x04B5,   // sign byte and word; its colours at 0x04BD
    kAccessKey = 0x30EB,     // written twice by the reset
    kAccessA = 0x300A,
    kAccessB = 0x300B,
    kVendorCommon = 0x6000,  // the common streams' tuning block
    kVendorMode = 0x4000,    // the mode streams' tuning blocks
};

// The four writes that open the part's protected registers after a reset.
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

// Temperature: raw x 105 / 2047 - 10 degrees Celsius.
inline constexpr int kTempScale = 105, kTempSpan = 2047, kTempOffset = 10;

// The OTP: 8192 bytes in 128 pages of 64.
inline constexpr uint32_t kOtpBytes = 8192, kOtpPageBytes = 64;
inline constexpr uint8_t kOtpRead = 0x01, kOtpReady = 0x01;

}  // namespace imx603
