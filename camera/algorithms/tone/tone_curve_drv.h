// CToneCurveDrv: a channel's global tone curve, once a frame. From the
// frame's colour histograms it finds a black and a white point, stretches
// the range between them, shapes it with a cubic whose end slopes follow
// how the pixels spread, limits how fast the curve moves from frame to
// frame and composes it with the BT.709 gamma table. Five parameters, each
// following the scene's lux through its own table (and bias) unless manual
// control is on, set how strongly each step acts.
//
// A plain object: the tone-curve filter owns one per channel and calls it
// on its own task (BuildHistogram, Process, then GetMetaData when Process
// answered true); nothing here locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

namespace tonecurve {

// The parameters, in the order the host and the tables use.
enum eToneCurveParam : uint32_t {
    TONE_CURVE_PARAM_BLACKLEVEL = 0,
    TONE_CURVE_PARAM_WHITEWEIGHT = 1,
    TONE_CURVE_PARAM_LINEARITYWHITE = 2,
    TONE_CURVE_PARAM_MAXADJUSTMENT = 3,
    TONE_CURVE_PARAM_LINEARITYBLACK = 4,
};
inline constexpr uint32_t kParams = 5, kTablePoints = 8, kBins = 256, kGammaEntries = 257;
// The lux scale of 1: the lux is taken as EstimateLog2's code.
inline constexpr uint32_t kLuxScaleLog2 = 1;
// BuildHistogram's selection: 2 takes the sum plus green, others luma.
inline constexpr uint32_t kSelectSumGreen = 2;

// One parameter's lux table as the host sends it (34 bytes).
struct sToneCurveLuxAdapationTable {
    uint16_t count;  // 1 to 8
    uint16_t x[kTablePoints];
    int16_t y[kTablePoints];
};
static_assert(sizeof(sToneCurveLuxAdapationTable) == 34);

// Type 1 adds to the input, 2 scales it (8.8), 3 adds to the output, 4
// scales it; others do nothing.
struct sToneCurveLuxAdapationTableBias {
    int32_t type;
    int16_t value;
};

// Red, green, blue and luma histograms.
struct sRGBHistStats {
    uint32_t bins[4][kBins];
};

// The output curve; entry 256 is 0xFFFF.
struct sToneCurveMetaData {
    uint16_t curve[kGammaEntries];
};

// The host's tone-curve section.
struct sCIspMetaDataSharedToneCurve {
    uint16_t changed;
    int16_t blackLevel, black, scale, slope0, slope1;
    uint8_t unwritten[4];
    int16_t whiteWeight, linearityWhite, maxAdjustment, linearityBlack;
};
static_assert(offsetof(sCIspMetaDataSharedToneCurve, whiteWeight) == 16 && sizeof(sCIspMetaDataSharedToneCurve) == 24);

// The host's histogram section (4100 bytes): the header word, then red,
// green, blue and the sum histogram.
struct sCIspHistMetaData {
    uint32_t header;
    uint32_t red[kBins], green[kBins], blue[kBins], sum[kBins];
};
static_assert(sizeof(sCIspHistMetaData) == 4100);
inline constexpr uint32_t kHistHeader = 0x01000101;

// The BT.709 gamma table: floor(65280 x E(k / 256) + 0.5).
extern const uint16_t baseGammaTable1[kGammaEntries];

class CToneCurveDrv : public CObject {
public:
    CToneCurveDrv(const char* name, CObject* parent);
    void Info() const override;

    void Reset();
    // Mode 1, or any other value: the parameters and tables of that column.
    void Initialize(int mode);
    void BuildHistogram(const sRGBHistStats* stats, uint32_t select, bool sumOnly);
    // true when the curve was recomputed; the gain is the frame's in 8.8.
    bool Process(uint16_t lux, uint16_t gain);
    void GetMetaData(sToneCurveMetaData* out) const;
    void GetHostMetaData(sCIspMetaDataSharedToneCurve* out) const;
    void MakeRGBYHistogram(const sRGBHistStats* stats, sCIspHistMetaData* out) const;

    void SetCurveParam(int16_t blackLevel, int16_t whiteWeight, int16_t linearityWhite, int16_t maxAdjustment,
                       int16_t linearityBlack);
    void GetCurveParam(int16_t* blackLevel, int16_t* whiteWeight, int16_t* linearityWhite, int16_t* maxAdjustment,
                       int16_t* linearityBlack) const;
    void SetManualControl(bool on) { mManual = on; }
    // -1 (nothing stored or written) for a parameter past 4 or a count
    // outside 1 to 8; a null bias keeps or skips the bias.
    int SetLuxAdaptationTable(uint32_t param, const sToneCurveLuxAdapationTable* table,
                              const sToneCurveLuxAdapationTableBias* bias);
    int GetLuxAdaptationTable(uint32_t param, sToneCurveLuxAdapationTable* table,
                              sToneCurveLuxAdapationTableBias* bias) const;
    void SetLuxAdaptationTableLuxScale(uint32_t scale) { mLuxScale = scale; }
    void GetLuxAdaptationTableLuxScale(uint32_t* scale) const {
        if (scale) *scale = mLuxScale;
    }

    // The 4.4 logarithm of the lux controller.
    static uint8_t EstimateLog2(uint32_t x);
    static int16_t LuxAdaptation(const sToneCurveLuxAdapationTable* table, const sToneCurveLuxAdapationTableBias* bias,
                                 uint16_t input);

    struct sState {
        int16_t black, scale, slope0, slope1;
    };
    struct sOutputs {
        uint8_t changed;
        int16_t blackLevel;
        sState state;
    };
    const sState& State() const { return mState; }
    const sOutputs& Outputs() const { return mOut; }
    const uint16_t* Curve() const { return mCurve; }
    bool Pending() const { return mPending; }

private:
    void LoadColumn(int column);
    void Parameters(uint16_t lux, uint16_t gain);
    sState Targets() const;
    bool Changed(const sState& t) const;
    void Step(const sState& t);
    void MakeCurves();

    int16_t mParam[kParams] = {}, mManualParam[kParams] = {};
    sToneCurveLuxAdapationTable mTable[kParams] = {};
    sToneCurveLuxAdapationTableBias mBias[kParams] = {};
    uint32_t mLuxScale = kLuxScaleLog2;
    bool mManual = false;
    uint8_t mFirst = 1, mPending = 0;
    uint32_t mSum[kBins] = {}, mCumSum[kBins] = {}, mCumSel[kBins] = {};
    sState mState{};
    sOutputs mOut{};
    int16_t mBlackUsed = 0;
    uint16_t mCurve[kBins] = {}, mOutCurve[kBins] = {}, mGamma[kGammaEntries] = {};
};

}  // namespace tonecurve

using tonecurve::CToneCurveDrv;
