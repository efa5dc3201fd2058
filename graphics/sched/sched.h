// Scheduler: the queue and process tables behind the host's queue records
// (weights, timeslices, aging and eviction), the decision to switch the
// context running on a data master, and the arbiter's shares between the
// data-master groups.
#pragma once
#include <stdint.h>

constexpr uint32_t kQueueSlots = 128, kProcessSlots = 64, kArbiterGroups = 5, kArbiterShares = 32;
constexpr uint8_t kNoIndex = 255;
constexpr uint32_t kStateMagic = 0xabcdabcd;

// Queue record (host-shared, 32 bytes).
constexpr uint32_t kQrProcess = 0, kQrQueue = 1, kQrAge = 2, kQrPriority = 3, kQrWeight = 4, kQrEvicted = 5,
                   kQrTimeslice = 6, kQrConsumed = 10, kQrRowsLow = 14, kQrRowsHigh = 22, kQueueRecordBytes = 32;
// The channel record's pointer to its queue record.
constexpr uint32_t kChanQueueRecord = 88;
// Age given to a queue when it enters the table, in aging ticks.
constexpr uint8_t kQueueAgeStart = 4;

struct vrez_process_entry {
    uint32_t id;
    uint16_t weight_sum;
    uint8_t in_use;
    uint8_t queues;
};

struct vrez_scheduler {
    uint64_t queues[kQueueSlots];  // queue record host addresses
    uint64_t queue_free[2], queue_idle[2];
    vrez_process_entry processes[kProcessSlots];
    uint64_t process_free;
    uint32_t live_processes;
    uint32_t changed;
    uint64_t preempt[2];
    uint32_t timeslice_base;
};
extern vrez_scheduler vrez_sched;

void vrezSchedulerStateInit(bool restart);
// Enters the queue record of `channel` and its process into the tables and
// marks `row` active in it; false when the channel has no queue record in
// host memory.
bool vrezQueueTableAssign(uint32_t data_master, uint64_t channel, uint32_t row);
void vrezQueueTableEvict(uint64_t queue_record);
// The row drained: it leaves the record's active rows.
void vrezQueueRowIdle(uint64_t channel, uint32_t row);
// Every eighth progress tick: queues of priority 1-3 without active rows age out.
void vrezSchedulerAge();
uint32_t vrezTimeslice(uint32_t weight, uint32_t weight_sum);

// Context switch: `in_flight` packs the data master's four 16-bit
// per-priority counters (priority 0 lowest); `waiting` says whether another
// enabled, not preempted row of the running priority has work.
uint32_t VrezASchedulerContextSwitchRequired(uint32_t data_master, uint64_t in_flight, uint32_t running_priority,
                                             bool waiting);
uint32_t vrezHighestPriority(uint64_t in_flight);

// Arbitration: per group (0 vertex, 1 pixel, 2-3 compute sub-queues, 4 the
// fifth), whether it has work, its in-flight counters and usage.
struct vrez_arbiter_input {
    bool work[kArbiterGroups];
    uint64_t in_flight[kArbiterGroups];
    uint32_t usage[kArbiterGroups][4];
};
struct vrez_arbiter_result {
    uint32_t winner;
    uint32_t priority[kArbiterGroups];
    uint32_t weight[kArbiterGroups];
    uint32_t share[kArbiterGroups];
};
vrez_arbiter_result vrezArbiterCompute(const vrez_arbiter_input& in);

// Preemption: slots told to stop (cleared as they retire) and the counts.
struct vrez_preemption {
    uint32_t stopping[3];
    uint32_t count;
    uint32_t per_row[127];
};
extern vrez_preemption vrez_preempt;
// Stops the busy slots of `mask` of data master `dm` that run `context`
// (~0: any), the oldest first; the slots stopped.
uint32_t vrezPreemptSlots(uint32_t dm, uint32_t mask, uint64_t context);
// The host's live configuration turns preemption of `dm` off.
bool vrezPreemptDisabled(uint32_t dm);

// The arbiter's state: usage per group and priority, credits, the groups'
// current priorities and their words in the group table.
struct vrez_arbiter {
    uint32_t usage[kArbiterGroups][4];
    uint32_t credit[kArbiterGroups];
    uint32_t priority[kArbiterGroups];
    uint32_t share[kArbiterGroups];
    uint32_t words[kArbiterGroups];
    uint32_t accounted, programmed;
};
extern vrez_arbiter vrez_arb;
// Arbitration is on: no host override (live word 72) and option bit 0 of
// the configuration word 0x3D4 clear.
bool vrezArbitrationOn();
// The five groups' lane words (four u16 in-flight counters each).
void vrezArbiterLanes(uint64_t lanes[kArbiterGroups]);
void vrezArbiterProgram(const uint64_t lanes[kArbiterGroups]);
void vrezArbiterAccount(bool skip_recompute);
// A retire pass's share of the usage: compute each slot's busy delta,
// half of it to group 2 + slot; pixel a fifth of its three slots' sum.
void vrezArbiterRetireUsage(uint32_t data_master);
// Rows to preempt: the scheduler state's masks, mirrored into the host's
// exclusion masks that the slot choice reads.
void vrezPreemptRowsAdd(uint64_t low, uint64_t high);
void vrezPreemptRowsClear();
// A drained row leaves the masks, with or without a queue record.
void vrezPreemptRowRemove(uint32_t row);
// Only the bound rows of `priority` leave the masks.
void vrezPreemptRowsClearPriority(uint32_t priority);
// A newly submitted command of `channel` may preempt lower-priority work.
void vrezPreemptForPriority(bool enable, uint32_t data_master, uint32_t priority, uint32_t weight_class);
// The scheduler duty of a progress tick: timeslices and aging.
void vrezSchedulerDuty(uint32_t tick, uint64_t now);
