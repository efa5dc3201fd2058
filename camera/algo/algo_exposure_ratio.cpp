// The gain a frame carries on top of its sensor exposure: the product of
// its gain stages with the HDR ratio, the reference exposure, the mode and
// kind factors and the gain-down. Float arithmetic, each 8.8 gain divided
// by 256 as it is read.
#include <algorithm>

#include "camera/algo/algo_misc.h"
#include "camera/capture/frame_meta.h"

namespace {

constexpr float kQ8 = 256.0f, kQ12 = 4096.0f, kGainDownCeiling = 15.999f;
constexpr uint32_t kKindWithFactor = 6, kModeLast = 17;

float Q8(uint32_t v) { return static_cast<float>(v) / kQ8; }

// T · g1 against the reference's Tr · gr; a reference of no exposure
// (time or gain 0) would divide by zero: it leaves the ratio alone.
float ReferenceFactor(const sExposureStages& e) {
    const float ref = static_cast<float>(e.refTime) * Q8(e.refGain);
    return ref > 0.0f ? static_cast<float>(e.time) * Q8(e.gain[0]) / ref : 1.0f;
}

// Steps shared by the applied and the pending exposure: the stages, the
// HDR ratio and the reference.
float StageRatio(const sGainStagesMeta& g, const sExposureStages& e) {
    float r = Q8(e.gain[3]) * Q8(e.gain[2]) * Q8(e.gain[4]) * Q8(e.gain6);
    if (e.hdrRatio != 0) r *= Q8(e.hdrRatio);
    if (g.refActive) r *= ReferenceFactor(e);
    return r;
}

float GainDown(const sGainStagesMeta& g, float r) {
    if (!g.gainDownActive) return r;
    return r * std::max(1.0f, std::min(static_cast<float>(g.gainDownFactor) / kQ12, kGainDownCeiling));
}

bool ModeFactorApplies(const sGainStagesMeta& g) {
    if (!g.modeActive || g.modeDisable == 1 || g.modeNumber > kModeLast) return false;
    switch (g.modeNumber) {
        case 1:
        case 6:
        case 15:
        case 16:
        case 17: return true;
        default: return false;
    }
}

}  // namespace

float AlgoMiscRidez::CalcExposureRatio(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    float r = StageRatio(g, g.applied);
    if (ModeFactorApplies(g)) r = r * static_cast<float>(g.modeFactor) / kQ8;
    if (g.frameKind == kKindWithFactor) r = static_cast<float>(static_cast<double>(r) * std::max(static_cast<double>(g.kindFactor), 1.0));
    return GainDown(g, r);
}

float AlgoMiscRidez::CalcForwardExposureRatio(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    return GainDown(g, StageRatio(g, g.pending));
}

float AlgoMiscRidez::CalcTotalGainDown(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    if (g.gainDownActive) return static_cast<float>(g.gainDownFactor) / kQ12;
    if (g.refActive) return ReferenceFactor(g.applied);
    return 1.0f;
}
