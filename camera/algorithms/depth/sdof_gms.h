// The rear stereo pairs' GMS loop corrections: the totals of principal
// point (PPX, PPY) and focal scale (EFL) with their calibration id (CID),
// as the depth-engine filter keeps them from its tele/wide line fits and
// from the stereo calibration processor's answers, and as the processor
// keeps them from its epipolar fits (damped steps, clamped totals, a CID
// that counts fits and skips 0). Plain records and functions: the filters
// that run the fits call them.
#pragma once
#include <stdint.h>

namespace sdof {

struct sGmsTotals {
    double ppx = 0, ppy = 0, efl = 1.0;
    uint16_t cid = 0;
};

// The focal-scale bounds, single precision widened.
inline constexpr double kEflLow = 0.8999999761581421, kEflHigh = 1.100000023841858;
inline constexpr double kDamping = 0.6, kRearPpyLimit = 28, kProcessorLimit = 1;

// The fitting's three validity flags.
struct sFitFlags {
    bool x, scale, y;
    bool any() const { return x || scale || y; }
};

// CID + 1, skipping 0 (65535 goes to 1).
uint16_t NextCid(uint16_t cid);

// A tele/wide line fit (the depth-engine filter's): PPY moves by 0.6 of
// the y offset within +-28, EFL by 0.6 of the multiplier's excess; true
// when the fit changed the totals (they go to image capture then).
bool ApplyLineFit(sGmsTotals& t, const sFitFlags& f, double offsetY, double multiplier);

// The board's x and y steps of an epipolar fit's offsets (a, b).
void EpipolarSteps(uint32_t board, uint32_t pairFlag, double a, double b, double& xStep, double& yStep);
// An epipolar fit of the stereo calibration processor on `board` for
// `pairFlag` (0 wide/super-wide, 1 tele/wide): the board's x and y steps
// from the offsets (a, b), totals within +-1; true when valid.
bool ApplyEpipolarFit(sGmsTotals& t, uint32_t board, uint32_t pairFlag, const sFitFlags& f, double scale, double a,
                      double b);
// The processor's totals are reset when channel 1 or 4 stops.
bool ResetsTotals(uint32_t channel);

// The processor's answer as the depth-engine filter applies it: only with
// the pair's channels started (lens pair 1: channels 0 and 4; 0: 0 and
// 1; any other pair is applied), and only a CID other than its own.
struct sGmsAnswer {
    double ppx, ppy, inverseEfl;
    uint16_t cid;
    uint32_t lensPair;
};
bool ApplyAnswer(sGmsTotals& t, const sGmsAnswer& a, uint32_t startedMask);

// The depth height of a rear run: 480 for outputs narrower than 3:2, else 360.
uint32_t DepthHeight(uint32_t width, uint32_t height);

}  // namespace sdof
