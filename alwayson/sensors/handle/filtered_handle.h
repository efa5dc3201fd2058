// The accelerometer's handle: while every client asks for the native rate
// (1250 us) or slower, the chip runs at that rate and the clients are
// served from low-passed samples (a second-order IIR per axis, about a
// sixteenth of the sample rate); the type-211 copy keeps the raw axes.
// Plain code.
#pragma once
#include "alwayson/hub/service/iir_filter.h"
#include "alwayson/sensors/handle/sensor_handle.h"

inline constexpr uint8_t kFilterEnable = 1u << 0;  // filter when the rate allows
inline constexpr uint8_t kFilterActive = 1u << 1;
inline constexpr uint8_t kFilterNative = 1u << 2;  // run at the native rate

class FilteredSensorHandle : public SensorHandle {
public:
    // `calibratedState` points at the sensor's enable state: samples are
    // filtered only in its calibrated state (2).
    FilteredSensorHandle(SensorMux& mux, const uint32_t* calibratedState);

    uint32_t currentInterval() override;
    uint32_t deliver(const SensorRecord& record, uint32_t mode, uint32_t flags, RecordSink sink,
                     void* context) override;

    bool filtering() const { return flags & kFilterActive; }
    const IIRFilter& filter(uint32_t axis) const { return filters_[axis]; }

    uint32_t nativeLimit = 1250;
    uint32_t warmUp = 8;

private:
    const uint32_t* state_;
    IIRFilter filters_[3] = {};
};
