// The slot command interpreter: the small command streams the host lays in
// shared memory for each hardware slot (register writes, reads and polls,
// memory loads and stores, arithmetic on two value registers, waits for GPU
// events, event posts, branches and retirement).
#pragma once
#include <stdint.h>

constexpr uint32_t kStreamSuspended = 0, kStreamEnded = 1;
constexpr uint32_t kEventAccumulators = 7;
constexpr uint32_t kStreamStepLimit = 4096;  // commands in one run without a wait
constexpr uint64_t kPollLimitUs = 10000;  // a poll that outlasts this is a hang

struct vrez_stream_slot {
    uint64_t position;  // host address of the next command word
    uint64_t awaited;   // event number waited for (0: none)
    uint32_t data_master, slot;
    uint32_t started;
};

struct vrez_interpreter {
    uint64_t values[16];  // 0-1 R0 and R1; 4 the fault latch
    uint32_t condition;
    uint64_t latched;  // latched GPU interrupt status
    uint32_t accumulators[kEventAccumulators];  // slot bits per named event
    uint32_t hangs;
    uint32_t refused;
};
extern vrez_interpreter vrez_interp;

// Runs the slot's stream from its position until it suspends or ends.
uint32_t vrezRunStream(vrez_stream_slot& s);
// Whether the event named by `event` has arrived for the slot (consuming it when `consume`).
bool vrezEventArrived(uint64_t event, uint32_t slot, bool consume);
