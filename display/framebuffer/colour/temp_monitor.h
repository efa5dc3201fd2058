// GLB::TempMonitorHandler: the SMC's temperature sensors as the panel
// compensators' keys. One sensor (0D) gives the panel temperature; fourteen
// (2D), smoothed, give every sixth update an 18 x 18 zone grid through a
// fixed linear model. The compensators take the results through two
// sinks (once `init` binds them, the temperature compensator's table
// record and the 2D compensator's record); the SMC is read through the
// reader the pipe hands in (0 when the key was read).
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class TemperatureCompensator;
class TemperatureCompensator2D;

class TempMonitorHandler : public HeapObject {
public:
    static constexpr unsigned kSensors = 14, kZones = 18, kAxis = 17;
    // The sensors a reading takes (the pipe chooses).
    enum State : uint32_t { kNone = 0, kPoint = 1, kMap = 2, kBoth = 3 };
    using SmcReader = uint32_t (*)(void* context, uint32_t key, float* value);
    // The zone grid in 16.16, row-major; the panel temperature in 16.16.
    using GridSink = uint32_t (*)(void* context, const int32_t zones[kZones][kZones]);
    using TemperatureSink = uint32_t (*)(void* context, int32_t temperature);

    TempMonitorHandler(SmcReader reader, void* context) : reader_(reader), context_(context) {}
    void set_sinks(GridSink grid, TemperatureSink temperature, void* context) {
        grid_ = grid, temperature_ = temperature, sinkContext_ = context;
    }
    // Keeps the pipe and both compensators, which take the results from
    // then on, and clears the settings; false when one is missing.
    bool init(void* pipe, TemperatureCompensator2D* second, TemperatureCompensator* temperature);
    // The grid's positions in pixels, per axis ascending, as the 2D
    // compensator's zone axes.
    uint32_t set_grid(const int32_t x[kAxis], const int32_t y[kAxis]);
    const int32_t* grid_axis(unsigned axis) const { return axis ? gridY_ : gridX_; }
    // Both enables on, the reading interval (seconds) and a fresh start.
    void start(float intervalSeconds);
    bool enabled() const { return enabled_[0] && enabled_[1]; }
    float interval() const { return interval_; }
    void set_state(uint32_t state) { state_ = state & kBoth; }
    // The host's choice of the default correction (kept for it to read).
    void set_default_correction(bool on) { defaultCorrection_ = on; }
    bool default_correction() const { return defaultCorrection_; }
    uint32_t state() const { return state_; }
    void set_override(bool on, float temperature) { override_ = on, overrideTemperature_ = temperature; }
    // The panel's alternate point sensor, for every monitor from now on.
    static void select_alternate_sensor() { __atomic_store_n(&alternate_, true, __ATOMIC_RELAXED); }
    static bool alternate_sensor() { return __atomic_load_n(&alternate_, __ATOMIC_RELAXED); }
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
    static uint32_t temperature_record(void* self, int32_t temperature);
    static uint32_t zone_record(void* self, const int32_t zones[kZones][kZones]);
    void* pipe_ = nullptr;
    TemperatureCompensator2D* second_ = nullptr;
    TemperatureCompensator* temperatureTable_ = nullptr;
    int32_t gridX_[kAxis] = {}, gridY_[kAxis] = {};
    bool enabled_[2] = {};
    bool defaultCorrection_ = false;
    float interval_ = 0;
    uint32_t state_ = kNone;
    static bool alternate_;
    float s_[kSensors] = {};
    bool first_ = true, override_ = false;
    float overrideTemperature_ = 0;
    int32_t counter_ = 0;
};

}  // namespace GLB
