// CLTMComputeLTM53: the LTM53 computation of one channel. From a frame's
// computation input it builds the 48 zone curves and their mean, the global
// LUT, the RGB tone curve in the output encoding and the spatial colour
// matrices. A plain object without task or lock: the channel's LTM53 driver
// owns it and calls it once a frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"
#include "camera/algorithms/ltm/ltm_drv.h"

namespace ltm {

// One table of positional constants. The code reaches them by index through T(n), so inserting or
// reordering entries changes the meaning of every later index in all four tables.
struct sLtm53TuningParams {
    float t[16];
};

class CLTMComputeLTM53 {
public:
    static const sLtm53TuningParams tuningParamsSDR, tuningParamsHLG, tuningParamsDigitalFlash,
        tuningParamsDigitalFlashFFC;

    // Runs Init and then Reset, so the display tables and a tuning table are in place before the
    // first frame. The name is not kept.
    CLTMComputeLTM53(unsigned long channel, const char* name);
    virtual ~CLTMComputeLTM53() = default;
    // From the framework heap (null when it is full).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

    // Builds the display model, its maximum and its inverse from fixed constants, so repeating it
    // gives the same tables. It must run before any computed frame, as the top level and the
    // mid-grey level scale by the maximum.
    long Init();
    // Clears the frame state and returns to the SDR table; the display model survives.
    long Reset();
    long initializePerFrameBuffers();
    // 0 the reference illuminance, 2 and 3 the white point's x and y; any
    // other writes nothing and answers -1.
    long getTuningParam(eLTMTuningParam param, void* out) const;
    static void calculateDisplayModel(float range, float offset, const float* hist, float* out);
    void Process(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out);

    // The steps of a frame, in the order Process runs them.
    void calculateSpatialLTC(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out);
    // Independent of the tone path: it reads the input and the white point matrix it computes
    // itself, so it also works on a bypassed frame.
    void calculateSpatialCCM(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out);
    void calculateLocalLuminance(const sLtmComputeInput* in);
    void calculateThumbnailLuma0(const sLtmComputeInput* in, const float* kernel, const float* darkWindow,
                                 const float* darkComplement, float* out) const;
    static void calculateSceneFlare(const float* levels, const float* hist, int bins, const int* channels,
                                    float threshold, float cap, float* flare, float* ratio, float* p99);
    void calculateSceneModel(float sceneScale, float offset, float binWidth, float gain, const sLtmComputeInput* in,
                             const float* thumbLuma, float* sceneModel, float* sceneModel2, float* axis,
                             float* response, float binShift, float brightness) const;
    void calculateHighlightSceneModel(float sceneScale, float v, float a0, float gain, float clippedShare, float gain2,
                                      float netRatio, float* sceneModel, float* highlightModel,
                                      float* highlightExcess) const;
    // Called in three roles by ZoneCurves: for the global allocation with a null curveOut, then
    // for the global curve and for each zone with a null allocationOut.
    void allocateTone(float* curveOut, float* allocationOut, const float* hist, const float* ceilings,
                      const float* window, const float* model, const float* kernel, const float* remap,
                      float zoneLightness, float zoneLuma, float exponentMix, float gain, float darkStrength,
                      bool useRemap, float topLevel, float clipLimit, bool hlg, float midGreyBin) const;
    void calculateGlobalLUTandModifySceneModels(const sLtmComputeInput* in, float gainG, float exponentMix,
                                                float darkStrength, bool digitalFlash, sLtmComputeOutput* out,
                                                float* sceneModel, const float* sceneModel2, float* highlightModel,
                                                float midGreyLevel, float binCap, float topLevel, float clipLimit,
                                                bool hlg, float flashLift);
    // out = m diag(red, 1, blue) m^-1; a singular m gives the identity.
    static void ccmWithNewWhitePoint(float* out, const float* m, float red, float blue);

