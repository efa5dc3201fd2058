/*
 * Maps tokens to owners in a fixed table under one lock; Enter and Forget lock for themselves,
 * while Take relies on the caller's cHeld, kept until the returned owner is no longer used.
 */
#include "camera/foundation/backchannel/rpc_runs.h"

#include "ziv/lock.h"

namespace rpc_runs {
namespace {

struct sRun {
    void* owner;
    uint32_t token;
};

_ziv_lock gLock = {0};
sRun gRuns[kRuns];
uint32_t gLastToken = 0;

void forgetHeld(void* owner) {
    for (sRun& r : gRuns)
        if (r.owner == owner) r = sRun{};
}

}  // namespace

cHeld::cHeld() { ZIV_lock_lock(&gLock); }
cHeld::~cHeld() { ZIV_lock_unlock(&gLock); }

uint32_t Enter(void* owner) {
    cHeld held;
    // Freeing the owner's old slot first lets it re-enter even when all 64 are taken.
    forgetHeld(owner);
    for (sRun& r : gRuns)
        if (!r.owner) {
            // On wrap 0xFFFFFFFF is followed by 1, as 0 means no run.
            if (++gLastToken == 0) ++gLastToken;
            r = sRun{owner, gLastToken};
            return gLastToken;
        }
    return 0;
}

void Forget(void* owner) {
    cHeld held;
    forgetHeld(owner);
}

void* Take(uint32_t token, const cHeld&) {
    // Free slots hold token 0 and would otherwise match.
    if (token == 0) return nullptr;
    for (sRun& r : gRuns)
        if (r.token == token) {
            void* owner = r.owner;
            r = sRun{};
            return owner;
        }
    return nullptr;
}

}  // namespace rpc_runs
