// The sampler's slots inside the part: their state, the sample and the
// reads it makes.
#pragma once
#include <stdint.h>

#include "powermgmt/sampler/fields.h"
#include "powermgmt/sampler/program.h"
#include "ziv/workloop.h"

namespace sampler {

enum slot_state : uint32_t { kFree, kRunning, kSuspended };

struct slot {
    uint32_t state;
    uint32_t period;  // microseconds
    uint32_t latency;
    uint32_t nap_held;
    program* prog;
    uint32_t base[kKinds];  // first value of each kind's list in now/prev
    uint32_t total;
    uint64_t* now;
    uint64_t* prev;
    uint64_t prev_t0;
    record records[kOutputs];  // the last record of each output
    _ziv_eventsource_timer timer;
};

extern slot g_slots[kSlots];

// The window the register sources are read through.
struct window {
    uint64_t base;    // virtual base of physical 0x200000000
    uint64_t length;  // offsets at or beyond it read 0
};
extern window g_window;

// Start (period, hold mode, latency) or stop of a slot: the running
// period, 0 for a stop, 0xFFFFFF when refused.
uint32_t control(uint32_t slot_index, bool start, uint32_t mode, bool latency, uint32_t period);
// The power callback's work: suspend on leaving 33, resume on the return.
void power_change(uint32_t old_state, uint32_t new_state);
// One sample of a running slot (the slot's timer action).
void sample(slot& s);
// The SPMI read of one kind-3 entry (address | bytes << 24); 0 on errors.
uint64_t read_spmi(uint32_t entry);
// The stable read of a 64-bit register by halves.
uint64_t read_stable64(uint64_t address);

}  // namespace sampler
