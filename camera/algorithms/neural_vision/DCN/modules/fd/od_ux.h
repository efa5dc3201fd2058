// The object detector (the resize of the whole reduced image onto the
// network's 128 x 128 input; its 32 x 32 output map as a smoothed object
// score) and the UX feedback, which joins the face, the object result and
// the latest depth map into the depth distance at the face, the depth
// engagement flags and the code telling the user what to change.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/ad_records.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_decoder.h"

#pragma pack(push, 1)
struct FwDetectorOdPreProcConfig {
    char version[8];
    uint32_t imageHeight, imageWidth;
    uint32_t reducedHeight, reducedWidth;
    char inputName[64];
    uint32_t dstHeight, dstWidth;
    uint32_t input[2];
    float inputScale;
    uint32_t reserved108;
};
static_assert(sizeof(FwDetectorOdPreProcConfig) == 112);

struct FwDetectorOdPostProcConfig {
    char version[8];
    uint32_t imageHeight, imageWidth;
    char outputName[64];
    uint32_t mapHeight, mapWidth;
    uint32_t one;
    uint32_t skipInput;  // non-zero: no object input is prepared
    float scale;
    uint32_t reserved100;
    float pixelThreshold, scoreThreshold;
    float dequantMin, dequantMax;
};
static_assert(sizeof(FwDetectorOdPostProcConfig) == 120);

struct FwDetectorUxFeedbackProcConfig {
    uint32_t imageHeight, imageWidth;
    uint16_t minDepth, maxDepth;
    float minValidFraction;
};
#pragma pack(pop)

const FwDetectorOdPreProcConfig& FwDetectorOdPreProcBuiltin();
const FwDetectorOdPostProcConfig& FwDetectorOdPostProcBuiltin();
const FwDetectorUxFeedbackProcConfig& FwDetectorUxFeedbackProcBuiltin();

class FwDetectorOdPreProc {
public:
    bool start(const FwDetectorOdPreProcConfig& cfg, uint32_t platform);
    bool process(FwDetectorCropResizeCfg& out) const;

private:
    FwDetectorOdPreProcConfig mCfg{};
    uint32_t mPlatform = 0;
};

class FwDetectorOdPostProc {
public:
    static constexpr uint64_t kTrackGap = 600000;
    bool start(const FwDetectorOdPostProcConfig& cfg, bool singleFrame, uint32_t platform);
    bool process(const FwDetectorBuffer& output, uint64_t timeStamp, sCIspFwDetectorOdResults& result);
    float computeOdScore(const FwDetectorBuffer& output, float pixelThreshold);
    const FwDetectorOdPostProcConfig& config() const { return mCfg; }

private:
    FwDetectorOdPostProcConfig mCfg{};
    float mMap[32][32] = {};
    bool mSingleFrame = false;
    uint64_t mLastTime = 0, mTimeSince = 0;
    FwDetectorDblExpTemporalFilter mFilter;
    uint32_t mPlatform = 0;
};

class FwDetectorUxFeedbackProc {
public:
    static constexpr uint64_t kTrackGap = 600000, kDepthAge = 3000000;
    bool start(const FwDetectorUxFeedbackProcConfig& cfg, bool singleFrame, uint32_t platform);
    bool process(const FwDetectorBuffer& depth, uint64_t faceTime, uint64_t depthTime, uint32_t status, uint32_t spare,
                 const sCIspFwDetectorFace& face, const sCIspFwDetectorOdResults& od, sCIspFwDetectorADResults& ad);
    float computeDepthDistance(const FwDetectorBuffer& depth, const sCIspFwDetectorBoundingBox& face);

private:
    FwDetectorUxFeedbackProcConfig mCfg{};
    bool mSingleFrame = false;
    bool mTrackValid = false;
    uint8_t mFace[kFwDetectorFaceHead] = {};
    uint64_t mFaceTime = 0;
    FwDetectorDblExpTemporalFilter mDistance;
    float mLastDistance = -1.0f;
    uint32_t mLastStatus = 0;
    uint64_t mLastDistanceTime = 0, mLastStatusTime = 0;
    uint32_t mPlatform = 0;
    uint16_t mSamples[1568] = {};
};
