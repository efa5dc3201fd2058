// The slot command interpreter: the small command streams the host lays in
// shared memory for each hardware slot (register writes, reads and polls,
// memory loads and stores, arithmetic on two value registers, waits for GPU
// events, event posts, branches and retirement).
#pragma once
#include <stdint.h>
#include <string.h>

#include "graphics/host/host_window.h"
#include "ziv/cache.h"

constexpr uint32_t kStreamSuspended = 0, kStreamEnded = 1;
constexpr uint32_t kEventAccumulators = 7;
constexpr uint32_t kStreamStepLimit = 4096;  // commands in one run without a wait
constexpr uint64_t kPollLimitUs = 10000;     // a poll that outlasts this is a hang

struct vrez_stream_slot {
    uint64_t position;  // host address of the next command word
    uint64_t awaited;   // event number waited for (0: none)
    uint32_t data_master, slot;
    uint32_t started;
    uint32_t sequence;  // start order among the data master's slots
    uint64_t time_start, time_end;
    uint64_t time_sampled;  // the scheduler's last timeslice sample
};

// Reads a stream through the host window; `ok` falls when it leaves it.
struct vrez_cursor {
    uint64_t at;
    bool ok = true;
    template <typename T>
    T take() {
        T v{};
        auto* p = static_cast<uint8_t*>(vrezHostPtr(at, sizeof v));
        if (!p) {
            ok = false;
            return v;
        }
        ZIV_dcache_invalidate(p, sizeof v);
        memcpy(&v, p, sizeof v);
        at += sizeof v;
        return v;
    }
    void skip(uint32_t bytes) { at += bytes; }
};
// Step results of the data masters' start and end commands.
constexpr uint32_t kStepNext = 2;
// Types 24-26, 30-38, 40 and 41 (the word read; `c` past it): kStepNext,
// or the stream suspends or ends.
uint32_t vrezDataMasterStep(uint32_t type, uint32_t word, vrez_cursor& c, vrez_stream_slot& s);
// Whether a register access lies in the GPU window (else refused and logged).
bool vrezStreamRegisterOk(uint32_t offset, uint32_t bytes);
// A host location for a stream's load or store (else refused and logged).
void* vrezStreamMemory(uint64_t address, uint32_t bytes);

struct vrez_interpreter {
    uint64_t values[16];  // 0-1 R0 and R1; 4 the fault latch
    uint32_t condition;
    uint64_t latched;                           // latched GPU interrupt status
    uint32_t accumulators[kEventAccumulators];  // slot bits per named event
    uint32_t hangs;
    uint32_t refused;
};
extern vrez_interpreter vrez_interp;

// Runs the slot's stream from its position until it suspends or ends.
uint32_t vrezRunStream(vrez_stream_slot& s);
// The accumulator of a slot event (kinds 4, 8, 16, 32, 1024, 2048,
// 0x20000), or -1 for an event latched in the status only.
int32_t vrezEventAccumulator(uint64_t event);
// Whether the event named by `event` has arrived for the slot (consuming it when `consume`).
bool vrezEventArrived(uint64_t event, uint32_t slot, bool consume);
