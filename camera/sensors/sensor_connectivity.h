// A sensor channel's board connectivity: the system configurator's when
// one runs, else the connectivity table's entry; null for a channel past
// the table or with neither.
#pragma once
#include <stdint.h>

#include "camera/device/connectivity_table.h"
#include "camera/device/system_configurator.h"

inline const sConnectivity* SensorConnectivity(uint64_t channel) {
    if (CSystemConfigurator::instance) return CSystemConfigurator::instance->ConnectivitiesGet(static_cast<uint32_t>(channel));
    CConnectivityTable* t = CConnectivityTable::instance;
    return t && channel < CConnectivityTable::kMaxChannels ? &t->vcList[channel].connectivity : nullptr;
}
