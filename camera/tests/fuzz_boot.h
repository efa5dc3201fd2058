// What the camera's read-back fuzz targets share: the input read as a
// script of bytes, and each input played on a fresh boot in a process of
// its own, whose run must end in time without stopping the firmware.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace camfuzz {

// The input's bytes in turn; 0 once they run out.
struct Script {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
        return w;
    }
    bool more() const { return at < size; }
};

// After the run: `what` ended, and the firmware did not stop.
inline void CheckEnded(camtest::Camera& c, bool ended, const char* what) {
    if (!ended) return ziv_fuzz::fail(std::string(what) + " did not end within the run's time");
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

inline void OneInputPerBoot(ziv_fuzz::Inputs& inputs, void (*one)(const uint8_t*, size_t)) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { one(data, size); });
}

}  // namespace camfuzz
