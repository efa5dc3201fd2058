// The CS40L60 tests' common rig: a supply whose focus rail names no enable
// line, and a probed, powered and reset driver on bus 1.
#pragma once
#include <algorithm>

#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/cs40l60_chip.h"

namespace camtest {

struct Cs40l60Supply : CPowerSupply {
    Cs40l60Supply() : CPowerSupply("PowerSupply", nullptr, 0), previous(instance) { instance = this; }
    ~Cs40l60Supply() override { instance = previous; }
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    uint32_t GetPowerRail(unsigned long, ePowerRail, void** descr) override {
        *descr = this;
        return 1;
    }
    void PowerRailMapping(const void*, sPowerRailInfo*) override {}
    CPowerSupply* previous;
};

// Runs `body` with a probed, powered driver (null when the probe found
// none); `reset` the start-up's result.
template <typename Body>
void withChip(Camera& c, uint32_t* reset, Body body) {
    c.run(
        [&] {
            Cs40l60Supply supply;
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusCS40L60* af = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            if (af) {
                af->PowerOn();
                *reset = af->Reset();
            }
            body(af);
            delete af;
            delete smb;
        },
        1500000);
}

inline size_t writesTo(const sim::Cs40l60Chip& chip, uint16_t reg) {
    const auto& w = chip.writes();
    return static_cast<size_t>(std::count_if(w.begin(), w.end(), [&](auto& p) { return p.first == reg; }));
}

}  // namespace camtest
