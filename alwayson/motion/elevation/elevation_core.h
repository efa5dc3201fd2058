// The elevation service's numbers (plain code): filtered pressure into
// altitude, metres ascended and descended, the history, floors and gain
// at every step record, and the 32-byte elevation record.
#pragma once
#include <stdint.h>

#include "alwayson/motion/elevation/elevation_gain.h"
#include "alwayson/motion/elevation/elevation_history.h"
#include "alwayson/motion/elevation/floor_tracker.h"
#include "alwayson/motion/elevation/pressure_filter.h"

inline constexpr uint32_t kMtqElevationRecordBytes = 32;

class MtqElevationCore {
public:
    // Every switch on: the filter starts over.
    void restartFilter();
    // One pressure sample; true with `out` for a new filtered value.
    bool pressureSample(float pressure, float temperature, uint64_t t, MtqPressureOutput* out);
    // One 64-byte step record: the elevation steps, then the record, and
    // the per-record values start again.
    void stepRecord(const uint8_t* record, uint8_t out[kMtqElevationRecordBytes]);

    MtqPressureFilter filter;
    MtqElevationHistory history;
    MtqFloorTracker floors;
    MtqElevationGain gain;
    uint8_t hasPrevious = 0;
    float previousAltitude = 0;
    float ascended = 0, descended = 0;  // m, only grow
    uint8_t mode = 0, recentMotion = 0, motionCountdown = 0;
    int16_t temperature = 32767;
    float noiseRange = -1;
    float pressureSum = 0;
    uint64_t pressureCount = 0;
};
