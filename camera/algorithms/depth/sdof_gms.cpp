/*
 * Moves the stereo totals by damped, clamped steps taken from fits. A fit changes just the totals
 * whose flags are set and advances the id once, however many flags there are. ApplyAnswer instead
 * replaces the principal point outright, once the channels it needs are started and the id is new.
 */
#include "camera/algorithms/depth/sdof_gms.h"

#include <algorithm>

namespace sdof {

uint16_t NextCid(uint16_t cid) { return cid == 0xFFFF ? 1 : static_cast<uint16_t>(cid + 1); }

namespace {

// A scale of 1.05 multiplies by 1 + 0.6 * 0.05 = 1.03, so 1.0 becomes 1.03, while 1.08 would reach
// 1.1124 and is held at about 1.1.
double Efl(double efl, double scale) { return std::clamp(efl * (1 + kDamping * (scale - 1)), kEflLow, kEflHigh); }

}  // namespace

bool ApplyLineFit(sGmsTotals& t, const sFitFlags& f, double offsetY, double multiplier) {
    if (!f.any()) return false;
    t.cid = NextCid(t.cid);
    if (f.y) t.ppy = std::clamp(t.ppy + kDamping * offsetY, -kRearPpyLimit, kRearPpyLimit);
    if (f.scale) t.efl = Efl(t.efl, multiplier);
    return true;
}

void EpipolarSteps(uint32_t board, uint32_t pairFlag, double a, double b, double& xStep, double& yStep) {
    const bool turned = board == 226 || board == 227 || (board >= 231 && board <= 234);
    const bool straight = (pairFlag == 1 && (board == 226 || board == 227 || board == 231 || board == 232)) ||
                          board == 224 || board == 225;
    xStep = 0, yStep = 0;
    // Offsets (0.5, 0.2) on board 226 with pair 0 give steps (0.2, -0.5). Boards 233 and 234 with
    // pair 1 match neither case and keep zero steps.
    if (turned && pairFlag == 0) xStep = b, yStep = -a;
    else if (straight) xStep = a, yStep = b;
}

bool ApplyEpipolarFit(sGmsTotals& t, uint32_t board, uint32_t pairFlag, const sFitFlags& f, double scale, double a,
                      double b) {
    double xStep, yStep;
    EpipolarSteps(board, pairFlag, a, b, xStep, yStep);
    if (!f.any()) return false;
    t.cid = NextCid(t.cid);
    if (f.x) t.ppx = std::clamp(t.ppx + kDamping * xStep, -kProcessorLimit, kProcessorLimit);
    if (f.y) t.ppy = std::clamp(t.ppy + kDamping * yStep, -kProcessorLimit, kProcessorLimit);
    if (f.scale) t.efl = Efl(t.efl, scale);
    return true;
}

bool ResetsTotals(uint32_t channel) { return channel == 1 || channel == 4; }

bool ApplyAnswer(sGmsTotals& t, const sGmsAnswer& a, uint32_t started) {
    // Pair 1 needs mask 0x11 and pair 0 mask 0x3; another pair has mask 0, which any started set
    // satisfies.
    const uint32_t need = a.lensPair == 1 ? (1u << 0 | 1u << 4) : a.lensPair == 0 ? (1u << 0 | 1u << 1) : 0;
    if ((started & need) != need) return false;
    if (a.cid == t.cid) return false;
    // An answer without a scale (an invalid fit's) keeps the focal scale.
    t.ppx = a.ppx;
    t.ppy = a.ppy;
    if (a.inverseEfl > 0) t.efl = 1 / a.inverseEfl;
    t.cid = a.cid;
    return true;
}

uint32_t DepthHeight(uint32_t width, uint32_t height) {
    // width / height < 1.5, in integers.
    return height && 2 * uint64_t{width} < 3 * uint64_t{height} ? 480 : 360;
}

}  // namespace sdof
