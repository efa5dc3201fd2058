// The serial-link block the sensors with a DisplayPort-style link share
// (0x05xx of the sensor's own map): lane and rate set-up, the training the
// part runs, the link power management, the training result and the AUX
// window onto the receiver's DPCD (dpcd_registers.h names those). One
// declaration for every driver; the simulated parts keep their own, and a
// test holds the two together.
#pragma once
#include <stdint.h>

namespace sensorlink {

// Start and lanes.
inline constexpr uint16_t kReset = 0x0500;   // 1 with kEnable starts the link, 0 stops it
inline constexpr uint16_t kEnable = 0x0510;  // reads back what was written once the part is loaded
inline constexpr uint16_t kLanes = 0x0511;   // the lane setting: bits 0-6 the lanes (0x82 on single-stream modes)
// The output swing code, (mV - 100) / 25; the parts that take one a lane
// have it again in the next three registers.
inline constexpr uint16_t kHsOutput = 0x0518;

// Rate and training.
inline constexpr uint16_t kTrainingPrepare = 0x051D;  // 0 before every training
inline constexpr uint16_t kTrainingArm = 0x0524;      // 1 arms the training the start list begins
inline constexpr uint16_t kRateApply = 0x0525;        // 1 applies a new link rate
inline constexpr uint16_t kRate = 0x0528;             // 16 bits, units of 200 kHz
inline constexpr uint16_t kTrainingStart = 0x052C;    // bit 0 full training; 0x20 fast, receiver paced
inline constexpr uint16_t kTrainingPhase = 0x052D;    // fast training: 3 clock recovery, 2 equalisation, 0 done

// The second stream's payload (two-stream modes).
inline constexpr uint16_t kStream2Enable = 0x0540, kStream2Payload = 0x0580, kStream2Slots = 0x0598;
inline constexpr uint16_t kStream2Tuning = 0x05AF;  // revision-1 parts only

// Link power management.
inline constexpr uint16_t kAlpmEnable = 0x0550;     // link-rate selection
inline constexpr uint16_t kLinkCtrl = 0x0551;       // control, low byte
inline constexpr uint16_t kLinkCtrlCopy = 0x0552;   // the same control byte, on parts that take it twice
inline constexpr uint16_t kAlpmTimer1 = 0x0554;     // 16 bits
inline constexpr uint16_t kAlpmTimer2 = 0x0556;     // 16 bits
inline constexpr uint16_t kAlpmWakeLines = 0x055C;  // lines
inline constexpr uint16_t kAlpmTimer3 = 0x0560;     // 16 bits
inline constexpr uint16_t kAlpmWakeTime = 0x0564;
// The timers' low bytes, for the lists that write them a byte at a time.
inline constexpr uint16_t kAlpmTimer1Low = kAlpmTimer1 + 1, kAlpmTimer3Low = kAlpmTimer3 + 1;
inline constexpr uint16_t kLinkCtrlHigh = 0x0567;  // control, high byte

// Training result: state, then error bytes.
inline constexpr uint16_t kLinkState = 0x05C4;  // 4 bytes
inline constexpr uint16_t kLinkError = 0x05C7;
inline constexpr uint8_t kLinkStateUp = 0x4D;      // 'M'
inline constexpr uint16_t kPolaritySwap = 0x05D4;  // the board's lane polarity mask

// The AUX window onto the receiver's DPCD.
inline constexpr uint16_t kAuxAddress = 0x05E0;  // 3 bytes: bits 16-19, 8-15, 0-7
inline constexpr uint16_t kAuxRequest = 0x05E3;  // a request code | (length - 1)
inline constexpr uint16_t kAuxStatus = 0x05E4;   // 3 bytes, byte 0 kAuxDone on success
inline constexpr uint16_t kAuxReady = 0x05E8;
inline constexpr uint16_t kAuxLess = 0x05EC;         // 1: the fast training runs without an AUX channel
inline constexpr uint16_t kAuxLessSetting = 0x05ED;  // the part's setting for it
inline constexpr uint16_t kAuxData = 0x05F0;         // up to kAuxDataBytes
inline constexpr uint32_t kAuxDataBytes = 15;
inline constexpr uint8_t kAuxRead = 0x80, kAuxWriteLoad = 0x40, kAuxWriteGo = 0xC0, kAuxDone = 1;

}  // namespace sensorlink

// The output-swing patch of the parts that tune their PHY through a
// protected window (0xC000-0xC243).
namespace sensorphy {

inline constexpr uint16_t kPatchOpen = 0xC000;   // 0 opens the window, 1 closes it
inline constexpr uint16_t kPatchStep = 0xC243;   // the patch's sequence steps
inline constexpr uint16_t kSwingTable = 0xC201;  // 6 bytes of the swing table, to 0xC206
inline constexpr uint16_t kSwing = 0xC207;       // the swing code: (mV - 200) / 25 in the high nibble

}  // namespace sensorphy
