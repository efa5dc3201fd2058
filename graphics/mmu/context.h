// The context address window, the host's cache-maintenance ring and the
// parameter buffers' free lists (the window's main users).
#pragma once
#include <stdint.h>

void* vrezHALMapContextVA(void* pointer, uint32_t context);
void vrezHALUnmapContextVA(const void* address, uint32_t context, uint64_t bytes);
void vrezHALSecureCacheFlush();

// Window state (firmware-owned).
struct vrez_context_window {
    uint8_t mapped;
    uint32_t context;
    void* last_pointer;
    uint32_t nesting;
};
extern vrez_context_window vrez_window;

// Parameter-buffer records in host memory (offsets of the fields used).
namespace vrez_pb {
constexpr uint32_t kRequestedSlot = 8, kHardwareSlot = 12, kPending = 20, kFreeList = 24, kEntryCount = 36,
                   kRingSize = 40, kConsumed = 44, kRingStart = 48, kSourceRing = 52, kProducer = 60,
                   kReadPosition = 72, kWritePosition = 76, kWrap = 80, kChunkBytes = 84, kFreeCount = 88,
                   kHostRequests = 104, kLowFlag = 120, kThresholdA = 124, kThresholdB = 128;
// The resynchronise word (ours): the hardware's positions are read back
// before the buffer is used again.
constexpr uint32_t kResync = 140;
constexpr uint32_t kRecordBytes = 132;
constexpr uint32_t kSlots = 127, kNoSlot = 127;
}  // namespace vrez_pb

void VrezParameterBufferRebuild(uint8_t* record, uint32_t ring_start, uint32_t context);
uint32_t VrezParameterBufferAppend(uint8_t* record, uint32_t context);
void VrezParameterBufferSync(uint8_t* record);
void VrezParameterBufferSlotsReset(uint32_t clear);
extern uint32_t vrezParameterBufferCurrent[6];
extern uint8_t* vrezParameterBufferTable[vrez_pb::kSlots];
