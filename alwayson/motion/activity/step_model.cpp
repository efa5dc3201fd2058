/*
 * Designs the low-pass bank and chooses and applies its filters, cuts implausible cadences, and
 * estimates stride and a child's gait. The bank is built on first use and only read afterwards.
 * The filter in use and the rounding counters live with the caller, who must pass them back for
 * the hysteresis and the alternating rounding to work.
 */
#include "alwayson/motion/activity/step_model.h"

#include <math.h>

namespace {

constexpr float kRate = 50.0f, kPi = 3.14159265358979f;
constexpr float kCutoffs[kMtqStepFilters] = {2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
constexpr float kKeepWithin = 0.5f;

// Windowed sinc (Hamming), scaled to unit DC gain.
MtqStepFilter design(float cutoff) {
    MtqStepFilter f = {};
    f.cutoff = cutoff;
    double full[kMtqStepTaps], total = 0;
    for (uint32_t i = 0; i < kMtqStepTaps; ++i) {
        // With 64 taps the centre falls between two samples, so t takes half-integers from -31.5
        // to 31.5 and the division by t below never meets zero.
        const double t = double(i) - (kMtqStepTaps - 1) / 2.0;
        const double w = 2.0 * cutoff / kRate;
        const double sinc = sin(kPi * w * t) / (kPi * t);
        const double window = 0.54 - 0.46 * cos(2 * kPi * i / (kMtqStepTaps - 1));
        full[i] = sinc * window;
        total += full[i];
    }
    for (uint32_t i = 0; i < kMtqStepTaps / 2; ++i) f.half[i] = static_cast<float>(full[i] / total);
    return f;
}

struct Bank {
    MtqStepFilter filters[kMtqStepFilters];
    Bank() {
        for (uint32_t i = 0; i < kMtqStepFilters; ++i) filters[i] = design(kCutoffs[i]);
    }
};

// Rows 0 to 3 are the carry classes without run, 4 to 7 with it; the columns are a constant and
// the weights of amplitude, vigour and squared vigour over 256.
constexpr float kStrideRows[8][4] = {
    {-0.02821f, 0, 0.05256f, 0},        {-0.05428f, 0, 0.1102f, 0},  {0.26505f, 0.50129f, 0.13432f, -0.89516f},
    {0.16184f, 0, 0.09838f, -0.19924f}, {-0.48295f, 0, 0, 0.32041f}, {-0.64071f, 0, 0.15632f, 0},
    {-0.83473f, 0, 0, 0.58884f},        {-0.43529f, 0, 0, 0.31279f},
};
constexpr float kHeightFactor[2] = {0.415f, 0.585f};
constexpr float kLongestStride = 244.0f;

}  // namespace

const MtqStepFilter* mtq_step_filters() {
    static const Bank bank;
    return bank.filters;
}

const MtqStepFilter* mtq_choose_step_filter(const MtqStepFilter* current, float m) {
    // Keeping a filter within 0.5 Hz avoids flipping between neighbours: at 2.9 Hz a 3.0 filter
    // stays, while with none in use the scan below returns 2.5, its first match.
    if (current != nullptr && fabsf(current->cutoff - m) < kKeepWithin) return current;
    const MtqStepFilter* f = mtq_step_filters();
    if (m < kCutoffs[1]) return &f[0];
    for (uint32_t i = 1; i < kMtqStepFilters - 1; ++i)
        if (fabsf(kCutoffs[i] - m) < kKeepWithin) return &f[i];
    return &f[kMtqStepFilters - 1];
}

float mtq_step_filtered(const MtqStepFilter& f, const float raw[kMtqStepTaps]) {
    float y = 0;
    for (uint32_t j = 0; j < kMtqStepTaps / 2; ++j) y += f.half[j] * (raw[j] + raw[kMtqStepTaps - 1 - j]);
    return y;
}

float mtq_max_cadence(int32_t mode) { return mode == 1 || mode == 2 ? 2.5f : mode == 3 ? 3.4f : 4.25f; }

int32_t mtq_correct_cadence(int32_t a, float d, float c, MtqCadenceRounding* rounding) {
    if (!(d > 0) || a <= 0) return a;
    const float r = static_cast<float>(a) / d;
    // The highest rates are tested first. With c = 2.5 over 4 s, 20 steps are capped at 10, while
    // 15 (3.75 a second) are halved to 8 and 7 in turn.
    if (r >= 2 * c) return static_cast<int32_t>(c * d);
    if (r >= 1.35f * c) {
        int32_t half = a / 2;
        if (a % 2) half += (rounding->halves++ % 2) == 0 ? 1 : 0;
        return half;
    }
    if (r >= c) {
        int32_t cut = 2 * a / 3;
        const int32_t remainder = 2 * a % 3;
        // A remainder of 2 rounds up every second time of three, one of 1
        // on two of three.
        if (remainder == 2) cut += (rounding->thirdsTwo++ % 3) == 1 ? 1 : 0;
        if (remainder == 1) cut += (rounding->thirdsOne++ % 3) != 0 ? 1 : 0;
        return cut;
    }
    return a;
}

float mtq_stride(const MtqStrideInputs& in) {
    const uint32_t run = in.run ? 1 : 0;
    const float* c = kStrideRows[4 * run + (in.carry & 3)];
    const float x3 = in.vigour * in.vigour / 256.0f;
    const float metres =
        kHeightFactor[run] * in.heightCm * 0.01f + c[0] + c[1] * in.amplitude + c[2] * in.vigour + c[3] * x3;
    const float cm = 100 * metres + 0.5f;
    // The negated test sends NaN to 0 as well as negative lengths.
    return !(cm > 0) ? 0 : cm > kLongestStride ? kLongestStride : cm;
}

// The bound on p falls from 2.4 at q = 0.5 to 1.5 at q = 0.65, then stays there; at q = 0.575, p
// must exceed 1.95.
bool mtq_kid_gait(float p, float q) { return q > 0.5f && p > 1.5f && p > 2.4f - 0.9f * (q - 0.5f) / 0.15f; }
