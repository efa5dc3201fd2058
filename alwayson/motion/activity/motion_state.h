// The motion state module: the activity engine of the motion library, on
// the "zma" run loop. It takes the 100 Hz accelerometer stream 32 samples
// at a time while somebody listens to its activity or step channel, keeps
// the preprocessor's views, runs the quiescence machine every batch and,
// every 128 new 50 Hz samples once 256 are held, the classifier, both
// driving machines and the step publication; every batch it merges the
// verdicts into one summary and publishes it when it changed.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/activity_summary.h"
#include "alwayson/motion/activity/band_listeners.h"
#include "alwayson/motion/activity/carry_position.h"
#include "alwayson/motion/activity/class_model.h"
#include "alwayson/motion/activity/driving_machine.h"
#include "alwayson/motion/activity/driving_scores.h"
#include "alwayson/motion/activity/features.h"
#include "alwayson/motion/activity/pace_tracker.h"
#include "alwayson/motion/activity/quiescence_machine.h"
#include "alwayson/motion/activity/sample_preprocessor.h"
#include "alwayson/motion/activity/step_detector.h"
#include "alwayson/motion/activity/step_record.h"
#include "alwayson/motion/activity/youth_fitness.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"

inline constexpr uint32_t kMtqActivityRecordBytes = 120, kMtqActivityStreamBytes = 80;
inline constexpr uint32_t kMtqDecisionSamples = 128;

// The classifier features as a spectrum listener: they read the 50 Hz
// samples in time order, copied here from the ring.
class MtqFeatureListener final : public MtqSpectrumListener {
public:
    bool acceptsRate(uint32_t rate) override { return features.acceptsRate(float(rate)); }
    bool wantsWindowed(uint32_t rate) override { return features.wantsWindowed(float(rate)); }
    void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float* sum) override;

    MtqClassifierFeatures features;

private:
    float samples_[3][kMtqViewSamples] = {};
};

class MtqMotionStateModule final : public MtqRegistryEntry {
public:
    MtqMotionStateModule();
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

    // One batch of 32 samples, as the accelerometer handler takes them.
    void takeBatch(const MtqAxisSample* batch);

    MtqAxesRing accel100;
    MtqSamplePreprocessor preprocessor;
    MtqQuiescenceMachine quiescence;
    MtqGaussianClassModel model;
    MtqClassPosterior posterior{&model};
    MtqDrivingStateMachine a1, a2;
    MtqDrivingScores scores;
    MtqFeatureListener features;
    MtqBandFeatures bands;
    MtqEnergyProbe energy;
    MtqCarryPositionClassifier carry;
    MtqPaceTracker pace;
    MtqStatRing<kMtqViewSamples> cadences;
    MtqStepDetector steps;
    MtqYouthFitnessFilter youth;
    uint64_t interval50 = 20000;   // µs
    uint32_t averageInterval = 0;  // µs, of the 100 Hz samples
    float heightM = 1.7f;
    float bodyCoefficients[2] = {0.7055f, 1.8333f};
    uint8_t youthFitness = 0;

    // Context the host's commands give.
    uint64_t gpsSpeedTime = 0;
    float gpsSpeed = 0;  // m/s
    float gpsLowBoundSpeed = 0;
    float gpsLowBoundTime = 0;  // µs
    uint8_t flags = 0;
    uint8_t confirm = 0;
    uint8_t latchSeen = 0, latchCurrent = 0, latchPrevious = 0;
    uint8_t notice[2] = {};
    uint64_t noticeTime = 0;
    uint8_t simulate = 0;
    MtqActivitySummary simulated = {};
    uint8_t simulateYouth = 0, youthValue = 0;

    uint32_t lastClassCode = 0;
    uint64_t referenceTime = 0;  // µs, the classifier's first decision since its posterior restarted
    float publishedSteps = 0;
    uint64_t lastStepTime = 0;
    MtqActivitySummary lastPublished = {};

private:
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onDemand(void* self, RunLoopEventSource*);
    static uint32_t onNotice(void* self, RunLoopEventSource*);
    static uint32_t onYouthRecords(void* self, RunLoopEventSource*);
    static void sendGaitRecord(void* self, const uint8_t* record);
    void measureInterval(uint64_t timestamp);
    bool schedule();  // true at a decision point
    void decide();
    void publishCarryPosition();
    void classify();
    void runSteps();
    void updateFlags(uint64_t now);
    void mergeAndPublish(bool decision, bool classified);
    void publishSteps(bool decision);
    // The host's context (motion_state_commands.cpp).
    void gpsSpeedCommand(const uint8_t* record);
    void heightCommand(const uint8_t* record);
    void simulateCommand(const uint8_t* record);

    MtqQelService* service_ = nullptr;
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accel_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqMailboxClient<4> notice_{&mtq_channels::placementNotice};
    MtqQueueClient<MtqAttitudeRecord, kMtqAttitudeRing> youth_{&mtq_channels::attitudeAccelRate,
                                                               &mtq_channels::attitudeAccelRateBuffer};
    MtqDispatcherListener activityDemand_{&mtq_channels::activity}, stepDemand_{&mtq_channels::stepCount};
    uint64_t previousTimestamp_ = 0, intervalSum_ = 0;
    uint32_t intervalCount_ = 0;
    bool classifiedThisBatch_ = false;
};