    unsigned long Channel() const { return mChannel; }
    // The table of the last computed frame, since a bypass does not select one; SDR after Reset.
    const sLtm53TuningParams* Tuning() const { return mTuning; }
    const float* DisplayModel() const { return mDisplay; }
    const float* InverseDisplayModel() const { return mInverseDisplay; }
    // The display model's top before normalising. DisplayModel() itself ends at 1, so multiply by
    // this to get back to lightness units.
    float DisplayMaximum() const { return mDisplayMax; }
    const float* ZoneLightness() const { return mZoneLightness; }
    const float* ZoneAttenuatedLuma() const { return mZoneAttenuated; }
    float MeanZoneLightness() const { return mMeanLightness; }
    float MeanAttenuatedLuma() const { return mMeanAttenuated; }
    const float* SceneModel() const { return mSceneModel; }
    const float* SceneModel2() const { return mSceneModel2; }
    const float* HighlightModel() const { return mHighlightModel; }
    const float* OutputRemap() const { return mOutputRemap; }
    const float* DarkWindowEntries() const { return mDarkWindow; }
    float FlashGamma() const { return mFlashGamma; }

private:
    void Bypass(const sLtmComputeMeta* meta, sLtmComputeOutput* out);
    void SelectTuning(const sLtmComputeMeta* meta);
    void FrameGains(const sLtmComputeInput* in, const sLtmComputeMeta* meta);
    // Needs FrameGains, the models and the allocation window to be ready. It overwrites
    // mAllocWindow as it goes, so it cannot be repeated within a frame without rebuilding that
    // window.
    void ZoneCurves(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out, float darkStrength,
                    float clip, float midBin);
    void FlashLut(const sLtmComputeInput* in, float gainG, float exponentMix, float darkStrength,
                  sLtmComputeOutput* out, float* sceneModel, const float* sceneModel2, float* highlightModel,
                  float midGreyLevel, float binCap, float topLevel, float clipLimit, bool hlg, float flashLift);
    // No bounds check: n must be 0 to 15. Before SelectTuning it still reads the previous choice.
    float T(int n) const { return mTuning->t[n]; }

    unsigned long mChannel;
    const sLtm53TuningParams* mTuning = nullptr;
    float mDisplay[kZonePoints] = {};
    // Indexed by normalised display lightness in steps of 1/64, and holds the display level that
    // produces it; mDisplay maps the other way.
    float mInverseDisplay[kZonePoints] = {};
    float mDisplayMax = 0.0f;
    // Per-zone inputs to allocateTone. initializePerFrameBuffers does not clear these two arrays,
    // unlike the two means below.
    float mZoneLightness[kZones] = {};
    float mZoneAttenuated[kZones] = {};
    float mOutputRemap[kZonePoints] = {};
    float mThumbLuma[kZonePoints] = {};
    float mSceneModel[kZonePoints] = {};
    float mSceneModel2[kZonePoints] = {};
    float mHighlightModel[kZonePoints] = {};
    float mHighlightExcess[kLocalBins] = {};
    float mDarkWindow[kLocalBins] = {};
    float mDarkComplement[kLocalBins] = {};
    // Changes meaning during a frame: first ones up to the mid-grey bin, then limited by
    // mGlobalAlloc, then, except for HLG, rescaled by the ratio of the scene model to the
    // highlight model.
    float mAllocWindow[kZonePoints] = {};
    float mGlobalAlloc[kZonePoints] = {};
    float mGlobalCurve[kZonePoints] = {};
    float mAxis[17] = {};
    float mResponse[17] = {};
    float mMeanLightness = 0.0f, mMeanAttenuated = 0.0f;
    // mGainE holds the colour gain at 1 at most, mGainE2 takes it in full, and mGainG is mGainE
    // raised to at least 1. With weight and exposure ratio 1, a colour gain of 2 gives 1, 2 and 1.
    float mGainE = 1.0f, mGainE2 = 1.0f, mGainG = 1.0f;
    // The ratio and the light stay at 1 without a flash, which makes the flash terms neutral.
    // mWorkingLux is the scene's lux, lifted for a dim flash frame: 50 lux becomes (50 + 150) / 2
    // = 100.
    float mFlashRatio = 1.0f, mFlashLight = 1.0f, mWorkingLux = 100.0f;
    float mBrightnessRoot = 0.0f, mTopLevel = 0.0f, mExponentMix = 0.0f;
    // mHighMix is half of mBrightness, so at most half of a zone curve comes from its blend with
    // the global curve.
    float mBrightness = 0.0f, mHighMix = 0.0f;
    float mFlashGamma = 1.0f;
    float mKernel[3] = {};
    // Identity unless the spatial matrices are on for the frame.
    float mWhitePoint[9] = {};
};

}  // namespace ltm
