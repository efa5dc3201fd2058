// The IMX405's registers as this driver programs them; the IMX505 shares
// the map (imx405map) with an address and identity of its own. Register
// numbers are 16 bits, sent high byte first; 16- and 24-bit values sit in
// consecutive registers, most significant byte first. The simulated
// sensor keeps a map of its own, so a number misread here shows as a
// sensor that does not do what the driver asked.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_link_registers.h"

namespace imx405map {

inline constexpr uint32_t kPixelClockHz = 1020000000u;
inline constexpr uint32_t kNvmImageBytes = 6144;

enum : uint16_t {
    // Identity and revision.
    kIdentity = 0x0000,  // 2 bytes: 0x04 0x05
    kChipVersion = 0x0002,
    kRevision = 0x0008,  // low nibble (an IMX405 below 2 is an ES1 part)
    kFrameCount = 0x0018,

    // Streaming, reset and sync.
    kModeSelect = 0x0100,  // 1 streams
    kSoftReset = 0x0103,
    kSyncControl = 0x0108,  // 16 bits
    kFrameSkip = 0x0110,
    kSifrSkip = 0x0111,    // skip ratio of the second readout
    kInputClock = 0x0124,  // 16 bits: MHz in 8.8
    kTempEnable = 0x0129,
    kTempValue = 0x012A,  // 16 bits

    // Per-frame controls.
    kAnalogGain = 0x0149,
    kDigitalGain = 0x014B,       // units of 1/32
    kCoarseTime = 0x014D,        // 24 bits, lines
    kIntegration = 0x014E,       // the low 16 bits of kCoarseTime, as the mode lists write them
    kFrameLengthLines = 0x0155,  // 24 bits, lines
    kFrameLength = 0x0156,       // its low 16 bits, as the mode lists write them
    kLineLength = 0x015A,        // 16 bits, pixel clocks

    // Geometry.
    kStartColumn = 0x015C,     // 16 bits
    kRowStart = 0x0160,        // 16 bits: first readout window, first line
    kRowEnd = 0x0162,          // 16 bits: its last line
    kSecondWindow = 0x0164,    // 16 + 16 bits: second readout window, first and last line
    kDigitalCropRow = 0x0176,  // line offset of the window inside its block of 16
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,

    // The second readout (SIFR modes).
    kSifrEnable = 0x018A,
    kSifrOffset = 0x018D,  // 24 bits, lines
    kAnalogGain2 = 0x0191,
    kDigitalGain2 = 0x0193,
    kCoarseTime2 = 0x0195,  // 24 bits, lines

    // Thumbnail outputs 1 and 2.
    kThumb1Enable = 0x01D0,
    kThumb1Decimation = 0x01D1,  // 16 bits: horizontal byte, vertical byte
    kThumb2Enable = 0x01DC,
    kThumb2Decimation = 0x01DD,

    // Clocks.
    kPllPreDivider = 0x0304,
    kLineInputClocks = 0x0347,  // line length in input-clock cycles
    kReadoutEnd = 0x03C1,       // 24 bits: line position of the end of the readout

    // The serial link.
    kLinkReset = sensorlink::kReset,
    kLinkEnable = sensorlink::kEnable,
    kLinkLanes = sensorlink::kLanes,          // 0x81 + the mode's lane count
    kHsOutput = sensorlink::kHsOutput,        // (mV - 100) / 25
    kLinkRateApply = sensorlink::kRateApply,  // 1 applies a new link rate
    kLinkFreq = sensorlink::kRate,            // 16 bits, units of 200 kHz
    kTrainingStart = sensorlink::kTrainingStart,
    kAlpmEnable = sensorlink::kAlpmEnable,  // link-rate selection
    kLinkCtrl = sensorlink::kLinkCtrl,      // 2 bytes: the same value into both (the IMX505's lists)
    kLinkState = sensorlink::kLinkState,    // 4 bytes: 0x4D up, then two zero error bytes
    kPolaritySwap = sensorlink::kPolaritySwap,
    kAuxAddress = sensorlink::kAuxAddress,  // 3 bytes: bits 16-19, 8-15, 0-7
    kAuxRequest = sensorlink::kAuxRequest,  // 0x80 | (length - 1)
    kAuxStatus = sensorlink::kAuxStatus,    // 3 bytes, byte 0 = 1 success
    kAuxReady = sensorlink::kAuxReady,
    kAuxData = sensorlink::kAuxData,  // up to 15 bytes
    kLinkPower = 0xD640,              // 1 powers the link down

    // The module NVM: 64-byte pages through a window.
    kNvmRead = 0x3200,  // 1 loads the selected page into the window
    kNvmStatus = 0x3201,
    kNvmPage = 0x3202,
    kNvmWindow = 0x3204,  // 64 bytes
    kNvmEcc = 0x3300,     // 0x21 ECC on, 0x29 off

    kMiscReset = 0x5204,
};

// The maker's access sequence that opens the protected registers.
inline constexpr uint16_t kAccessRegs[4] = {0x30EB, 0x30EB, 0x300A, 0x300B};
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

}  // namespace imx405map

namespace imx405reg {

using namespace imx405map;

inline constexpr uint8_t kAddress = 0x10;  // 7-bit, both control and configuration
inline constexpr uint16_t kIdentityValue = 0x0405;

}  // namespace imx405reg
