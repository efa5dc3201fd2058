// The DisplayPort receiver registers (DPCD) the camera's serial links use:
// the link controllers present a sink's registers, and the sensors reach
// their own receiver's through the AUX bridge. The names are the ones the
// display's link code gives the same registers; the display image is a
// separate program, so the camera keeps its own copy of them here.
#pragma once
#include <stdint.h>

namespace dpcd {

// Link configuration.
inline constexpr uint32_t kLinkBwSet = 0x100;           // the link rate, in 270 MHz units
inline constexpr uint32_t kLaneCountSet = 0x101;        // bit 7 enhanced framing
inline constexpr uint32_t kTrainingPatternSet = 0x102;  // bit 5 scrambling off
inline constexpr uint32_t kTrainingLaneSet = 0x103;     // one byte per lane, 0x103-0x106
inline constexpr uint32_t kEdpConfigurationSet = 0x10a;
inline constexpr uint32_t kLinkQualLaneSet = 0x10b;  // one byte per lane, 0x10B-0x10E
inline constexpr uint32_t kMstmCtrl = 0x111;
inline constexpr uint32_t kReceiverAlpmConfig = 0x116;
inline constexpr uint32_t kPayloadAllocateSet = 0x1c0;  // three bytes: stream, first slot, slot count

// Link status.
inline constexpr uint32_t kLaneStatus = 0x202;    // lanes 0 and 1, a nibble each
inline constexpr uint32_t kLane23Status = 0x203;  // lanes 2 and 3
inline constexpr uint32_t kLaneAlignStatusUpdated = 0x204;
inline constexpr uint32_t kTestSink = 0x270;
inline constexpr uint32_t kPayloadTableUpdateStatus = 0x2c0;
inline constexpr uint32_t kVcPayloadIdSlot1 = 0x2c1;  // slots 1-63, a byte each

// Bits of the configuration registers.
inline constexpr uint8_t kEnhancedFrameEn = 0x80;    // in kLaneCountSet
inline constexpr uint8_t kScramblingDisable = 0x20;  // in kTrainingPatternSet

// A lane's status nibble: clock recovery, channel equalisation, symbol lock.
inline constexpr uint8_t kLaneCrDone = 0x1, kLaneChannelEqDone = 0x2, kLaneSymbolLocked = 0x4;
inline constexpr uint8_t kLaneTrained = kLaneCrDone | kLaneChannelEqDone | kLaneSymbolLocked;
inline constexpr uint8_t kInterlaneAlignDone = 0x1;
// A status register's two lanes: the first in the low nibble.
constexpr uint8_t BothLanes(uint8_t nibble) { return static_cast<uint8_t>(nibble | nibble << 4); }

constexpr uint32_t VcPayloadIdSlot(uint32_t slot) { return kVcPayloadIdSlot1 + slot - 1; }

}  // namespace dpcd
