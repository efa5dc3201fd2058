// The step detector (plain code): run by the motion state every `period`
// new 50 Hz samples, it reads the band features' peak tables to judge how
// periodic the motion is and what gait it looks like, picks the axis whose
// spectrum shows the steps best, low-passes it with a filter near the step
// frequency, counts falling crossings of a hysteresis band as steps once a
// bout of `needed` is confirmed, cuts bursts counted too fast, and keeps
// the stride and the totals the module publishes.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/band_listeners.h"
#include "alwayson/motion/activity/carry_position.h"
#include "alwayson/motion/activity/sample_preprocessor.h"
#include "alwayson/motion/activity/step_model.h"
#include "alwayson/motion/activity/step_record.h"
#include "alwayson/motion/activity/step_peaks.h"
#include "alwayson/motion/activity/step_state_machine.h"
#include "alwayson/motion/core/stat_ring.h"

inline constexpr uint8_t kMtqPlainSession = 0, kMtqActivitySession = 17;

class MtqStepDetector {
public:
    void start(MtqSamplePreprocessor* p, MtqBandFeatures* b, MtqCarryPositionClassifier* c, const float* energy);
    void init();
    void configure(uint8_t type);
    void run();

    int32_t period = 128;
    uint64_t sampleInterval = 20000;  // µs
    float heightCm = 170;
    uint8_t forcedWalking = 0;
    MtqStepTotals totals;
    MtqStepStateMachine stepState;
    MtqPeakAssessment a25, a50;

    // The run's view, kept between runs.
    int32_t axis = -1;
    int32_t nextIndex = 0;
    int32_t stepCount = 0;
    int32_t closingSteps = 0;  // of this run: a walk's last, counted once it has ended
    float stride = 70.55f;
    int32_t mode = 0;
    int32_t confirmCount = 0, confirmState = 0, decision = 0;
    float threshold = 0.15f, thresholdFloor = 0.15f;
    float expectedPeriod = 0;  // s
    float walkingRatio = 0;
    int32_t checkCode = 0;
    uint8_t periodic = 0, use25 = 0, type = 31;
    int32_t needed = 8;

private:
    struct Bounds {
        float f, minFrequency, maxFrequency;
    };
    const MtqPeak* table(int32_t a) const;  // of the selected rate; 3 the sum
    void assess();
    void judgePeriodicity();
    void chooseMode();
    void searchCeiling();
    bool chooseAxis();
    void refillRaw();
    void checkMode();
    void checkPlausible();
    int32_t walkingCode();
    int32_t harmonicTest(const MtqPeak& c, const MtqPeak* t) const;
    int32_t doubleTest(const MtqPeak* t);
    int32_t countSamples(int32_t* end);
    int32_t takeCandidate(float dt);
    int32_t confirm(int32_t steps);
    int32_t lastStep();
    void bookkeeping(int32_t added, int32_t end);
    void keepPeakLists();
    float newestFrequency() const { return axis >= 0 ? history_[axis][1].frequency : 0; }

    MtqSamplePreprocessor* preprocessor_ = nullptr;
    MtqBandFeatures* bands_ = nullptr;
    MtqCarryPositionClassifier* carry_ = nullptr;
    const float* energy_ = nullptr;
    Bounds bounds_ = {};
    float e_ = 0;  // the periodicity energy in use
    MtqPeak axisFundamental_ = {}, axisHarmonic_ = {};
    MtqPeak history_[3][2] = {};  // [axis][older, newer]
    uint32_t historyCount_[3] = {};
    MtqHarmonicRing harmonics25_, harmonics50_;
    bool harmonicsAgree_ = false;
    MtqStatRing<64> raw_;
    MtqStatRing<4> frequencies_;
    MtqStatRing<kMtqViewSamples> amplitudes_;
    const MtqStepFilter* filter_ = nullptr;
    MtqPeak lists_[2][4][3] = {};  // [previous, current][x, y, z, sum]
    int32_t plausibleCount_ = 0, implausibleStreak_ = 2;
    float previousExpected_ = 0;
    uint8_t above_ = 0;
    float min_ = 0, max_ = 0;
    uint64_t sampleTime_ = 0, lastStepTime_ = 0, lastCountedTime_ = 0, boutStart_ = 0;
    uint64_t windowStart_ = 0, windowEnd_ = 0;
    float shortSum_ = 0, lastAmplitude_ = 0, meanLevel_ = 0;
    uint8_t double_ = 0;
    MtqCadenceRounding rounding_;
};
