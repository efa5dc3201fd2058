// Time a component spends in each of its power states, for its I/O
// reports. One owner, no lock. Times are microseconds of the timebase,
// passed in by the owner so the arithmetic is plain code.
#pragma once
#include <stdint.h>

class PowerLogState {
public:
    static constexpr uint32_t kMaxStates = 16;

    // `states` is clamped to kMaxStates.
    explicit PowerLogState(uint32_t states, uint32_t initial = 0);

    void reset(uint64_t now);
    void set(uint32_t state, uint64_t now);
    // Accumulated time of `state` (the current one brought up to `now`);
    // 0 and no entries for a state out of range.
    uint32_t read(uint32_t state, uint32_t* entries, uint64_t now);

    uint32_t current() const { return current_; }
    uint32_t states() const { return count_; }

private:
    struct Entry {
        uint32_t time;
        uint32_t entries;
    };
    void accrue(uint64_t now);

    uint64_t lastChange_ = 0;
    uint32_t current_;
    uint32_t count_;
    Entry table_[kMaxStates] = {};
};
