// Command-path register helpers: the end timestamps of a command buffer,
// the unit settings, the interrupt-status reader, the address-range slots
// of running commands with the completion counters behind them, and the
// arbitration-group registers.
#pragma once
#include <stdint.h>

void VrezHALCommandBufferTimestampEnd(uint32_t argument, uint32_t data_master, uint32_t slot, uint64_t* span[2],
                                      uint64_t* host_ns[2]);

// A sub-unit's settings record as the host's device control 20 sets it:
// valid, the four fields its register takes and the host's 64-bit word,
// which the register does not.
struct vrez_unit_settings {
    uint32_t enabled;
    uint32_t a, b, c, d;
    uint64_t word;
};
extern vrez_unit_settings vrezUnitSettings[3];
void vrezUnitSettingsApply();

struct vrez_interrupt_status {
    uint64_t status;
    uint32_t companion[7];  // 0x10AD0, 0x10AA0, 0x10AB0, 0x10A40, 0x10A50, 0x10A60, 0x10A70
};
// The status bits each companion word belongs to, in the order above.
constexpr uint32_t kVrezCompanionBits[7] = {17, 10, 11, 2, 3, 4, 5};
constexpr uint32_t kVrezCompanionRegisters[7] = {0x10AD0, 0x10AA0, 0x10AB0, 0x10A40, 0x10A50, 0x10A60, 0x10A70};
constexpr uint32_t kVrezInterruptStatus = 0x10A10, kVrezInterruptEnable = 0x10A08, kVrezInterruptAck = 0x10A18;
// What the firmware takes from the GPU: the interpreter's events (2, 10,
// 11, 17), the vertex slot events (3-5), the report bit 33 and both fault
// bits.
constexpr uint64_t kVrezInterruptsWanted = 0x20c3cull | 1ull << 33 | 3ull << 34;
extern uint64_t vrezEnabledInterrupts;
// The interrupt service's latch (status and companions) until acknowledged.
extern vrez_interrupt_status vrezLatchedStatus;
void vrezInterruptStatusRead(vrez_interrupt_status* s);

struct __attribute__((packed)) vrez_range {
    uint64_t start;
    uint32_t size;
    uint8_t type;
    uint16_t klass;
    uint8_t pad;
};
static_assert(sizeof(vrez_range) == 16);
struct vrez_range_slot {
    uint8_t type;
    uint64_t start;
    uint32_t size;
    uint32_t references;
    int32_t id;  // -1 when free
};
constexpr uint32_t kVrezRangeSlots = 16, kVrezRangeTypes = 8;
extern vrez_range_slot vrezRangeSlots[kVrezRangeSlots];
extern uint16_t vrezRangeInUse, vrezRangeByType[kVrezRangeTypes], vrezRangeBySlot[3][8];
struct vrez_completion_counter {
    uint32_t expected, done;
};
extern vrez_completion_counter vrezCompletionCounters[256];
void vrezRangeSlotsAcquire(const vrez_range* ranges, uint32_t count, uint32_t data_master, uint32_t slot, int32_t id);
void vrezRangeSlotsRelease(const uint64_t mask[4], uint32_t data_master, uint32_t slot, bool count_completions);
void vrezRangeSlotsReset();

// Arbitration groups (0x10198, 0x101A0, 0x101A8, 0x1138, 0x1130).
void vrezArbiterGroupsDefault();
void vrezArbiterGroupLevels(uint64_t request, bool arbitration_enabled);
void vrezArbiterGroupToggle(uint32_t value);

// Busy-time accounting of the hardware slots (three data masters × three
// slots), read through the calling thread's indirect window.
struct vrez_slot_accounting {
    uint64_t host_counter;  // host address of the host's busy-time counter (0: no accounting)
    uint64_t last_value;    // of that counter
    uint64_t accumulated;   // deltas of the window reads
    uint64_t last_read;     // of the window
    uint64_t last_time;     // of the last accounting
};
static_assert(sizeof(vrez_slot_accounting) == 40);
extern vrez_slot_accounting vrezSlotAccounting[3][3];
// The command's side of the accounting (the work path keeps it in its
// command record).
struct vrez_command_accounting {
    uint64_t total_ms;
    uint64_t running;
    uint64_t threshold;
    uint32_t wants_attention;
    uint64_t attention[2];
};
extern uint64_t vrezAttentionPending[2];
void vrezSlotBusySnapshot(uint32_t data_master, uint32_t slot_mask);
void vrezSlotBusyAccount(uint32_t data_master, uint32_t slot, vrez_command_accounting* command);
