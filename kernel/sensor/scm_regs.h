// Register map of the sensor-controller block, named once for the driver.
#pragma once
#include <stdint.h>

namespace scm {

// Global registers.
constexpr uint64_t kControl = 0x000;
constexpr uint64_t kInterruptControl = 0x008;
constexpr uint64_t kConfig = 0x00C;
constexpr uint64_t kCounter = 0x010;
constexpr uint64_t kChannelStatus = 0x020;
constexpr uint64_t kErrorChannel = 0x030;
constexpr uint32_t kGlobalDumpBytes = kErrorChannel + 4;

constexpr uint32_t kEnable = 1u << 0;
constexpr uint32_t kEnabledStatus = 1u << 4;
constexpr uint32_t kPowerRequest = 1u << 8;
constexpr uint32_t kGateA = 1u << 24;
constexpr uint32_t kGateB = 1u << 28;
constexpr uint32_t kModeBit = 1u << 29;

constexpr uint32_t kInterruptGate = 1u << 0;
constexpr unsigned kAckShift = 16;

constexpr uint32_t kErrorValid = 1u << 31;
constexpr uint32_t kErrorChannelMask = 0xF;

// Channel status: two bits per channel.
constexpr uint32_t threshold_bit(uint32_t channel) { return 1u << (2 * channel); }
constexpr uint32_t error_bit(uint32_t channel) { return 2u << (2 * channel); }

// Channel registers.
constexpr uint64_t kChannelBase = 0x100;
constexpr uint64_t kChannelStride = 128;
constexpr uint64_t channel_offset(uint32_t channel, uint64_t reg) {
    return kChannelBase + kChannelStride * channel + reg;
}

constexpr uint64_t kChControl = 0x00;
constexpr uint64_t kChElement = 0x08;
constexpr uint64_t kChOption = 0x0C;
constexpr uint64_t kChBit29 = 0x10;
constexpr uint64_t kChMode = 0x14;
constexpr uint64_t kChThreshold = 0x20;
constexpr uint64_t kChRingLow = 0x2C;
constexpr uint64_t kChRingHigh = 0x30;
constexpr uint64_t kChRingSize = 0x34;
constexpr uint64_t kChEndLow = 0x38;
constexpr uint64_t kChEndHigh = 0x3C;
constexpr uint64_t kChSecondLow = 0x40;
constexpr uint64_t kChSecondHigh = 0x44;
constexpr uint64_t kChPointerUpdate = 0x48;
constexpr uint64_t kChWriteLow = 0x4C;
constexpr uint64_t kChWriteHigh = 0x50;
constexpr uint64_t kChReadLow = 0x54;
constexpr uint64_t kChReadHigh = 0x58;
constexpr uint64_t kChHardwareSize = 0x5C;
constexpr uint32_t kChannelDumpBytes = kChHardwareSize + 4;

// Channel control bits.
constexpr uint32_t kRun = 1u << 0;
constexpr uint32_t kStopped = 1u << 1;
constexpr uint32_t kDirection = 1u << 2;
constexpr uint32_t kBusy = 1u << 4;
constexpr uint32_t kDataInterrupt = 1u << 6;
constexpr uint32_t kThresholdInterrupt = 1u << 8;
constexpr uint32_t kWrap = 1u << 10;
constexpr uint32_t kFull = 1u << 11;
constexpr unsigned kBurstShift = 16;
constexpr uint32_t kBurstMask = 0xFFu << kBurstShift;
constexpr uint32_t kRunBits = kRun | kBusy | kWrap;

constexpr uint32_t kDirectionOption = 1u << 3;  // +0x0C
constexpr uint32_t kBit29 = 1u << 29;           // +0x10
constexpr uint32_t kModeEnable = 1u << 31;      // +0x14
constexpr uint32_t kModeSecond = 1u << 30;
constexpr uint32_t kModeValueMask = 0x1FF;
constexpr uint32_t kThresholdEnable = 1u << 31;  // +0x20
constexpr uint32_t kThresholdValueMask = 0x3FFFFFFF;
constexpr uint32_t kSizeOption = 1u << 20;  // +0x34
constexpr uint32_t kSizeMask = kSizeOption - 1;
constexpr uint64_t kEndIsLimit = 1ull << 63;   // +0x38..+0x3C
constexpr uint32_t kUpdatePending = 1u << 20;  // +0x48

// The sequencer: global completion and fault bits (one per channel, write 1
// to clear), its clock, and per channel the entries not yet acknowledged.
constexpr uint64_t kSeqDone = 0x040;
constexpr uint64_t kSeqFault = 0x044;
constexpr uint64_t kSeqClock = 0x048;
constexpr uint64_t seq_available(uint32_t channel) { return 0x080 + 4ull * channel; }
// Sequencer channel registers.
constexpr uint64_t kChSeqCommandsLow = 0x60;
constexpr uint64_t kChSeqCommandsHigh = 0x64;
constexpr uint64_t kChSeqCommandWords = 0x68;
constexpr uint64_t kChSeqResultsLow = 0x6C;
constexpr uint64_t kChSeqResultsHigh = 0x70;
constexpr uint64_t kChSeqResultShape = 0x74;  // words per entry | entries << 16
constexpr uint64_t kChSeqControl = 0x78;
constexpr uint64_t kChSeqPeriod = 0x7C;  // period - 1, in sequencer ticks
constexpr uint32_t kSeqEnable = 1u << 0;
constexpr uint32_t kSeqTimer = 1u << 1;
constexpr uint32_t kSeqTrigger = 1u << 2;
constexpr uint32_t kSeqCompletionInterrupt = 1u << 3;
constexpr unsigned kSeqPinShift = 8;
constexpr unsigned kSeqRunsShift = 16;
constexpr uint32_t kSeqPinMask = 0xFFu << kSeqPinShift;
constexpr uint32_t kSeqRunsMask = 0xFFu << kSeqRunsShift;
constexpr uint32_t kSeqMaxShapeValue = 0xFFFF;

}  // namespace scm
