// Physical addresses of the neural engine's blocks and the task manager's
// registers (byte offsets from the engine register base).
#pragma once
#include <stdint.h>

inline constexpr uint64_t kVektEngineBase = 0x26BC00000ull;   // engine register block
inline constexpr uint64_t kVektControlBase = 0x26B840000ull;  // control block: chip id at 0
inline constexpr uint64_t kVektChipIdReg = kVektControlBase + 0x0;
inline constexpr uint64_t kVektCoreResetReg = kVektControlBase + 0x4;
inline constexpr uint64_t kVektModeSwitchReg = 0x26B874008ull;  // written 3 at task-manager reset
inline constexpr uint64_t kVektTimeCodeLow = 0x26B170000ull;
inline constexpr uint64_t kVektTimeCodeHigh = 0x26B170004ull;
inline constexpr uint64_t kVektTimerFrequency = 0x26B160020ull;
// Engine power registers.
inline constexpr uint64_t kVektDpeReg = 0x26B8F0000ull;
inline constexpr uint64_t kVektPptReg = 0x26B8F0004ull;
inline constexpr uint64_t kVektLeeControlReg = 0x26B8F4000ull;
inline constexpr uint64_t kVektPowerWordA = 0x26B8EC42Cull;
inline constexpr uint64_t kVektPowerWordB = 0x26B8EC5DCull;
// The PMU's per-domain registers (u32 at + 8 * domain).
inline constexpr uint64_t kVektPmuBase = 0x23B70C008ull;

namespace vekt_tm {
inline constexpr uint32_t kQueues = 8;
inline constexpr uint32_t kSlots = 2;
inline constexpr uint32_t kBars = 32;
inline constexpr uint32_t kFlushPriority = 15;
inline constexpr uint32_t kPriorityMask = 0x3F;
inline constexpr uint32_t kQueuePriority[kQueues] = {1, 2, 3, 4, 5, 6, 30, 31};

inline constexpr uint32_t kCommitAddr = 0x24000;
inline constexpr uint32_t kCommitSize = 0x24004;  // bits 16-24 first-TD words - 1, bits 0-15 TD count
inline constexpr uint32_t kCommit = 0x24008;      // bits 0-5 priority, bits 8-10 queue; written last
inline constexpr uint32_t kTqEnable = 0x2400C;    // bit 13
inline constexpr uint32_t kTqEnBit = 1u << 13;
inline constexpr uint32_t kEventCount = 0x24014;  // bits 0-6
inline constexpr uint32_t kEventFifo = 0x24018;   // each read pops one event word
inline constexpr uint32_t kEventFifo2 = 0x2401C;
inline constexpr uint32_t kDebugCount = 0x24028;  // bits 0-11
inline constexpr uint32_t kDebugEvent = 0x2402C;  // reading pops the record
inline constexpr uint32_t kDebugQueue = 0x24030;
inline constexpr uint32_t kDebugTimeLow = 0x24034;
inline constexpr uint32_t kDebugTimeHigh = 0x24038;
inline constexpr uint32_t kLastCommitted = 0x24044;  // bits 16-23 nid, bits 0-15 TaskID
inline constexpr uint32_t kIdle = 0x24054;           // bit 0
inline constexpr uint32_t kResetWord = 0x24068;
inline constexpr uint32_t kResetWordValue = 0x4000000;
inline constexpr uint32_t kIntStatus = 0x2406C;  // bit 1 event FIFO, bit 2 debug queue
inline constexpr uint32_t kIntEnable = 0x24070;  // bit 1 event, bit 2 debug, bit 4 queue stopped
inline constexpr uint32_t kIntEvent = 1u << 1;
inline constexpr uint32_t kIntDebug = 1u << 2;
inline constexpr uint32_t kIntStop = 1u << 4;
inline constexpr uint32_t kAbort = 0x240F4;  // bits 0-2 queue, bit 4 start / busy
inline constexpr uint32_t kAbortBusy = 1u << 4;

inline constexpr uint32_t kQueueBlock = 0x25000;
inline constexpr uint32_t kQueueStride = 0x148;
inline constexpr uint32_t queueReg(uint32_t queue, uint32_t offset) {
    return kQueueBlock + kQueueStride * queue + offset;
}
inline constexpr uint32_t kQPrepare = 0x000;   // written 1 before each push
inline constexpr uint32_t kQPending = 0x00C;   // bits 0-15
inline constexpr uint32_t kQPriority = 0x010;  // bits 0-5
inline constexpr uint32_t kQStop = 0x018;      // bit 31 armed, bit 30 stopped, bits 0-15 TaskID
inline constexpr uint32_t kQStopArmed = 1u << 31;
inline constexpr uint32_t kQStopped = 1u << 30;
inline constexpr uint32_t kQStopNid = 0x01C;  // bits 0-7
inline constexpr uint32_t kQSlot0Bars = 0x020;
inline constexpr uint32_t kQSlot0Nid = 0x0A0;  // bit 0 valid, bits 8-15 nid
inline constexpr uint32_t kQPairA = 0x0A4;     // size word, address: written by a slot-1 push
inline constexpr uint32_t kQSlot1Bars = 0x0AC;
inline constexpr uint32_t kQSlot1Nid = 0x12C;
inline constexpr uint32_t kQPairB = 0x130;  // size word, address: written by a slot-0 push
inline constexpr uint32_t slotNidReg(uint32_t slot) { return slot ? kQSlot1Nid : kQSlot0Nid; }
inline constexpr uint32_t slotBarsReg(uint32_t slot) { return slot ? kQSlot1Bars : kQSlot0Bars; }
inline constexpr uint32_t kNidValid = 1u;
inline constexpr uint32_t nidWord(uint32_t nid) { return kNidValid | ((nid & 0xFF) << 8); }
inline constexpr uint32_t firstTdSizeWord(uint32_t bytes) { return ((bytes / 4 - 1) & 0x1FF) << 16; }

// Window of the task manager's registers in the engine block.
inline constexpr uint32_t kWindowStart = 0x24000;
inline constexpr uint32_t kWindowEnd = 0x26000;

// Event word: bits 0-15 TaskID, 16-23 network id, 24-31 type.
inline constexpr uint32_t kEventCommit = 1, kEventStart = 3, kEventFinish = 5, kEventTaskSwitch = 6;
inline constexpr uint32_t eventWord(uint32_t type, uint32_t nid, uint32_t taskId) {
    return (type << 24) | ((nid & 0xFF) << 16) | (taskId & 0xFFFF);
}
inline constexpr uint32_t kEventFifoDepth = 64;
inline constexpr uint32_t kDebugQueueDepth = 4095;

// Framework interrupt lines of the task manager.
inline constexpr uint32_t kLineEvent = 4, kLineDebug = 6, kLineStop = 8;
}  // namespace vekt_tm

// What the debug dump after a run-to-TD stop reads of the engine block
// (byte offsets from kVektEngineBase): the register window, the kernel
// memory seen 64 KiB at a time through its bank select, and the L2.
namespace vekt_dump {
inline constexpr uint32_t kRegsFrom = 0x4000;
inline constexpr uint32_t kRegsEnd = 0x26080;  // the image is this long, its first kRegsFrom bytes not read
inline constexpr uint32_t kKmemBankSelect = 0x30000;
inline constexpr uint32_t kKmemWindow = 0x34000;
inline constexpr uint32_t kKmemWindowBytes = 0x10000;
inline constexpr uint32_t kKmemBanks = 16;
inline constexpr uint32_t kL2 = 0x100000;
inline constexpr uint32_t kL2Bytes = 0x200000;
}  // namespace vekt_dump
