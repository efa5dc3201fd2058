// The sensor rails a probe raises before it reads the chip. A refusal
// lowers them again, or the next row of the probe list would raise their
// use counts once more.
#pragma once
#include <string.h>

#include "camera/foundation/device/power_supply.h"

template <typename Sensor>
struct ProbeRails {
    explicit ProbeRails(unsigned long channel) {
        memset(&rail, 0xFF, sizeof rail);
        CPowerSupply* ps = CPowerSupply::instance;
        void* script = nullptr;
        powered = ps && ps->GetPowerRail(channel, ePowerRailSensor, &script) && script;
        if (powered) {
            ps->PowerRailMapping(script, &rail);
            Sensor::PowerOnSequence(rail);
        }
    }
    void Down() const {
        if (powered) Sensor::PowerOffSequence(rail);
    }
    sPowerRailInfo rail;
    bool powered = false;
};
