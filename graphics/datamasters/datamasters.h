// The data masters' callbacks (vertex 0, pixel 1, compute 2): what a
// command does to the in-flight counts, the channel's completion list and
// the completion record when it is handed to a data master and when it
// retires, and the power gate every submit passes.
#pragma once
#include <stdint.h>

#include "graphics/channels/channels.h"

// Host command record: the channel layer's header (channels.h) and the
// data masters' fields behind it.
constexpr uint32_t kHostCmdCompletion = 64, kHostCmdContext = 72, kHostCmdStreamBytes = 76;
struct vrez_command_layout {
    uint32_t bytes;
    uint32_t data_master;
    uint32_t stamp_kind;    // 0 A (vertex), 1 B (pixel), 2 C (compute)
    uint32_t stamp_record;  // embedded stamp record
    uint32_t trace_tag;     // 0: none
    uint32_t work_units;    // 0: none
    uint32_t context_tag;   // 0: none
};
// By host command type 0-3 (vertex, full render, small render, compute).
extern const vrez_command_layout kVrezCommandLayouts[4];
// Embedded stamp record: the stamp record, then the list index and the done bits.
constexpr uint32_t kStampRecordValue = 16, kStampRecordSlot = 20, kStampRecordIndex = 24, kStampRecordDone = 28;
// Pixel full-render fields.
constexpr uint32_t kRenderEventCount = 2132, kRenderReported = 2136, kRenderAttention = 2144;
constexpr uint32_t kComputeSlotFlag = 639;

// Channel record fields of the data masters (beside channels.h's).
constexpr uint32_t kChanCompletionList = 16, kChanMode = 56, kChanCompleted = 84, kChanStopped = 132, kChanBusy = 136,
                   kChanInFlight = 144, kChanFullBytes = 160;

// Completion record.
constexpr uint32_t kCrOrder = 0, kCrContext = 4, kCrSubmitted = 8, kCrRetired = 12, kCrProgress = 20, kCrDone = 32,
                   kCrMask = 36, kCrPointers = 40, kCrKindStride = 36, kCrOnList = 144, kCrNext = 148,
                   kCrPrevField = 156, kCompletionRecordBytes = 164;

// The retire pass's accumulator, shared by the three phases of one data master.
struct vrez_retire_accumulator {
    uint32_t work_units;
    uint32_t retired;
    uint32_t first_seen;
    uint32_t trace_tag;
    uint32_t last_position;
    uint32_t event_count;
    uint64_t parameter_buffer;
};

// Firmware counters beside the host's.
struct vrez_dm_counters {
    uint32_t retired[kDataMasters];
    uint32_t attention;  // renders reported for host attention
    uint32_t refused;    // commands whose records lie outside host memory
};
extern vrez_dm_counters vrez_dmc;
extern uint8_t vrezContextTags[64];

// Installs the twelve callbacks into the channel code's table.
void vrezDataMasterCallbacksInstall();
// 1 when new work may go to the hardware (no recovery state, no hang marks).
uint32_t vrezPowerSubmitAllowed();
// Puts completion record `record` on the list whose head lies at `head`
// (host addresses), ordered by ordering number with wrap-around.
void vrezPendingListInsert(uint64_t head, uint64_t record);
// The per-domain fault scan of the retire path (register-access lock held).
void vrezFaultScan();

// In-flight counters of the first host region.
uint32_t vrezInFlight(uint32_t data_master);
// The lane word of a data master (compute: of sub-queue `subqueue`).
uint64_t vrezLaneWord(uint32_t data_master, uint32_t subqueue);
// A command of priority 0-2, or of a channel with a weight class, in flight.
bool vrezForegroundInFlight();
