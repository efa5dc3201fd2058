// Command channels: the host's channel rings taken into the firmware's
// command records, dependency chains and barriers between them, the choice
// of the next command for a hardware slot, in-order retirement with a
// one-entry re-order buffer, the stamps written back to the host, and the
// slot memory of the hardware. Everything here runs under the GPU lock.
#pragma once
#include <stdint.h>

constexpr uint32_t kChannelRows = 127, kRingPositions = 128, kDataMasters = 3, kHardwareSlots = 8;
constexpr uint32_t kChainEntries = 8192, kChainJustBelow = 0x1800;
constexpr uint32_t kRingEntriesLimit = 4096;  // largest host ring accepted
// Rows bound at once: each holds a block of 128 command records.
constexpr uint32_t kCommandBlocks = 16;
constexpr uint64_t kRetiredPointer = 0xabcdabc0;
constexpr uint32_t kHoldSlots = 2;  // commands a row can set aside

// Command record states.
constexpr uint32_t kCmdIdle = 0, kCmdSubmitted = 1, kCmdScheduled = 2, kCmdRetired = 3;
// Command record flags.
constexpr uint32_t kCmdChainIndexMask = 0x1fff, kCmdHasChain = 1u << 13, kCmdRowShift = 14, kCmdRowMask = 0x7f,
                   kCmdHasBarriers = 1u << 21, kCmdBarrierShift = 22, kCmdBarrierMask = 0xf,
                   kCmdStampRegistered = 1u << 26;
// Chain entries.
constexpr uint32_t kChainPending = 1u << 28, kChainEnd = 1u << 29, kChainNextShift = 14;

// Host command record: what the firmware reads of every command type (the
// rest belongs to the data masters).
constexpr uint32_t kHostCmdType = 0, kHostCmdRow = 4, kHostCmdPosition = 5, kHostCmdStampAddress = 8,
                   kHostCmdStampValue = 16, kHostCmdArgument = 24, kHostCmdSlotMask = 32, kHostCmdMemKey = 40,
                   kHostCmdMemRequest = 48;
// Host channel record.
constexpr uint32_t kChanRing = 0, kChanRead = 32, kChanWrite = 36, kChanPriority = 40, kChanPriorityMask = 48,
                   kChanWeightClass = 64, kChanSubqueue = 68, kChanProcess = 72, kChanAllowedSlots = 76,
                   kChanRingSize = 80, kChanPending = 124, kChanRecordBytes = 128;

struct vrez_command {
    uint32_t wait_count;
    uint32_t state;
    uint32_t flags;
    uint64_t host_address;  // bits 0-1 data master, 2-3 priority; bit 0 also "kept"
    uint64_t argument;
    uint32_t ring_position;
    uint32_t slot_mask;
    uint64_t memory_key;
    uint32_t memory_request;  // bits 0-5 kind, 6-16 size in 64-byte units, 17-27 alignment class
    uint64_t stamp_address;
    uint32_t stamp_value;
    uint64_t attached;     // host record of a type-5/6 entry
    uint32_t host_index;   // the command's entry in the host ring
    uint32_t slot_flag;    // 1: a small render; compute: the command's slot-flag byte
    uint32_t kept_runs;    // full render: runs kept at its position before the last
    uint32_t released_by;  // release word that last released it (1 or 2; 0 none)
};

struct vrez_channel_row {
    uint64_t channel;  // host channel record (the last one bound)
    uint32_t data_master, priority;
    uint32_t allowed_slots, process;
    // intake: next to take from the host; submit: next to hand to the data
    // master; schedule: next to put on a hardware slot; retire-scan and
    // retire: next to examine and next whose stamp may be written.
    uint8_t intake, submit, schedule, retire_scan, retire;
    vrez_command* rob_command;
    uint32_t rob_value;
    vrez_command* hold[2];
    uint32_t on_hardware;
    uint32_t blocked;
    uint32_t awaited;
    uint32_t completed;      // the row's completion flag, cleared at each submit
    uint64_t context;        // compute context word
    vrez_command* commands;  // its block while bound, else null
};

// A set of rows: rows 0-63 in the low word, 64-126 in the high one.
struct vrez_row_mask {
    uint64_t w[2];
    bool test(uint32_t row) const { return (w[row >> 6] >> (row & 63)) & 1; }
    void set(uint32_t row) { w[row >> 6] |= 1ull << (row & 63); }
    void clear(uint32_t row) { w[row >> 6] &= ~(1ull << (row & 63)); }
    bool any() const { return w[0] | w[1]; }
};

// One hardware slot of a data master as the retire side sees it.
struct vrez_slot_record {
    vrez_command* command;
    uint32_t row;
    uint32_t counted;  // counted as scheduled
    uint32_t repeat;
    uint32_t counters[2];
};

