/*
 * Ties a statistics filter to its channel's driver when it is made and shuts it down when
 * destroyed.
 */
#include "camera/stats/fe_stat_ridez.h"

#include "camera/device/resource_manager.h"

CFEStatRidez::CFEStatRidez(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel)
    : CFEStatZoro(name, parent, priority, poolSize, channel) {
    if (CIspRTResourceManager* rm = CIspRTResourceManager::instance) {
        const auto ch = static_cast<uint32_t>(channel);
        // Only the index's low bit counts: 3 gives unit 1.
        mUnit = rm->GetStatsIndex(ch) & 1;
        DriverBind(rm->GetStatsDrvHandle(ch));
    }
}

CFEStatRidez::~CFEStatRidez() {
    Stop();
    TearDown();
}
