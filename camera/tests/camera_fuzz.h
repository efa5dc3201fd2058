// The driver of the camera's fuzz targets that play every input in one
// camera run: `one` takes each input in turn; an input that outlasts `us`
// of simulated time fails with `late`, and a firmware halt fails with its
// message. The run lasts as long as the engine's inputs need.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/trace.h"

namespace camtest {

// The simulated time a run of the engine's inputs may take, at `us` each.
constexpr uint64_t FuzzRunBudget(uint64_t us) { return us * (ziv_fuzz::kEngineInputsPerProcess + 1); }

// Hands each input to `one` in turn; false once an input took more than
// `us` of simulated time (the rest are left unplayed).
template <class One>
bool FuzzPlayEach(ziv_fuzz::Inputs& inputs, One one, uint64_t us) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        const uint64_t begun = ZIV_tracekit_get_time();
        one(data, size);
        if (ZIV_tracekit_get_time() - begun > us) return false;
    }
    return true;
}

template <class One>
void FuzzInOneRun(ziv_fuzz::Inputs& inputs, One one, uint64_t us, const char* late) {
    Camera c;
    bool ended = false, inTime = false;
    c.run(
        [&] {
            inTime = FuzzPlayEach(inputs, one, us);
            ended = true;
        },
        FuzzRunBudget(us));
    if (!ended || !inTime) ziv_fuzz::fail(late);
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

}  // namespace camtest
