#include "alwayson/sensors/reports/sensor_reports.h"

#include <stdio.h>

#include "alwayson/hub/service/hub_log.h"
#include "ziv/ioreport.h"

const uint32_t kSensorBatchIntervals[kSensorBatchBuckets] = {1000000, 500000, 200000, 100000, 50000,
                                                             20000,   10000,  5000,   2000,   1000};

namespace {

const char* const kPowerNames[] = {"OFF", "ON"};
const char* const kModeNames[] = {"OFF", "LNM", "LPM"};

uint64_t state_value(void* context, uint32_t channel, uint64_t* second) {
    uint32_t entries = 0;
    uint32_t time = static_cast<PowerLogState*>(context)->read(channel, &entries, Qel_get_current_timestamp());
    if (second) *second = entries;
    return time;
}

}  // namespace

uint32_t sensor_bucket(uint32_t value, const uint32_t* thresholds, uint32_t count) {
    if (value == 0 || count == 0) return count;
    for (uint32_t i = 0; i < count; ++i)
        if (thresholds[i] <= value) return i;
    return count - 1;
}

bool SensorReports::registerGroups(uint64_t identifier, const char* name, PowerLogState* logs[4],
                                   const SensorRate* rates, uint32_t rateCount) {
    if (rateCount > kMaxIntervals) rateCount = kMaxIntervals;
    snprintf(powerName_, sizeof powerName_, "%s power", name);
    for (uint32_t i = 0; i < rateCount; ++i) {
        snprintf(intervalNames_[i], sizeof intervalNames_[i], "%u", rates[i].interval);
        intervalList_[i] = intervalNames_[i];
    }
    intervalList_[rateCount] = "off";
    for (uint32_t i = 0; i < kSensorBatchBuckets; ++i) {
        snprintf(batchNames_[i], sizeof batchNames_[i], "%u", kSensorBatchIntervals[i]);
        batchList_[i] = batchNames_[i];
    }
    batchList_[kSensorBatchBuckets] = "off";
    struct Channel {
        const char* second;
        uint32_t states;
        const char* const* names;
    };
    const Channel channels[4] = {{powerName_, 2, kPowerNames},
                                 {"power mode", 3, kModeNames},
                                 {"sample interval", rateCount + 1, intervalList_},
                                 {"batch interval", kSensorBatchBuckets + 1, batchList_}};
    for (uint32_t k = 0; k < 4; ++k) {
        _ziv_ioreport_group g{identifier + k,     "Radez Sensors",        channels[k].second, 0, 0,
                              channels[k].states, ZIV_IOREPORT_KIND_STATE};
        if (ZIV_ioreport_add_state(&g, state_value, logs[k]) != 0) return false;
        ZIV_ioreport_set_channel_names(identifier + k, channels[k].states, channels[k].names);
    }
    registered_ = true;
    return true;
}
