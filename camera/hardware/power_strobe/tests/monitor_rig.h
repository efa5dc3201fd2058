// The camera rig with the emitter monitors' chips fitted on bus 1 as a case
// needs them; a body runs with that bus's controller and the time base.
#pragma once
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/illuminator_monitor_chips.h"

namespace camtest {

struct MonitorRig : Camera {
    static constexpr unsigned kBus = 1;
    void fit(sim::SmbusTarget& chip, uint8_t address) { board.smbus(kBus).add_target(address, &chip); }
    void on(std::function<void(CSMBusController*)> body, uint64_t us = 400000) {
        run(
            [&] {
                CSMBusController* smb = bus(kBus);
                body(smb);
                delete smb;
                delete CConfigDrv::Instance(nullptr);
            },
            us);
    }
};

}  // namespace camtest
