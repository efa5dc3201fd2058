// A sensor channel's board connectivity: the system configurator's when
// one runs, else the connectivity table's entry; null for a channel past
// the table or with neither.
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/system_configurator.h"

inline const sConnectivity* SensorConnectivity(uint64_t channel) {
    if (CSystemConfigurator::instance)
        return CSystemConfigurator::instance->ConnectivitiesGet(static_cast<uint32_t>(channel));
    CConnectivityTable* t = CConnectivityTable::instance;
    return t && channel < CConnectivityTable::kMaxChannels ? &t->vcList[channel].connectivity : nullptr;
}

class CImageSensor;
class CObject;
class CSMBusController;

// The host's module record of the channel's slot (null without one).
inline const void* SensorModuleRecord(uint32_t slot) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(sc ? sc->SensorModuleDeviceData(slot) : 0));
}

// The configuration byte of the channel's module storage (its serial
// section's first configuration code), 0 without one: image capture sets
// it before its probes run, a probe that tells modules apart reads it.
inline std::atomic<uint8_t> gSensorModuleConfig[6];
inline uint8_t SensorModuleConfig(uint32_t slot) { return slot < 6 ? gSensorModuleConfig[slot].load() : 0; }
inline void SensorModuleConfigSet(uint32_t slot, uint8_t config) {
    if (slot < 6) gSensorModuleConfig[slot].store(config);
}

// A board's probe of a driver that takes the host's module record of the
// channel's slot (null without one): its IsAttached on that record.
template <class Driver>
CImageSensor* SensorProbe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    const uint64_t module = sc ? sc->SensorModuleDeviceData(slot) : 0;
    return Driver::IsAttached(bus, name, parent, reinterpret_cast<const void*>(static_cast<uintptr_t>(module)), 0,
                              slot);
}
