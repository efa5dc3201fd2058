/*
 * Evaluates tone curves, either built from a calibration block by its type or wrapped around other
 * curves to scale, invert, stretch or chain them. Wrappers call their inner curve's evaluate, so a
 * chain is worked out afresh for each x. The powers are computed in float, although evaluate takes
 * and returns double.
 */
#include "display/framebuffer/colour/curves.h"

#include <math.h>
#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
constexpr float kInverse22 = 0.45454547f;
constexpr float kInverse24 = 0.41666666f;
}  // namespace

TransferFunction* TransferFunction::fromCurveBlock(const CurveBlock* block, const float* samples,
                                                   uint32_t storedSamples) {
    switch (block->type) {
        case 1: return new PowerCurve(block);
        case 2:
        case 3: return new ThresholdPowerCurve(block);
        case 4:
        case 5: return new SegmentedPowerCurve(block);
        case 6: return new FunctionCurve(pqEncode);
        case 7: return new FunctionCurve(pqDecode);
        case 8:
            // SampledCurve reads two neighbouring samples and does no checks of its own, so the
            // count has to be proved here.
            if (!samples || block->sampleCount < 2 || block->sampleCount > storedSamples) {
                GLB_LOG("GLB %s: sampled curve of %u samples refused\n", "fromCurveBlock", block->sampleCount);
                return nullptr;
            }
            return new SampledCurve(samples, block->sampleCount);
        default: return nullptr;
    }
}

double PowerCurve::evaluate(double x) const { return powf(float(x), block_->g); }

ThresholdPowerCurve::ThresholdPowerCurve(const CurveBlock* block)
    : block_(block), threshold_(-block->b / block->a), below_(block->type == 3 ? block->c : 0.0f) {}

double ThresholdPowerCurve::evaluate(double x) const {
    if (x < threshold_) return below_;
    return powf(block_->a * float(x) + block_->b, block_->g);
}

SegmentedPowerCurve::SegmentedPowerCurve(const CurveBlock* block)
    : block_(block), e2_(block->type == 5 ? block->e : 0.0f), f2_(block->type == 5 ? block->f : 0.0f) {}

double SegmentedPowerCurve::evaluate(double x) const {
    if (x < block_->d) return block_->c * float(x) + f2_;
    return powf(block_->a * float(x) + block_->b, block_->g) + e2_;
}

// Scaled by the count, not count - 1: x = 1 gives the second-last sample.
// Indexes come from comparisons in double, so no input converts out of
// range.
double SampledCurve::evaluate(double x) const {
    double t = double(count_) * x;
    double whole = (x < 0 || !(t >= 0)) ? 0 : trunc(t);
    // Holding the index to count_ - 2 keeps samples_[i + 1] inside the array. With 5 samples, x =
    // 0.5 gives t = 2.5, half-way between samples 2 and 3.
    uint32_t i = whole < double(count_ - 1) ? uint32_t(whole) : count_ - 2;
    float frac = float(t - whole);
    return samples_[i] + (samples_[i + 1] - samples_[i]) * frac;
}

ComposedCurve::~ComposedCurve() {
    delete outer_;
    delete inner_;
}

// p2_ is the 2.2 power curve's value at 1 / m, so the scaled sRGB part meets it there without a
// step.
ScaledSrgbCurve::ScaledSrgbCurve(double m) : m_(m), p2_(pow(1 / m, 1 / 2.2)) {}

double ScaledSrgbCurve::evaluate(double x) const {
    if (x < 0.0031308 / m_) return 12.92 * m_ * x * p2_;
    if (x < 1 / m_) return p2_ * (1.055 * powf(float(m_ * x), kInverse24) - 0.055);
    return powf(float(x), kInverse22);
}

double LinearLeadInCurve::evaluate(double x) const {
    if (x < 1 / s_) return inner_->evaluate(s_ * x) * powf(1 / s_, kInverse22);
    return powf(float(x), kInverse22);
}

double SrgbInvertCurve::evaluate(double x) const {
    // A null inner curve stands for the identity.
    double y = inner_ ? inner_->evaluate(x) : x;
    return s_ * srgbDecode(1 - srgbEncode(y / s_));
}

double SrgbDomainCurve::evaluate(double x) const { return s_ * srgbDecode(inner_->evaluate(srgbEncode(x / s_))); }

double ScaledPowerCurve::evaluate(double x) const { return s_ * powf(float(x / s_), block_->g); }

RangeStretchCurve::RangeStretchCurve(TransferFunction* inner, float k, bool keep) : inner_(inner), keep_(keep) {
    f0_ = inner->evaluate(0);
    f1_ = inner->evaluate(1);
    // The cuts lie k / 2 of the range in from each end: for a range of 0 to 1 and k = 0.2, lo_ is
    // 0.1 and hi_ is 0.9, and y = 0.3 becomes 0.25.
    double half = (f1_ - f0_) * (k * 0.5);
    lo_ = f0_ + half;
    hi_ = f1_ - half;
}

double RangeStretchCurve::evaluate(double x) const {
    double y = inner_->evaluate(x);
    if (y > 1 && keep_) return y;
    if (y < lo_) return f0_;
    if (hi_ < x) return f1_;
    return (y - lo_) / (hi_ - lo_);
}

TransferFunction* composeCurves(const TransferFunction* pre, TransferFunction* f, const TransferFunction* post) {
    TransferFunction* result = f;
    // The CurveReference wrappers keep the result's destructor from deleting pre and post, which
    // must outlive it. f is deleted with the result, so the caller must not delete it separately.
    if (pre) result = new ComposedCurve(result, new CurveReference(pre));
    if (post) result = new ComposedCurve(new CurveReference(post), result);
    return result;
}

}  // namespace GLB
