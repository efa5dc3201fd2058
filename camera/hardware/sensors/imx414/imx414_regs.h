// The IMX414's registers as this driver programs them. Register numbers
// are 16 bits, sent high byte first; 16- and 24-bit values sit in
// consecutive registers, most significant byte first. The simulated
// sensor keeps a map of its own, so a number misread here shows as a
// sensor that does not do what the driver asked.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_link_registers.h"

namespace imx414reg {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentityValue = 0x0414;
inline constexpr uint32_t kPixelClockHz = 820800000u;
inline constexpr uint32_t kNvmImageBytes = 5120;  // the module's part; the part's 16-byte id follows
inline constexpr uint32_t kUniqueIdBytes = 16;

enum : uint16_t {
    kFrameCount = 0x0018,

    // Streaming and sync.
    kModeSelect = 0x0100,  // 1 streams
    kNvmEnable = 0x0101,
    kSyncControl = 0x0108,
    kInputClock = 0x0124,   // 16 bits: MHz in 8.8
    kStreamFlags = 0x012C,  // 16 bits, 0x0101 at a stream start
    kTempValue = 0x012E,    // 16 bits
    kContextSelect = 0x0140,

    // Per-frame controls, first exposure.
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014A,       // 16 bits, at most 0x0FFF
    kCoarseTime = 0x014D,        // 24 bits, lines
    kFrameLengthLines = 0x0155,  // 24 bits, lines
    kLineLength = 0x015A,        // 16 bits, pixel clocks

    // Geometry.
    kStartColumn = 0x015C,  // 16 bits
    kStartRow = 0x0164,     // 16 bits
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,

    // The second exposure (SIFR modes).
    kSifrSkip = 0x018A,      // 4 while a skip ratio is set, else 0
    kSifrSubFrame = 0x018D,  // 24 bits
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0192,  // 16 bits
    kCoarseTime2 = 0x0195,   // 24 bits

    // Clocks; the two link registers cleared when a context changes the link rate.
    kPllPreDivider = 0x0304,
    kLinkClear1 = 0x0305,
    kLinkClear2 = 0x030C,  // 16 bits

    // The serial link.
    kLinkReset = sensorlink::kReset,
    kLinkEnable = sensorlink::kEnable,
    kLaneControl = sensorlink::kLanes,
    kHsOutput = sensorlink::kHsOutput,  // (mV - 100) / 25, and the same at kHsOutput2
    kHsOutput2 = 0x0519,
    kLinkApply = sensorlink::kRateApply,    // 16 bits: 0x0101 applies a new link rate
    kLinkFreq = sensorlink::kRate,          // 16 bits, units of 200 kHz
    kAlpmEnable = sensorlink::kAlpmEnable,  // link power management
    kLinkStatus = sensorlink::kLinkState,   // 4 bytes
    kAuxAddress = sensorlink::kAuxAddress,  // 3 bytes: bits 16-19, 8-15, 0-7
    kAuxRequest = sensorlink::kAuxRequest,  // 0x80 | (length - 1)
    kAuxStatus = sensorlink::kAuxStatus,    // 3 bytes, byte 0 = 1 success
    kAuxReady = sensorlink::kAuxReady,
    kAuxData = sensorlink::kAuxData,  // up to 15 bytes
    kOperationMode = 0x1304,          // 4 bytes

    // Test patterns: the mode, the four solid colours, the window.
    kTestPattern = 0x0600,
    kTestRed = 0x0602,
    kTestGreenR = 0x0604,
    kTestBlue = 0x0606,
    kTestGreenB = 0x0608,
    kTestWindow = 0x0620,  // 16 bits each: x, y, width, height
    kChargePump1 = 0x060D,
    kChargePump2 = 0x0611,

    // The module NVM: 64-byte pages through a window.
    kNvmControl = 0xE000,  // 1 reads the selected page
    kNvmStatus = 0xE001,   // bit 0: the page is ready
    kNvmPage = 0xE002,
    kNvmData = 0xE004,
    kNvmEcc = 0xE100,

    kIdentity = 0xFFC7,  // 8 bytes: 0x04 0x14 ..., byte 7 the sample

    // The second engineering sample's fuse and reference bytes, its unique
    // id and its two extra test patterns.
    kFuseType = 0x1303,
    kEs2UniqueId = 0x1013,  // 16 bytes, once the clock list ran
    kFrev0 = 0xFFC9,
    kFrev1 = 0xFFCE,
    kEs2Pattern = 0x099C,  // 1 PRBS7, 2 D10.2
};

// The maker's access sequence that opens the protected registers.
inline constexpr uint16_t kAccessRegs[4] = {0x30EB, 0x30EB, 0x300A, 0x300B};
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

}  // namespace imx414reg
