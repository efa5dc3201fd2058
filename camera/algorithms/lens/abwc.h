// The adaptive bandwidth controller: a per-axis high-pass on orientation
// whose cut-off falls while the camera turns less than a threshold and
// rises while it turns more; the night-mode variant with settle timers
// (one common cut-off, a settled verdict) and the table that maps a motion
// metric to the night filter's least cut-off. The workers live inline in
// their holder's records: nothing is allocated.
#pragma once
#include <stdint.h>

#include "camera/foundation/maths/gvs_math.h"

struct ABWC_AxisWorker {
    float angleThreshold;  // rad
    float gain;
    float fcMinHz, fcMaxHz;
    float fcHz;  // the current cut-off
};

struct ABWC_Worker_Parameters {
    struct {
        float angleThreshold, gain, fcMinHz, fcMaxHz;
    } axis[3];
};

struct ABWC_WorkerStruct {
    ABWC_AxisWorker axis[3];  // X, Y, Z
};

struct ABWC_SettleSet {
    uint32_t settleCount, unsettleCount, atMinCount;
    float rateThreshold;    // rad/s
    float defaultInterval;  // s
};

struct ABWC_wSettleTimer_WorkerStruct {
    ABWC_AxisWorker axis[3];
    float lastMetric;
    ABWC_SettleSet sets[2];
    uint32_t settleSetIndex;
    const ABWC_SettleSet* settleSet;
    float intervalS;
    bool atMin[3];
    uint32_t settleCounter, unsettleCounter, atMinCounter;
    // Samples whose interval gave no rate estimate.
    uint32_t irregular;
    float rates[3];
    double prevAngles[3];
    bool settled;
};

// The defaults (or `params`), each cut-off at its axis's least.
void initAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* w, const ABWC_Worker_Parameters* params);
void initAdaptiveBandwidthControllerWorkersWSettleTimer(ABWC_wSettleTimer_WorkerStruct* w);
// One step: prev follows q through the high-pass; out = conj(prev) . q.
_sQuaternion perAxisAdaptiveBandwidthController(const _sQuaternion* q, _sQuaternion* prev, double dt,
                                                ABWC_WorkerStruct* w, _sQuaternion* out);
// The night variant; `rates` the sample's gyro rates (unused by the
// estimate, which comes from the orientation's own angles).
_sQuaternion perAxisAdaptiveBandwidthControllerWSettleTimers(const _sQuaternion* q, _sQuaternion* prev, double dt,
                                                             ABWC_wSettleTimer_WorkerStruct* w, const float* rates,
                                                             _sQuaternion* out);

class CFcminLookupTable {
public:
    static constexpr int kRows = 5;
    CFcminLookupTable();
    float computeFcMinLUTValue(float metric);
    bool isLUTValAboveMin() const { return aboveMin; }

    bool enabled, aboveMin;
    int32_t count;
    float values[kRows], thresholds[kRows];
};
