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

// Runs `play` once in the camera: it plays the inputs and answers whether
// each kept within `us`; `late` fails the run otherwise.
template <class Play>
void FuzzRunOnce(Play play, uint64_t us, const char* late) {
    Camera c;
    bool ended = false, inTime = false;
    c.run(
        [&] {
            inTime = play();
            ended = true;
        },
        FuzzRunBudget(us));
    if (!ended || !inTime) ziv_fuzz::fail(late);
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

template <class One>
void FuzzInOneRun(ziv_fuzz::Inputs& inputs, One one, uint64_t us, const char* late) {
    FuzzRunOnce([&] { return FuzzPlayEach(inputs, one, us); }, us, late);
}

// One `Rig`, made in the run, plays every input (its `run_one`).
template <class Rig>
void FuzzRigInOneRun(ziv_fuzz::Inputs& inputs, uint64_t us, const char* late) {
    FuzzRunOnce(
        [&] {
            Rig rig;
            return FuzzPlayEach(
                inputs, [&](const uint8_t* d, size_t n) { rig.run_one(d, n); }, us);
        },
        us, late);
}

}  // namespace camtest
