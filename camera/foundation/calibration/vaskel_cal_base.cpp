// The Vaskel blocks' base: the Hall channels' alignment with the drive
// axes, the pairs' order and signs, and the hard stops of a stop set.
#include <math.h>

#include <limits>

#include "camera/foundation/calibration/calibration_blocks.h"

namespace {

constexpr float kDegToRad = 0.017453292519943295f;
const float kSin20 = sinf(0.34906584f);

float rad(float degrees) { return degrees * kDegToRad; }
int8_t sign(float cosine) { return cosine > 0 ? 1 : -1; }

// Toward zero into 32 bits, saturating (a not-a-number is 0).
int32_t saturated(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

void CNVMParserVaskelCalBase::DetectHxBxAlignment(const AlignmentDetectParams& p) {
    const bool aligned = fabsf(sinf(rad(p.hxAngle - p.bxAngle))) < kSin20;
    hxBxSwapped = aligned ? 0 : 1;
    const float* ratio = aligned ? p.alignedRatio : p.swappedRatio;
    axisRatio[0] = ratio[0], axisRatio[1] = ratio[1];
    hxSignX = sign(cosf(rad((aligned ? p.hxAngle : p.hyAngle) - p.bxAngle)));
    hxSignY = sign(cosf(rad((aligned ? p.hyAngle : p.hxAngle) - p.byAngle)));
    hxNearZero = fabsf(sinf(rad(p.hxAngle))) < kSin20;
    bxNearZero = fabsf(sinf(rad(p.bxAngle))) < kSin20;
}

void CNVMParserVaskelCalBase::CheckHxSignFlip(float* out, float x, float y, bool applySign) const {
    out[0] = hxBxSwapped ? y : x;
    out[1] = hxBxSwapped ? x : y;
    if (applySign) out[0] *= static_cast<float>(hxSignX), out[1] *= static_cast<float>(hxSignY);
}

void CNVMParserVaskelCalBase::CheckHxSignFlip(int32_t* out, int32_t x, int32_t y, bool applySign) const {
    out[0] = hxBxSwapped ? y : x;
    out[1] = hxBxSwapped ? x : y;
    if (applySign) out[0] *= hxSignX, out[1] *= hxSignY;
}

void CNVMParserVaskelCalBase::UndoCheckHxSignFlip(float* out, float x, float y, bool applySign) const {
    out[0] = applySign ? static_cast<float>(hxSignX) * x : x;
    out[1] = applySign ? static_cast<float>(hxSignY) * y : y;
    if (hxBxSwapped) {
        const float t = out[0];
        out[0] = out[1], out[1] = t;
    }
}

int32_t CNVMParserVaskelCalBase::Stop(float v) { return saturated(v); }

void CNVMParserVaskelCalBase::ComputeHardStop(const sOisCalData& cal, uint8_t iterations, bool linearClamp,
                                              int32_t minStop, const float (&offsets)[2],
                                              const QuadParams (&driveScale)[2], QuadParams a, QuadParams b,
                                              QuadParams* out) const {
    const float gX = static_cast<float>(cal.hToMicrons[0]) / 256.0f,
                gY = static_cast<float>(cal.hToMicrons[1]) / 256.0f;
    const float m = static_cast<float>(minStop);
    for (int k = 0; k < 4; ++k) {
        const bool xStop = k < 2, positive = k % 2 == 0;
        const float angX = cal.radiansFromXtoH[0], angY = cal.radiansFromXtoH[1];
        const float aX = (xStop ? cosf(angX) : sinf(angX)) * gX, aY = (xStop ? cosf(angY) : sinf(angY)) * gY;
        const float* qX = xStop ? cal.quadH0X : cal.quadH[0];
        const float* qY = xStop ? cal.quadH[1] : cal.quadH1Y;
        const float r = xStop ? 0.1f : 0.02f;
        const float u = hxBxSwapped ? b.v[k] : a.v[k], v = hxBxSwapped ? a.v[k] : b.v[k];
        const float driveX = driveScale[0].v[k] * static_cast<float>(cal.emCoupling[0]);
        const float driveY = driveScale[1].v[k] * static_cast<float>(cal.emCoupling[1]);
        const float eX = static_cast<float>(static_cast<double>(u) * hxSignX -
                                            (static_cast<double>(driveX) / 65536.0 + static_cast<double>(offsets[0])));
        const float eY = static_cast<float>(static_cast<double>(v) * hxSignY -
                                            (static_cast<double>(driveY) / 65536.0 + static_cast<double>(offsets[1])));
        auto bound = [&](float d) { return positive ? (d > m ? d : m) : (d < -m ? d : -m); };
        auto clamp = [&](float d, float along) {
            if (d / along > r) return along * r;
            if (d / along < -r) return along * -r;
            return d;
        };
        float D = aX * eX + aY * eY;
        for (uint8_t i = 0; i < iterations; ++i) {
            const float t = (D / 256.0f) / cal.calFudgeFactor;
            float next;
            if (linearClamp) next = (aX + clamp(t * qX[0], aX)) * eX + (aY + clamp(t * qY[0], aY)) * eY;
            else next = (aX + (t * qX[0] + t * (t * qX[1]))) * eX + (aY + (t * qY[0] + t * (t * qY[1]))) * eY;
            D = bound(next);
        }
        out->v[k] = static_cast<float>(saturated(bound(D)));
    }
}
