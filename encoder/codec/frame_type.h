// The frame-type decision (CFrameType) and the adaptive B-frame count
// (AdaptiveB). In display order each frame becomes an IDR, an I, a P, a B
// or a non-reference B of a hierarchical group, with its temporal layer:
// key frames by frame count and by time, B runs of a fixed or adaptive
// length closed by a P before an IDR, hierarchical-P and -B groups.
#pragma once
#include <stdint.h>

#include "encoder/ratecontrol/rc_records.h"

inline constexpr uint32_t kFrameI = 0, kFrameP = 1, kFrameB = 2, kFrameIdr = 3, kFrameNonRefB = 11, kFrameNone = 13;
inline constexpr uint32_t kNoIdrPeriod = 0xFFFFFFFFu;

struct sCFrameTypeInitParams {
    uint64_t keyIntervalTime;  // 1/10000 s; 0: no time rule
    uint32_t idrPeriod, idrPeriodCopy, bFrameCount, lowDelay;
    uint8_t allKeyFramesIdr;
    uint16_t hierPLayers;
    uint32_t hierPMode, expectedFrameRate, nonDroppableFrameRate, unused, hierarchicalMode;
};

struct sCFrameTypeState {
    uint64_t lastIdrFrame, lastKeyFrame, lastIdrStamp, lastKeyStamp, anchorPosition, baseStamp;
    uint32_t bRemaining;
    uint8_t inBRun, isLastPInGop, idrPending;
    uint16_t temporalId, layerId;
    uint32_t gopPosition, lastPosition, positionOffset;
    uint8_t transitionToPOnly;
    uint32_t adaptiveBCount, adaptiveBUsed;
};

class AdaptiveB {
public:
    void Init(uint32_t maxB, uint32_t delay, bool enabled, uint32_t codec);
    void UpdateStats(SliceType slice, uint32_t pctNumerator, uint32_t pctDenominator, int32_t motionSumA,
                     int32_t motionSumB, uint32_t motionWeight, uint32_t holdCount, uint32_t frameNumber);
    // The newest decision due by frame `n` (frame number + delay <= n):
    // true, its B-frame count, and the ring read past it.
    bool TakeDue(uint32_t n, uint32_t* bFrames);

    uint8_t enabled = 0;
    uint32_t codecType = 0;
    uint32_t maxBFrames = 0, currentBFrames = 0, previousBFrames = 0, decisionDelay = 5;

private:
    struct Decision {
        uint32_t frameNumber, bFrames, expiry;
    };
    static constexpr int kRing = 8, kHistory = 4;
    void rememberPercent(int8_t* values, int count, int8_t pct);
    uint32_t decide(uint32_t avgA, uint32_t avgB, uint32_t pctDenominator, uint32_t holdCount) const;
    int8_t pctP[2] = {-1, -1}, pctB[3] = {-1, -1, -1};
    int8_t minPctP = -1, minPctB = -1;
    uint32_t motionA[kHistory] = {}, motionB[kHistory] = {}, motionWeight[kHistory] = {};
    uint32_t lastPFrame = 0, prevPFrame = 0;
    Decision ring[kRing] = {};
    int read = 0, write = 0, held = 0;
};

struct sFrameTypeAnswer {
    uint32_t frameType;
    uint16_t temporalId, layerId;
    uint32_t isLastPInGop, hierarchicalMode;
};

class CFrameType {
public:
    void init(const sCFrameTypeInitParams* params);
    void UpdateFpsAndDuration(float fps, float duration);
    void SetTransitionToPOnly(bool on) { current->transitionToPOnly = on; }
    void SelectPass(uint32_t pass);
    sFrameTypeAnswer FrameType(RCFrameInfo* info, unsigned* lowDelayOut, AdaptiveB& adaptive);

    uint32_t HierarchicalMode() const { return params.hierarchicalMode; }
    static uint8_t afterKeyFrame;

private:
    void firstFrame(RCFrameInfo* info, AdaptiveB& adaptive);
    void intervals(int32_t timeScale);
    void markKey(uint64_t n, uint64_t s, uint32_t r, bool periodPassed, bool byTime);
    void markIdr(uint64_t n, uint64_t s, uint32_t r, bool periodPassed, bool byTime);
    uint32_t flatRule(uint64_t n, uint64_t s, uint32_t r, bool keyDue, bool idrDue, bool keyByN, bool idrByN,
                      bool keyByT, bool idrByT, AdaptiveB& adaptive);
    uint32_t hierarchicalRule(RCFrameInfo* info, bool timeActive, bool keyDue, bool idrDue, bool keyByN, bool idrByN,
                              bool keyByT, bool idrByT, AdaptiveB& adaptive);
    uint32_t fullCount(const AdaptiveB& adaptive) const;

    sCFrameTypeInitParams params{};
    uint64_t keyPeriodFrames = 0, idrPeriodFrames = 0;
    uint64_t keyInterval = 0, keyIntervalTol = 0, idrInterval = 0, idrIntervalTol = 0;
    uint8_t timeKeyed = 0;
    int32_t lastTimeScale = 0;
    uint32_t frameType = kFrameNone;
    uint8_t bFramesEnabled = 0;
    uint64_t firstStamp = 0;
    double baseInterval = 0, frameDurationTs = 0, fps = 0;
    uint32_t frameTypeRequest = 0, passSelect = 0;
    sCFrameTypeState states[2] = {};
    sCFrameTypeState* current = &states[0];
};