// The host command record's stream address.
constexpr uint32_t kHostCmdStream = 56;

// The data masters' callbacks (submit, may-schedule, idle start, retire);
// retire's first argument is the pass's vrez_retire_accumulator.
struct vrez_dm_callbacks {
    uint32_t (*submit)(vrez_channel_row& row, vrez_command& command, uint64_t address);
    uint32_t (*may_schedule)(vrez_channel_row& row, vrez_command& command);
    void (*idle_start)();
    uint32_t (*retire)(void* pass, vrez_channel_row* row, uint64_t address, uint32_t phase, vrez_command* command);
};
constexpr uint32_t kScheduleNow = 1, kScheduleKeep = 2, kScheduleSkip = 3;

struct vrez_data_master {
    vrez_dm_callbacks callbacks;
    vrez_row_mask ready, scheduled, kept;
    uint32_t busy, usable;
    uint32_t scheduled_count;
    uint8_t reservation[kHardwareSlots];  // 255: none
    vrez_slot_record slots[kHardwareSlots];
};

struct vrez_channels {
    vrez_channel_row rows[kChannelRows];
    vrez_command blocks[kCommandBlocks][kRingPositions];
    uint32_t blocks_used;
    vrez_data_master dm[kDataMasters];
    vrez_row_mask pending, completed, awaited;
    uint32_t blocked_rows;
    uint32_t chain[kChainEntries];
    uint32_t chain_used[kChainEntries / 32];
    uint32_t chain_summary;  // bit n: words 8n..8n+7 are all full
    uint32_t retired_total;
    uint32_t submitted_total;
    uint32_t cleared_total;  // records the retire passes cleared
    uint32_t stalled;        // a data master refused work in a pass (the kick posts another)
    uint32_t refused;        // host entries refused as malformed
};
extern vrez_channels vrez_ch;

// Empties every row, chain and mask; all slots usable, none busy.
void vrezChannelsReset();
// Binds `row` to host channel `channel` (rebinding drops nothing: the
// scheduler unbinds drained rows only); false for a bad channel record or
// when no command block is free.
bool vrezChannelBind(uint32_t row, uint64_t channel, uint32_t data_master);
void vrezChannelUnbind(uint32_t row);

// Intake of a bound channel: 0, or the awaited row + 1 when the intake
// stopped on a row that is not bound yet.
uint32_t vrezChannelIntakeRing(uint64_t channel, uint32_t row, uint32_t data_master);
void vrezChannelIntake(uint64_t channel, uint32_t row, uint32_t data_master);
// False when the row cannot be bound (the intake stops there).
bool vrezDAGRegisterStamp(uint64_t command, uint32_t row, uint32_t position, uint64_t channel, uint32_t data_master,
                          uint64_t argument);
uint32_t vrezBarriersMet(uint64_t channel, uint32_t position, uint32_t count);
void vrezChannelSubmitPending(uint32_t data_master, uint32_t row);
// The next command of the data master with the hardware slot it took
// (out), among the ready rows of `only` when given.
vrez_command* vrezSelectNextCommand(uint32_t data_master, uint32_t* slot, const vrez_row_mask* only = nullptr);
uint32_t vrezSlotMemoryReserve(vrez_command& command, vrez_channel_row& row, uint32_t* slot);
// Retires the command of a hardware slot: 1 when a command retired.
uint32_t vrezRetireCommand(uint32_t data_master, uint32_t slot, uint32_t kind);
void vrezWriteStamp(vrez_command& command, uint64_t stamp_address, uint32_t value);
void vrezRetirePass(uint32_t data_master, uint32_t priority);
uint32_t vrezListRunningContexts(uint32_t data_master, uint64_t* contexts, uint64_t* addresses, uint32_t* slots);

// Slot memory.
struct vrez_slot_range {
    uint32_t start, size;
};
struct vrez_slot_reservation {
    uint64_t key;
    uint32_t request, base, references;
};
struct vrez_slot_memory {
    vrez_slot_range free[8];        // size 0: unused
    vrez_slot_reservation live[8];  // references 0: unused
    uint32_t largest;
};
extern vrez_slot_memory vrez_slot_mem;
extern int32_t vrezSlotMemoryNeed;
void vrezSlotMemoryReset();
// The reservation index for a request, or -1.
int32_t vrezSlotMemoryTake(uint64_t key, uint32_t request);
void vrezSlotMemoryRelease(uint32_t reservation);

inline bool vrezRowBound(uint32_t row) { return row < kChannelRows && vrez_ch.rows[row].commands; }
inline uint32_t vrezCommandRow(const vrez_command& c) { return (c.flags >> kCmdRowShift) & kCmdRowMask; }
