// The ISP engine on the camera board: the static state made over a DRAM
// region (no host-shared memory here) for a few images, torn down after
// the body.
#pragma once
#include "camera/engine/reg_config.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"

namespace camtest {

struct Engine : Camera {
    // Runs `body` between Init(first, second) and Destroy.
    void run(std::function<void()> body, uint32_t first = 3, uint32_t second = 1, uint64_t us = 2000000) {
        Camera::run(
            [&] {
                mapEngineRegion();
                ready = CIspHWRegConfigRidez::Init(first, second);
                if (ready) body();
                CIspHWRegConfigRidez::Destroy();
            },
            us);
    }
    static CIspHWRegConfigRidez* bank(uint32_t n) { return static_cast<CIspHWRegConfigRidez*>(CIspHWRegConfig::pHWBank[n]); }
    static CIspHWRegConfigRidez* image(const char* name) { return new CIspHWRegConfigRidez(name, nullptr, 0, 0); }
    bool ready = false;
};

}  // namespace camtest
