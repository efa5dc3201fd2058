// Records the data masters' start and end commands name, and their
// helpers. Command layouts (after the command word):
// - 33 vertex start (380 bytes): u32 flags (bit 0 continuation), u64 work
//   record, u64 context record, u64 render save record, 12 u32 values for
//   0x16800 + 4i, 30 u64 values for 0x16a00 + 8i, the rest reserved.
// - 34 vertex end (116 bytes): u32 skip, u64 work record, u64 render save
//   record, the rest reserved.
// - 35/37 pixel start, 36/38 pixel end (12 bytes): u64 render save record.
// - 40 compute start, 41 compute end (12 bytes): u64 work record.
// - 24 timestamp (48 bytes): u64 start and end nanosecond addresses (in
//   the timestamp window), u32 argument, the rest reserved.
// - 25 trace (36 bytes): four u64 arguments.
// - 31 render registers (12 bytes): u64 render record (a full render's).
// - 32 save/restore: n pairs {u64 address, u32 register, u32 pad}.
#pragma once
#include <stdint.h>

constexpr uint32_t kVertexStartBytes = 380, kVertexEndBytes = 116, kTimestampBytes = 48;
constexpr uint32_t kVertexWords = 12, kVertexDoubles = 30;
constexpr uint32_t kVertexStartUsed = 4 + 4 + 24 + 4 * kVertexWords + 8 * kVertexDoubles, kVertexEndUsed = 4 + 4 + 16;
constexpr uint32_t kVertexWordRegisters = 0x16800, kVertexDoubleRegisters = 0x16a00;
constexpr uint32_t kVertexContinuation = 1;
// Vertex control (1 start, 5 start with a context, 2 preempt) and status
// (bit 0 the context must be stored, bit 1 the work is partial).
constexpr uint32_t kVertexControl = 0x16850, kVertexStatus = 0x16858, kVertexStore = 1, kVertexPartial = 2;
constexpr uint32_t kPixelGo = 0x10038, kPixelGoBit = 1u << 4;
constexpr uint32_t kPbStopRegister = 0x16860, kPbStoppedRegister = 0x16868, kPbForceFlush = 0x19000,
                   kPbForceValue = 0x100;
constexpr uint32_t kPbGroups = 3;

// Work record (host): started, complete, progress, group, result.
constexpr uint32_t kWorkStarted = 0, kWorkComplete = 4, kWorkProgress = 8, kWorkGroup = 12, kWorkResult = 16,
                   kWorkRecordBytes = 20;
// Context record (host): u64 context address, u32 first word, u32 progress word.
constexpr uint32_t kContextAddress = 0, kContextFirst = 8, kContextProgress = 12, kContextRecordBytes = 16;
// Render save record (host): two saved doubles, a record address, complete.
constexpr uint32_t kRenderSavedA = 0, kRenderSavedB = 8, kRenderAddress = 16, kRenderComplete = 24,
                   kRenderSaveBytes = 28;
constexpr uint32_t kRenderRecordBytes = 2312, kRenderRestart = 2128;

struct vrez_step_state {
    uint32_t rotation;  // two bits per context group
    uint32_t renders;
    uint32_t refused;
    uint32_t continuations;   // vertex work ended to go on in a later kick
    uint64_t continue_at[2];  // per vertex slot: the stream position it goes on from
};
extern vrez_step_state vrez_steps;

void vrezVertexStartRegisters(uint8_t* context, uint8_t* render);
void vrezVertexEndRegisters(uint8_t* render);
void vrezPixelStartRegisters(uint8_t* render);
void vrezPixelEndRegisters(uint8_t* render);
void vrezComputeEnd(uint8_t* work);
