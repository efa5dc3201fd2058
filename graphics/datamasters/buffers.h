// The data masters' parameter-buffer steps (vertex submit and
// may-schedule, the full render's retire). Host layouts of this path:
// - vertex command (type 0): u64 render record at 80, u64 parameter buffer
//   at 88, u8 pixel target at 96 (bit 7: a render waits for this command's
//   hand-over; bits 0-6 its row) and its ring position at 97, u32 context
//   id at 100; its statistics (ours): u32 vertex counter at 104 (the
//   hardware's 22-bit count when its work was done), u32 partial counts at
//   108 and 112, u32 total at 116;
// - ring entry type 5 (parameter-buffer change, 24 bytes): u64 buffer at 4,
//   u32 context id at 12; type 6 (refill, 32 bytes): u64 buffer at 4, u32
//   context id at 12, u32 rebuild at 16, u32 ring start at 24;
// - full render (type 1): u32 progress words at 2120 and 2124, u32 kept
//   runs at 2148, u64 parameter buffer at 2152, u64 page record at 2160;
// - page record (48 bytes): u32 counts at 0 and 8, u64 usage record at 36,
//   u32 total at 44; usage record: peak pages 0, peak free count 4, words
//   8 and 12, reset word 32;
// - parameter buffer: u32 sequence at 0, u64 completion pointer at 96.
#pragma once
#include <stdint.h>

#include "graphics/channels/channels.h"

constexpr uint32_t kVertexCmdRender = 80, kVertexCmdBuffer = 88, kVertexCmdPixelRow = 96, kVertexCmdPixelPosition = 97,
                   kHostCmdContextWord = 100;
constexpr uint32_t kVertexCmdCounter = 104, kVertexCmdPartialA = 108, kVertexCmdPartialB = 112, kVertexCmdTotal = 116,
                   kVertexCmdStatsEnd = 120;
constexpr uint8_t kVertexPixelTargetSet = 0x80;
constexpr uint32_t kChangeBuffer = 4, kChangeContext = 12;
constexpr uint32_t kRefillBuffer = 4, kRefillContext = 12, kRefillRebuild = 16, kRefillStart = 24;
constexpr uint32_t kRenderProgressA = 2120, kRenderProgressB = 2124, kRenderKeptRuns = 2148, kRenderBuffer = 2152,
                   kRenderPages = 2160;
constexpr uint32_t kPageCountA = 0, kPageCountB = 8, kPageUsage = 36, kPageTotal = 44, kPageRecordBytes = 48;
constexpr uint32_t kUsagePeakPages = 0, kUsagePeakFree = 4, kUsageReset = 32, kUsageRecordBytes = 36;
constexpr uint32_t kBufferSequence = 0, kBufferCompletion = 96;
constexpr uint32_t kKeptRunsLimit = 255;

struct vrez_buffer_counters {
    uint32_t published, rewritten, cleaned, cleared, refused;
    uint32_t context[127];  // the context id each published buffer's lists belong to
};
extern vrez_buffer_counters vrez_buffers;

// Vertex submit: a change record's sync and append, then the command's
// buffer published under its requested slot.
void vrezVertexBufferSubmit(vrez_command& command, uint8_t* host_command);
// Vertex may-schedule: skip while a buffer marked for rebuild is still in
// the hardware's hands, else rebuild it; a refill record appended or
// rebuilt; the render's progress words cleared.
uint32_t vrezVertexBufferMaySchedule(vrez_command& command, uint8_t* host_command);
// A full render's page usage taken into its usage record; its buffer.
uint64_t vrezRenderBufferUsage(uint8_t* host_command);
// The buffer of the last retired full render cleaned up once the host's
// completion word has reached its sequence.
void vrezRenderBufferRetired(uint64_t buffer);
// Recovery: the free list of the buffer bound under vertex slot word
// `slot` cleared through the context window, and the buffer marked for a
// rebuild from its source ring.
void vrezParameterBufferClearMemory(uint32_t slot);
