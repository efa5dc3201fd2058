// The ISP engine on the camera board: the static state made over a DRAM
// region (no host-shared memory here) for a few images, torn down after
// the body.
#pragma once
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/statemachine/fsm.h"

namespace camtest {

struct Engine : Camera {
    using Camera::Camera;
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
    // Runs `body` with a client of a running engine server, as a flow
    // holds one; the state machines' registry made where none is yet.
    void run_with_client(std::function<void(CIspEngineClientRidez& client)> body, uint32_t first = 3,
                         uint32_t second = 1) {
        run(
            [&] {
                CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
                CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
                CIspEngineClientRidez::InitShared(3);
                {
                    CIspEngineClientRidez client("Client", nullptr, 2);
                    body(client);
                }
                CIspEngineClientRidez::DestroyShared();
                delete registry;
            },
            first, second);
    }
    static CIspHWRegConfigRidez* bank(uint32_t n) {
        return static_cast<CIspHWRegConfigRidez*>(CIspHWRegConfig::pHWBank[n]);
    }
    static CIspHWRegConfigRidez* image(const char* name) { return new CIspHWRegConfigRidez(name, nullptr, 0, 0); }
    bool ready = false;
};

}  // namespace camtest
