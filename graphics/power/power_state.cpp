#include "graphics/power/power_state.h"

#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"

vrez_power_tables vrezPowerTables;

uint8_t* vrezPowerStateObject() {
    return static_cast<uint8_t*>(vrezRuntimePointer(vrez_layout::kPowerRecord, vrez_ps::kBytes, 8));
}

void vrezPowerTablesFetch() {
    vrez_power_tables& t = vrezPowerTables;
    t = {};
    const uint8_t* c = vrez_host.hwconfig;
    if (!c) return;
    memcpy(&t.states, c + vrez_pt::kLevelCount, 4);
    if (t.states > vrez_pt::kMaxStates) t.states = vrez_pt::kMaxStates;  // the tables' room
    memcpy(t.share, c + vrez_pt::kShare, sizeof t.share);
    memcpy(t.v1, c + vrez_pt::kVoltage1, sizeof t.v1);
    memcpy(t.v2, c + vrez_pt::kVoltage2, sizeof t.v2);
    memcpy(t.x, c + vrez_pt::kX, sizeof t.x);
    memcpy(&t.threshold, c + vrez_pt::kThreshold, 4);
    for (uint32_t s = 0; s < vrez_pt::kMaxStates; ++s) {
        uint32_t time;
        memcpy(&time, c + vrez_pt::kTime + 4 * s, 4);
        t.f[s] = time ? 1000.0f / float(time) : 0.0f;
    }
}
