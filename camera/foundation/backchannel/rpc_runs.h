// The back channel's remote runs in flight, by token. A request carries a
// run's token, never its owner's address: an answer that comes after its
// owner gave the run up, or was destroyed (perhaps with a new owner built
// at the same address), finds no run and touches nothing.
#pragma once
#include <stdint.h>

namespace rpc_runs {

constexpr int kRuns = 64;

// Held while an answer is delivered: an owner that forgets its runs waits
// for a delivery in progress to end.
class cHeld {
public:
    cHeld();
    ~cHeld();
    cHeld(const cHeld&) = delete;
    cHeld& operator=(const cHeld&) = delete;
};

// A new run of `owner` (its earlier one forgotten); 0 when all are taken.
uint32_t Enter(void* owner);
// The owner gives its run up (a time-out, its destruction).
void Forget(void* owner);
// The owner of the token's run, which ends; nullptr for a forgotten run.
void* Take(uint32_t token, const cHeld& held);

}  // namespace rpc_runs
