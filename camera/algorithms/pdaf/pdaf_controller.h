// PDAF::Controller: the decision stage of one phase-detection channel.
// Once per processed frame it takes the frame description, the scene's
// main and correlation summaries and the intent's tuning, and gives one
// Output: the status, where the lens should go with its smoothing and
// step limits, stability and availability, and, when the correlation
// watcher sees a defocus jump, the lens positions of a contrast sweep. It
// yields to a fallback method when phase detection is too weak (enter and
// abort thresholds, a duty hold), and runs the two focusing behaviours.
// It runs on the filter's task only; every input yields an output.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/algorithms/pdaf/pdaf_scene_defocus.h"
#include "camera/algorithms/pdaf/pdaf_types.h"

namespace PDAF {

struct LinearPoint {
    float x, y;
};
float LinearInterp(const LinearPoint* points, unsigned long count, float x);

void PrintFocusingBehavior(const FocusingBehavior& b);

class Controller {
public:
    void reset();
    void setFocusingBehavior(uint64_t time, const FocusingBehavior& b);
    Output run(const FocusTuning& tuning, bool focusRequested, int32_t intent, unsigned pixelPattern,
               const FrameInfo& frame, const SceneDefocus& main, const SceneDefocus& corr, int tilesProcessed,
               uint64_t time, int confidenceEnterOverride, int confidenceAbortOverride, uint8_t priority);
    // The default in-focus block of an output.
    static InFocusRegion DefaultInFocus();

    uint8_t debugFlags = 0;  // bit 6 state log, bit 7 correlation log
    FocusingBehavior behavior = {};
    uint64_t inFocusStartTime = 0;
    uint32_t inFocusPos = 0;
    uint8_t fallbackInProgress = 0;
    uint64_t dutyCount = 0, dutyBudget = 0;
    uint64_t lockRequestTime = 0;
    uint8_t lockYieldToFallback = 0, lockDidYieldToFallback = 0, lockCompleted = 0;
    int32_t lockScanGoal = 0, lockScanRemaining = 0;
    bool forced = false;
    float smoothedConfidence = -1.0f, smoothedValid = -1.0f;
    float history[15] = {};
    int32_t counter = 0, triggerCount = 0;
    float stable[6] = {};
    int32_t stableCount = 0;
    int32_t minConf = 1500, minValid = 4;
    int32_t totalConf = 0, totalValid = 0;
    int32_t max = 0, min = 0, range = 0, max_stable = 0, min_stable = 0;

private:
    struct Begun {
        float smoothing, target;
        int32_t minStep, maxStep;
    };
    Begun begin(const FocusTuning::Control::Fallback& F, const FocusTuning::Control::Convergence& C,
                bool focusRequested, int32_t intent, const FrameInfo& f, const SceneDefocus& main, int tilesProcessed,
                uint64_t time);
    void update(const FocusTuning::Control::Fallback& F, const FrameInfo& f, const SceneDefocus& main, uint64_t time,
                int enterOverride, int abortOverride, Output& o);
    void watch(int32_t intent, const FrameInfo& f, const SceneDefocus& corr, const Begun& b, Output& o);
    void clearCorrelation();
    void setMinimums(int32_t intent, bool confident);
};

}  // namespace PDAF
