// GLB::TempMonitorHandler: the SMC's temperature sensors as the panel
// compensators' keys. One sensor (0D) gives the panel temperature; fourteen
// (2D), smoothed, give every sixth update an 18 x 18 zone grid through a
// fixed linear model. The compensators take the results through two
// sinks; the SMC is read through the reader the pipe hands in (0 when the
// key was read).
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class TempMonitorHandler : public HeapObject {
public:
    static constexpr unsigned kSensors = 14, kZones = 18;
    using SmcReader = uint32_t (*)(void* context, uint32_t key, float* value);
    // The zone grid in 16.16, row-major; the panel temperature in 16.16.
    using GridSink = uint32_t (*)(void* context, const int32_t zones[kZones][kZones]);
    using TemperatureSink = uint32_t (*)(void* context, int32_t temperature);

    TempMonitorHandler(SmcReader reader, void* context) : reader_(reader), context_(context) {}
    void set_sinks(GridSink grid, TemperatureSink temperature, void* context) {
        grid_ = grid, temperature_ = temperature, sinkContext_ = context;
    }
    void set_override(bool on, float temperature) { override_ = on, overrideTemperature_ = temperature; }
    void set_alternate_sensor(bool on) { alternate_ = on; }
    void restart() { first_ = true, counter_ = 0; }

    uint32_t get_0D_sensor_value(float* out);
    uint32_t get_2D_sensor_values(float out[kSensors]);
    uint32_t compute_2D_temperature(const float* values);
    uint32_t get_panel_temperature(const float* value);
    // The grid the model gives for smoothed values (the override: 30.0).
    void grid(int32_t zones[kZones][kZones]) const;
    const float* smoothed() const { return s_; }

private:
    bool read(uint32_t key, float* value);
    SmcReader reader_;
    void* context_;
    GridSink grid_ = nullptr;
    TemperatureSink temperature_ = nullptr;
    void* sinkContext_ = nullptr;
    float s_[kSensors] = {};
    bool first_ = true, override_ = false, alternate_ = false;
    float overrideTemperature_ = 0;
    int32_t counter_ = 0;
};

}  // namespace GLB
