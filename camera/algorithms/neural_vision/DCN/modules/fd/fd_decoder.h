// The face decoder: the per-cell outputs of the face network (box, class,
// pitch, yaw, roll and distance heads) become candidate faces, overlapping
// ones are suppressed, the primary face is selected (optionally inside a
// circular field of view) and its pose and distance are smoothed over the
// frames in which the same face is seen.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

// Double-exponential smoothing (level and trend).
struct FwDetectorDblExpTemporalFilter {
    float alpha = 0.5f;
    float beta = 0.5f;
    int32_t state = 0;
    float level = 0.0f;
    float trend = 0.0f;
    float filter(float v);
    void reset() { state = 0, level = 0.0f, trend = 0.0f; }
};

// The same over angles in degrees: the input is brought next to the level,
// the output wrapped into [rangeStart, rangeStart + 360).
struct FwDetectorDblExpTemporalDegreeAngleFilter : FwDetectorDblExpTemporalFilter {
    float rangeStart = -180.0f;
    float filter(float angle);
};

// Area of [x, x + w] x [y, y + h] inside the circle of centre (cx, cy),
// radius r.
float fwDetectorRectCircleIntersectArea(float x, float y, float w, float h, float cx, float cy, float r);

// The same-face test of two boxes (also the UX feedback's track test).
bool fwDetectorFacesOverlap(const sCIspFwDetectorFace& a, const sCIspFwDetectorFace& b);

struct FwDetectorFdDecoderConfig {
    uint32_t imageWidth, imageHeight;
    uint32_t netWidth, netHeight;  // 216, 256
    float selectThreshold, selectThresholdHigh, candidateThreshold;
    uint32_t heads[6];  // box, class, pitch, yaw, roll, distance
};

class FwDetectorFdDecoder {
public:
    static constexpr uint32_t kMaxCandidates = 56;  // the grid's cells
    static constexpr uint32_t kMaxBins = 72;
    static constexpr uint32_t kMaxOutputs = 294;
    static constexpr uint32_t kScratchBytes = kMaxCandidates * sizeof(sCIspFwDetectorFace) + 16 * 4;  // 4,768
    static constexpr uint64_t kTrackGap = 600000;

    // The tables are the bins of heads D (yaw), C (pitch), E (roll, degrees)
    // and F (distance); the scratch holds the candidates.
    bool start(const FwDetectorFdDecoderConfig& cfg, FwDetectorBuffer tableD, FwDetectorBuffer tableC,
               FwDetectorBuffer tableE, FwDetectorBuffer tableF, FwDetectorBuffer scratch, bool singleFrame,
               const sCIspFwDetectorFdFov& fov);
    // Rows of cells, each cell the L outputs of the heads (32-bit floats).
    bool process(const FwDetectorBuffer* cells, uint64_t timeStamp, uint32_t sensitivity,
                 sCIspFwDetectorFDResults& result, float& thresholdUsed);
    uint32_t selectFace(const sCIspFwDetectorFace* faces, uint32_t count, float threshold, uint32_t& eligible) const;

    void setSingleFrameMode(bool on);
    void setFov(const sCIspFwDetectorFdFov& fov) { mFov = fov; }
    void checkpoint(sCIspFwDetectorFdPostProcCheckpoint& cp) const;
    void resume(const sCIspFwDetectorFdPostProcCheckpoint& cp);
    void endTrack();
    void stop() { mCandidates = nullptr; }
    bool trackValid() const { return mTrackValid; }
    bool singleFrame() const { return mSingleFrame; }

private:
    float binExpectation(const float* out, uint32_t n, const float* table) const;
    float rollOf(const float* out) const;

    FwDetectorFdDecoderConfig mCfg{};
    uint32_t mOutputs = 0;
    uint32_t mHeadAt[6] = {};
    const float* mTableC = nullptr;
    const float* mTableD = nullptr;
    const float* mTableF = nullptr;
    sCIspFwDetectorFace* mCandidates = nullptr;  // in the caller's scratch
    mutable float mSoftmax[kMaxBins] = {};
    float mRollCos[kMaxBins] = {}, mRollSin[kMaxBins] = {};
    bool mSingleFrame = false;
    sCIspFwDetectorFdFov mFov{};
    bool mTrackValid = false;
    uint8_t mLastFace[kFwDetectorFaceHead] = {};
    uint64_t mLastTime = 0, mTimeSince = 0;
    FwDetectorDblExpTemporalFilter mPitch, mYaw;
    FwDetectorDblExpTemporalDegreeAngleFilter mRoll;
    FwDetectorDblExpTemporalFilter mDistance;
};
