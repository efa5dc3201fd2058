// This generation's per-channel block-setup state and what a channel
// set-up writes: the transfer curves, the identity colour cube, the
// cleared tables and the HDR-score model.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/ridez_components.h"
#include "camera/foundation/parammaths/gdc_params.h"

class CIspHWRegConfig;
class CIspHWRegConfigRidez;
struct sHDRShadowTuning;

namespace ridez {

constexpr uint32_t kCurveEntries = 257, kCubeSide = 17, kCubeEntries = kCubeSide * kCubeSide * kCubeSide;
constexpr uint32_t kZeroEntries = 240, kHdrTerms = 16;
constexpr uint32_t kForwardTables[] = {73, 82, 79, 91}, kInverseTables[] = {93, 78};
constexpr uint32_t kCubeTable = 100, kZeroTables[] = {46, 61};
constexpr float kGdcUnset = -1.0f;

// The channel's configurations, taken from its engine client; never owned.
struct sGenState {
    CIspHWRegConfigRidez* regConfig;
    CIspHWRegConfigRidez* fdRegConfig;
};
static_assert(sizeof(sGenState) == 16);

// score = clamp(intercept + sum weight[i] * value[i]^exponent, 0, 1).
struct sHdrScoreModel {
    float intercept;
    uint16_t terms;
    uint16_t kind[kHdrTerms];
    uint16_t bin[kHdrTerms];
    float weight[kHdrTerms];
    float exponent;
};

struct sRequestSlot {
    uint32_t index;
    CIspHWRegConfigRidez* config;
};

struct sSbmParams {
    uint32_t grid[2];
    uint64_t ltmBuffer;
    uint32_t curve[kCurveEntries];
};

// The generation's fields of a channel, beside algorithm control's
// descriptor.
struct sChannel {
    uint8_t hrdControl;
    uint32_t hrdWord;
    uint8_t tfBufConfig;
    uint32_t vhdrOutputScheme;
    sHdrScoreModel hdrScore;
    uint8_t ultraWideGdc, tileGdcPreview, tileGdcStill, tileGdcAny, tileGdcAvailable;
    float gdcStrengthPreview, gdcStrengthStill;
    uint8_t pdeOutputEnabled, carCalAvailable;
    // [0] from the plain static distortion, [1] from the overlapped one
    // (the plain one when the camera has none).
    sGdcCfg gdcConfig[2];
    // The static focal lengths in pixels, plain and overlapped.
    float distortionScalar[2];
    sSbmParams sbmParams;
    uint8_t sbmMode, sbmTable95;
    uint32_t lastMultiPassMode[2], lastMultiStepMode[2];
    sRequestSlot previewRequest, stillRequest;
    sComponentState components;
};

// Round(65535 V(i/256)) and round(65536 V^-1(i/256)), V the BT.709 transfer.
const uint32_t* ForwardCurve();
const uint32_t* InverseCurve();

void ConstructorDefaults(sChannel& ch);
// Channels 0, 1 and 4 take the default model; the others keep theirs.
void HdrScoreDefaults(uint64_t channel, sHdrScoreModel& model);
// The model's score of four 256-bin histograms (three colours, luma),
// each colour bin taken as its share of colour 0's total, clamped to
// [0, 1]; -1 for the channels without a score (3, 5 and past). A share
// divided by a zero share (kinds 5-7) counts 0, as do all shares of an
// empty histogram.
float HdrScore(uint64_t channel, const sHdrScoreModel& model, const uint32_t hist[4][256]);
// 1.0 when a rule of the sensor's shadow tuning fires on the luma
// histogram (its dark share), the logistic model of that share and the
// scene value `a`, or the contrasts; else 0 (channels 3 and 5, and an
// unfilled tuning, always 0).
float HdrShadowScore(uint64_t channel, const sHDRShadowTuning& tuning, const uint32_t hist[4][256], float a,
                     float inside, float outside);
// The curves, the identity cube in banks 1-3 and the zero tables.
void WriteDefaultTables(CIspHWRegConfig& config);
// Everything of a channel set-up that lives in the generation's fields.
void ChannelDefaults(uint64_t channel, sChannel& ch);

}  // namespace ridez
