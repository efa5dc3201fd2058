// The thermal part's model set (make_zura_thermal_models).
#pragma once
#include "sim/board/board_extension.h"
#include "sim/devices/zura/thermal_map.h"
#include "sim/devices/zura/thermal_sampler_regs.h"
#include "sim/devices/zura/thermal_sensors.h"

namespace sim {

// A declaration is enough here, as the header uses the context only by reference.
struct ZuraBoardContext;

class ZuraThermalModels : public BoardExtension {
public:
    explicit ZuraThermalModels(ZuraBoardContext& context);
    ~ZuraThermalModels() override;

    ThermalSensorBlock& sensors() { return sensors_; }
    ThermalAlarmBlock& fast_die_alarms() { return fast_die_; }
    ThermalAlarmBlock& sochot_alarms() { return sochot_; }
    SamplerRegisters& sampler_registers() { return sampler_; }

private:
    // Kept for the destructor, which unmaps the four blocks.
    Bus& bus_;
    // The bus is given the addresses of these four members, so the object must not move while they
    // are mapped.
    ThermalSensorBlock sensors_;
    ThermalAlarmBlock fast_die_;
    ThermalAlarmBlock sochot_;
    SamplerRegisters sampler_;
};

}  // namespace sim
