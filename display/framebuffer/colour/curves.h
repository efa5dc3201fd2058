// Curve objects the lookup-table builders sample: the parametric curves of
// the calibration data's curve blocks, a sampled curve, and the wrappers
// that compose, scale and reshape them. A curve owns what it wraps unless
// the wrapper is a CurveReference.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/colour/transfer.h"

namespace GLB {

#pragma pack(push, 1)
struct CurveBlock {
    uint32_t version;
    uint32_t reserved0;
    uint32_t type;  // 1-8
    float g, a, b, c, d, e, f;
    uint32_t reserved1;
    uint32_t sampleCount;  // type 8
    uint64_t sampleAddress;
    uint32_t sampleBytes;
    uint32_t reserved2;
};
#pragma pack(pop)
static_assert(sizeof(CurveBlock) == 64);

class TransferFunction : public HeapObject {
public:
    virtual ~TransferFunction() = default;
    virtual double evaluate(double x) const = 0;

    // The curve of a block's type, or null (an unknown type, or a sampled
    // curve with fewer than two samples or more than were stored). The
    // curve points into the block and the samples, which must outlive it.
    static TransferFunction* fromCurveBlock(const CurveBlock* block, const float* samples, uint32_t storedSamples);
};

class PowerCurve : public TransferFunction {
public:
    explicit PowerCurve(const CurveBlock* block) : block_(block) {}
    double evaluate(double x) const override;

private:
    const CurveBlock* block_;
};

class ThresholdPowerCurve : public TransferFunction {
public:
    explicit ThresholdPowerCurve(const CurveBlock* block);
    double evaluate(double x) const override;

private:
    const CurveBlock* block_;
    float threshold_, below_;
};

class SegmentedPowerCurve : public TransferFunction {
public:
    explicit SegmentedPowerCurve(const CurveBlock* block);
    double evaluate(double x) const override;

private:
    const CurveBlock* block_;
    float e2_, f2_;
};

class FunctionCurve : public TransferFunction {
public:
    explicit FunctionCurve(TransferFn fn) : fn_(fn) {}
    double evaluate(double x) const override { return fn_(x); }

private:
    TransferFn fn_;
};

class SampledCurve : public TransferFunction {
public:
    SampledCurve(const float* samples, uint32_t count) : samples_(samples), count_(count) {}
    double evaluate(double x) const override;

private:
    const float* samples_;
    uint32_t count_;  // 2 or more
};

class CurveReference : public TransferFunction {
public:
    explicit CurveReference(const TransferFunction* inner) : inner_(inner) {}
    double evaluate(double x) const override { return inner_->evaluate(x); }

private:
    const TransferFunction* inner_;
};

class ComposedCurve : public TransferFunction {
public:
    ComposedCurve(TransferFunction* outer, TransferFunction* inner) : outer_(outer), inner_(inner) {}
    ~ComposedCurve() override;
    double evaluate(double x) const override { return outer_->evaluate(inner_->evaluate(x)); }

private:
    TransferFunction* outer_;
    TransferFunction* inner_;
};

class ScaledSrgbCurve : public TransferFunction {
public:
    explicit ScaledSrgbCurve(double m);
    double evaluate(double x) const override;

private:
    double m_, p2_;
};

class LinearLeadInCurve : public TransferFunction {
public:
    LinearLeadInCurve(TransferFunction* inner, float s) : inner_(inner), s_(s) {}
    ~LinearLeadInCurve() override { delete inner_; }
    double evaluate(double x) const override;

private:
    TransferFunction* inner_;
    float s_;
};

class SrgbInvertCurve : public TransferFunction {
public:
    SrgbInvertCurve(TransferFunction* inner, float s) : inner_(inner), s_(s) {}
    ~SrgbInvertCurve() override { delete inner_; }
    double evaluate(double x) const override;

private:
    TransferFunction* inner_;  // may be null
    float s_;
};

class SrgbDomainCurve : public TransferFunction {
public:
    SrgbDomainCurve(TransferFunction* inner, float s) : inner_(inner), s_(s) {}
    ~SrgbDomainCurve() override { delete inner_; }
    double evaluate(double x) const override;

private:
    TransferFunction* inner_;
    float s_;
};

class ScaledPowerCurve : public TransferFunction {
public:
    ScaledPowerCurve(const CurveBlock* block, float s) : block_(block), s_(s) {}
    double evaluate(double x) const override;

private:
    const CurveBlock* block_;  // borrowed
    float s_;
};

class RangeStretchCurve : public TransferFunction {
public:
    RangeStretchCurve(TransferFunction* inner, float k, bool keep);
    ~RangeStretchCurve() override { delete inner_; }
    double evaluate(double x) const override;

private:
    TransferFunction* inner_;
    bool keep_;
    double f0_, f1_, lo_, hi_;
};

// post(f(pre(x))); pre and post are borrowed, f is owned; null ones are
// left out, and with both null the result is f itself.
TransferFunction* composeCurves(const TransferFunction* pre, TransferFunction* f, const TransferFunction* post);

}  // namespace GLB
