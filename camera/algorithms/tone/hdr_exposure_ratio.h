// CAEHdrExposureRatio: one exposure control value a frame from how much of
// the frame's highlights the current tone curve drives towards or into
// clipping: the exposure ratio between an HDR frame's two exposures (mode
// 1, 1.0 to 8.0, following the lux) or an AE bias (mode 0, 1.0 to 4.0 in
// eighth-stop steps). Six highlight sums of the colour histograms are
// weighted into a score, smoothed, and turned into a signed direction
// counter that moves the value.
//
// A plain object beside the tone-curve driver: the tone-curve filter will
// own one per channel and call it on its task (BuildEndHist with the
// driver's curve, then Process).
#pragma once
#include <stdint.h>

#include "camera/algorithms/tone/tone_curve_drv.h"
#include "framework/object/object.h"

struct sMetaData;

namespace tonecurve {

// What a search reads of the frame. Capture's frame record carries the lux,
// the crop, the HDR ratio it applies and its AE bracketing flags; it has
// no frame type (5: reprocessed) or AE-bias word, so those are 0.
struct sHdrFrame {
    uint8_t frameType;
    float lux;
    uint8_t bracketing[2];
    uint16_t ratioWord, biasWord;  // 8.8
    uint16_t cropWidth, cropHeight;
};
sHdrFrame HdrFrameOf(const sMetaData& meta);

struct sAEHDRExposureOutputMeta {
    uint8_t changed;
    uint8_t held;
    uint32_t mode;                     // 1 exposure ratio, 0 AE bias
    uint16_t value;                    // 8.8
    uint16_t alpha, smoothed, target;  // 8.8
};

class CAEHdrExposureRatio : public CObject {
public:
    static constexpr uint32_t kModeBias = 0, kModeRatio = 1;
    static constexpr uint32_t kSteps = 25;
    static constexpr uint8_t kReprocessed = 5;

    CAEHdrExposureRatio(const char* name, CObject* parent);
    void Initialize();
    void BuildEndHist(const sRGBHistStats* stats, const sToneCurveMetaData* curve);
    int Process(const sHdrFrame& frame, sAEHDRExposureOutputMeta* out);
    int Process(const sMetaData* meta, sAEHDRExposureOutputMeta* out);
    void PropertyWrite(uint32_t id, uint32_t value);
    void PropertyRead(uint32_t id, uint32_t* out) const;

    // The ratio the lux asks for: the minimum up to 500 lux, the maximum
    // from 1000, linear between.
    float LuxTarget(float lux) const;
    void calcDirectionCounter(const sHdrFrame& frame);
    void searchOptExposureRatio(const sHdrFrame& frame, sAEHDRExposureOutputMeta* out);
    void searchOptAEBais(const sHdrFrame& frame, sAEHDRExposureOutputMeta* out);

    // The six band sums: near and clipped, of red, green and blue.
    const float* Sums() const { return mSums; }
    float Ratio() const { return mRatio; }
    float Bias() const { return mBias; }
    int16_t Counter() const { return mCounter; }
    float Smoothed() const { return mSmoothed; }
    uint16_t StepIndex() const { return mIndex; }
    float ResetValue() const { return mResetValue; }
    // The mode property (2656), which the owning filter's HDR step tests.
    uint32_t Mode() const { return mMode; }

    struct sScoreSet {
        float weight[6];
        float intercept, target, up, down, alpha;
        int16_t clip;
    };
    const sScoreSet& Scores() const { return mSet; }

private:
    // The score history starts again: smoothed 0, counter 0, next taken raw.
    void RestartScore();
    sScoreSet mSet;
    float mSums[6] = {};
    float mRaw = 0, mSmoothed = 0;
    float mRatio = 1.0f, mBias = 1.0f, mResetValue = 1.0f;
    uint16_t mLastOut = 0;
    int16_t mCounter = 0, mUpLimit = 1, mDownLimit = 1;
    float mRatioMax = 8.0f, mRatioMin = 1.0f, mBiasMax = 4.0f, mBiasMin = 1.0f;
    uint16_t mFirstScore = 1, mStart = 1, mReset = 0, mIndex = 0;
    uint8_t mHold = 0;
    uint32_t mMode = kModeRatio;
};

}  // namespace tonecurve

using tonecurve::CAEHdrExposureRatio;
