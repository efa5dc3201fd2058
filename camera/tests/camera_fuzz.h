// The driver of the camera's fuzz targets that play every input in one
// camera run: `one` takes each input in turn; a run that outlasts `us`
// fails with `late`, and a firmware halt fails with its message.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace camtest {

template <class One>
void FuzzInOneRun(ziv_fuzz::Inputs& inputs, One one, uint64_t us, const char* late) {
    Camera c;
    bool ended = false;
    c.run(
        [&] {
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) one(data, size);
            ended = true;
        },
        us);
    if (!ended) ziv_fuzz::fail(late);
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

}  // namespace camtest
