// Focus-curve maths of the contrast auto-focus core: smoothing, the blur
// curve's flip, percentiles, the peak's quality and the three peak
// predictors. Pure functions over a curve and its lens positions.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

void focusCurveSmooth(uint64_t* v, int16_t n);
void focusCurveSmoothDBL(double* v, int16_t n);
double blurCurveFlipDBL(double* v, int16_t n);
float computePercentile(const uint64_t* v, size_t n, uint16_t p);
double computePercentileDBL(const double* v, size_t n, uint16_t p);
void diff1d(const uint8_t* v, unsigned n, float* d);
int focusCurveQualityCheck(const uint64_t* v, int16_t n);
double focusCurveQualityCheckDBL(const double* v, int16_t n);
// The estimators' quality of a scan's curve (in `v`, smoothed in place):
// that of the smoothed curve, unless the smoothing's half-step lag carried
// a peak measured before the last step onto it (where it would count as no
// peak): the measured curve's then.
int focusCurvePeakQuality(uint64_t* v, int16_t n);
// Unclamped: the callers treat a result outside 1..255 as no estimate.
int PeakPredictGauss(const uint64_t* v, const uint16_t* pos, int n);
int PeakPredictGaussDBL(const double* v, const uint16_t* pos, int n, double* snr, double* mse);
uint16_t PeakPredict(const uint64_t* v, const uint16_t* pos, int n);
// A curve whose highest score lies at an end of the scanned positions (a
// focus at or past the scan's last position): the Gaussian through the top
// and its two nearest measurements on its one side, held between the
// nearer of them and the top; -1 when the top has measurements on both
// sides or fewer than two beside it. `quality` gets the fall from the top
// to the lowest score in percent of the top, squared: the quality of a
// peak that fell as far on its other side.
int PeakPredictGaussAtEnd(const uint64_t* v, const uint16_t* pos, int n, float* quality);

// The frame-rate step limit of the adaptive scan (frame rate in 8.8 fps).
unsigned FrameRateStepLimit(uint32_t frameRate);

// The slope of three scores g apart, relative to the last.
inline double ThreePointSlope(uint64_t a0, uint64_t a1, uint64_t a2, int16_t g) {
    const double r1 = static_cast<double>(a1) / static_cast<double>(a2);
    const double r0 = static_cast<double>(a0) / static_cast<double>(a2);
    return ((1 - r1) / g + (r1 - r0) / g) * 0.5;
}

inline bool IsEstimate(long position) { return position >= 1 && position <= 255; }

}  // namespace af
