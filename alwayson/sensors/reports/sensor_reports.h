// A sensor's four state channels in the I/O report group "Radez Sensors":
// "<name> power" (OFF, ON), "power mode" (OFF, LNM, LPM), "sample interval"
// (one state per supported interval, then "off") and "batch interval" (1 s
// down to 1 ms, then "off"), each the time spent and the entries per state
// of the sensor's power logs.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/power_log.h"
#include "alwayson/sensors/pressure/bmp284_compensation.h"

inline constexpr uint32_t kSensorBatchBuckets = 10;
extern const uint32_t kSensorBatchIntervals[kSensorBatchBuckets];

class SensorReports {
public:
    // Registers the four groups from `identifier` on; false when the report
    // table refused one (the sensor runs without its reports).
    bool registerGroups(uint64_t identifier, const char* name, PowerLogState* logs[4], const SensorRate* rates,
                        uint32_t rateCount);
    bool registered() const { return registered_; }

private:
    static constexpr uint32_t kMaxIntervals = 15;
    char powerName_[24] = {};
    char intervalNames_[kMaxIntervals + 1][12] = {};
    char batchNames_[kSensorBatchBuckets + 1][12] = {};
    const char* intervalList_[kMaxIntervals + 1] = {};
    const char* batchList_[kSensorBatchBuckets + 1] = {};
    bool registered_ = false;
};

// The bucket of a value in a longest-first list of thresholds: the off
// state (the list's length) for 0, else the first threshold at most the
// value, else the last one.
uint32_t sensor_bucket(uint32_t value, const uint32_t* thresholds, uint32_t count);
