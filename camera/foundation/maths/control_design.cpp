// The control maths' design functions: discrete roots of a resonant plant
// (pole-matched, zero-order hold, closed by an inner loop), inverse-plant
// and first-order coefficients, the exact state-space model, and the maps
// from discrete poles back to frequency and Q.
#include <math.h>

#include "camera/foundation/maths/control_math.h"

namespace {

// Turns a resonance's frequency and Q into discrete poles, zeros and a gain, and turns those roots
// into coefficients of the inverse filter. The plant functions map continuous poles through
// exp(sT) and choose the gain so that the response at z = 1 is one; they differ in how they place
// the zeros. The inverse functions then swap the roles of poles and zeros. The remaining functions
// compute a state-space model, first-order filters, and the way back from a discrete pole to
// frequency and Q.
const CComplex kOne(1, 0);

// Continuous poles c ± s of ω²/(s² + 2ζωs + ω²).
void resonancePoles(double zeta, double omega, CComplex* p1, CComplex* p2) {
    const double c = -zeta * omega;
    // Below ζ = 1 the root is imaginary and the poles are a conjugate pair; above it both are
    // real.
    const CComplex s = CComplex::DoSqrt(zeta * zeta - 1) * omega;
    *p1 = s + c;
    *p2 = CComplex(c, 0) - s;
}

// Unit gain at z = 1 over the two zeros.
double unitGain(const sBiquadPoles& r) {
    return (((r.pole[0] - 1.0) * (r.pole[1] - 1.0)) / ((r.zero[0] - 1.0) * (r.zero[1] - 1.0))).re;
}

void discretePoles(double zeta, double omega, float T, sBiquadPoles* out) {
    CComplex p1, p2;
    resonancePoles(zeta, omega, &p1, &p2);
    out->pole[0] = CComplex::DoExp(p1 * static_cast<double>(T));
    out->pole[1] = CComplex::DoExp(p2 * static_cast<double>(T));
}

// The exact zero-order-hold terms: a11, a12, a21, a22, b1, b2.
struct ZohTerms {
    CComplex a11, a12, a21, a22, b1, b2;
};

ZohTerms zohTerms(double omega, double zeta, double T) {
    // ζ must differ from 1, because all six terms divide by R. Above 1, R is imaginary, which is
    // why the sine and cosine are complex.
    const CComplex R = CComplex::DoSqrt(1 - zeta * zeta);
    const CComplex arg = R * (omega * T);
    const CComplex S = CComplex::DoSine(arg), C = CComplex::DoCosine(arg);
    const double E = exp(-omega * T * zeta);
    const CComplex CR = C * R, Sz = S * zeta;
    ZohTerms t;
    t.a11 = (CR + Sz) * E / R;
    t.a12 = S * E / (R * omega);
    t.a21 = CComplex(0, 0) - S * (omega * E) / R;
    t.a22 = (CR - Sz) * E / R;
    // Equals 1 − a11, and b2 equals −a21, so under a constant input of 1 the state (1, 0) stays
    // where it is.
    t.b1 = CComplex(0, 0) - ((CR + Sz) * E - R) / R;
    t.b2 = S * (omega * omega * E) / (R * omega);
    return t;
}

}  // namespace

void GetPlantRoots(float f0, float Q, float T, sBiquadPoles* out) {
    const float omega = static_cast<float>(kTwoPi * f0);
    const float zeta = 0.5f / Q;
    discretePoles(zeta, omega, T, out);
    // The zero at −1 cancels the response at half the sample rate. With the other zero at 0,
    // unitGain divides by (−2)(−1) = 2.
    out->zero[0] = CComplex(-1, 0);
    out->zero[1] = CComplex(0, 0);
    out->gain = unitGain(*out);
}

void GetPlantRootsZOH(float f0, float Q, float T, sBiquadPoles* out) {
    const double omega = kTwoPi * f0;
    const float zeta = 0.5f / Q;
    discretePoles(zeta, omega, T, out);
    const ZohTerms q = zohTerms(omega, zeta, T);
    // Taking the first state as output gives the numerator b1·z + (a12·b2 − a22·b1). The b2 in the
    // note at the end of this line is that constant term, not q.b2.
    out->zero[0] = q.a22 - q.a12 * q.b2 / q.b1;  // −b2/b1 of (b1·z + b2)/(z² + …)
    out->zero[1] = CComplex(0, 0);
    out->gain = unitGain(*out);
}

void GetPlantRootsWithInnerLoop(float f0, float Q, float c, float g, float T, sBicubePoles* out) {
    const float omega = static_cast<float>(kTwoPi * f0);
    const float zeta = 0.5f / Q;
    // c sets the extra real root at −K: c = 0 gives 10000 and c = 0.5 gives 30000. c must not be
    // 1.
    const float K = 10000.0f * (1 + c) / (1 - c);
    const float w2 = omega * omega, zw2 = 2 * zeta * omega;
    const float g1325 = static_cast<float>(1.325 * g);
    // Coefficients of s³ + A·s² + B·s + D, which is (s² + 2ζωs + ω²)(s + K) + 1.325·g·ω²·s.
    const double A = zw2 + K, B = w2 + zw2 * K + w2 * g1325, D = w2 * K;
    const double d0 = A * A - 3 * B, d1 = 2 * A * A * A - 9 * A * B + 27 * D;
    // Every factor scaled by 1/100 keeps the discriminant's terms in range.
    const double ds = (18 * A * B * D - 4 * A * A * A * D + A * A * B * B - 4 * B * B * B - 27 * D * D) / 1e4;
    // Cardano's cube root. Since d1² − 4·d0³ is −27 times the discriminant, the factor 100 after
    // the square root undoes the division by 1e4.
    const CComplex cc = CComplex::DoPow((CComplex::DoSqrt(-27 * ds) * 100.0 + d1) / 2.0, 1.0 / 3.0);
    // xi is a complex cube root of one; its powers 1, xi and xi² give the three roots in turn.
    const CComplex xi = CComplex(0, 1) * (sqrt(3.0) / 2) - 0.5;
    const CComplex xiK[3] = {kOne, xi, CComplex::DoPow(xi, 2)};
    for (int k = 0; k < 3; ++k) {
        const CComplex t = k == 0 ? cc : xiK[k] * cc;
        const CComplex r = (CComplex(d0, 0) / t + t + A) * (-1.0 / 3.0);
        out->pole[k] = CComplex::DoExp(r * static_cast<double>(T));
    }
    // The continuous zero at −K is mapped by the same exponential as the poles.
    out->zero[0] = CComplex(exp(-K * static_cast<double>(T)), 0);
    out->zero[1] = CComplex(-1, 0);
    out->zero[2] = CComplex(0, 0);
    // The negation stands for the factor (zero2 − 1) = −1.
    const CComplex num = (out->pole[0] - 1.0) * (out->pole[1] - 1.0) * (out->pole[2] - 1.0);
    out->gain = -(num / ((out->zero[0] - 1.0) * (out->zero[1] - 1.0))).re;
}

void GetInvQuadFilterCoeffs(sBiquadPoles r, sBiquadCoeff* out) {
    // The plant's poles become the numerator, scaled by 1/gain, and its zeros the denominator, so
    // gain must not be zero. Denominator terms are stored negated: zeros −1 and 0 give −1 and 0.
    const double h = 1 / r.gain;
    const double sz = (r.zero[0] + r.zero[1]).re, pz = (r.zero[0] * r.zero[1]).re;
    const double sp = (r.pole[0] + r.pole[1]).re, pp = (r.pole[0] * r.pole[1]).re;
    *out = {static_cast<float>(h), static_cast<float>(-h * sp), static_cast<float>(h * pp), static_cast<float>(sz),
            static_cast<float>(-pz)};
}

void GetInvCubicFilterCoeffs(sBicubePoles r, sBicubeCoeff* out) {
    const double h = 1 / r.gain;
    // Sums of the roots singly, in pairs and all three give the cubic's coefficients. Conjugate
    // roots cancel their imaginary parts, so the real part is enough.
    auto sums = [](const CComplex* v, double* s1, double* s2, double* s3) {
        *s1 = (v[0] + v[1] + v[2]).re;
        *s2 = (v[0] * v[1] + v[0] * v[2] + v[1] * v[2]).re;
        *s3 = (v[0] * v[1] * v[2]).re;
    };
    double z1, z2, z3, p1, p2, p3;
    sums(r.zero, &z1, &z2, &z3);
    sums(r.pole, &p1, &p2, &p3);
    *out = {static_cast<float>(h),       static_cast<float>(-h * p1), static_cast<float>(h * p2),
            static_cast<float>(-h * p3), static_cast<float>(z1),      static_cast<float>(-z2),
            static_cast<float>(z3)};
}

void C2dReso2ndOrderModel(float f0, float zeta, float T, sStateSpace2nd* out) {
    const ZohTerms t = zohTerms(kTwoPi * f0, zeta, T);
    *out = {static_cast<float>(t.a11.re), static_cast<float>(t.a12.re), static_cast<float>(t.a21.re),
            static_cast<float>(t.a22.re), static_cast<float>(t.b1.re),  static_cast<float>(t.b2.re)};
}

void GetInvILLeadFilterCoeffs(float g, float b, float Tb, float T, sLeadCoeff* out) {
    // With b = 1/3, w is −1/Tb and G is 1.5·g. A b below 1 makes w negative and keeps p below 1.
    const float w = static_cast<float>((2.0 / Tb) * (b - 1) / (b + 1));
    const float G = 2 * g / (b + 1);
    const float p = static_cast<float>(exp(static_cast<double>(w) * T));
    const CComplex j2pi(0, kTwoPiF);
    // Gain of G·s/(s − w) at s = j2π, which is 1 Hz when T is in seconds; md is that of (z − 1)/(z
    // − p) at the same frequency. Their ratio makes the two match there.
    const double ma = (j2pi * static_cast<double>(G) / (j2pi - static_cast<double>(w))).GetAbs();
    const CComplex e = CComplex::DoExp(CComplex(0, kTwoPiF * T));
    const double md = ((e - 1.0) / (e - static_cast<double>(p))).GetAbs();
    out->k = static_cast<float>(ma / md);
    out->p = p;
}

void GetAntidampingLeadFilterCoeffs(float k, float tau, float T, sLeadCoeff* out) {
    // The bilinear transform of k·τs/(τs + 1): τ = 2T gives 0.8·k and a pole at 0.6.
    out->k = 2 * k * tau / (2 * tau + T);
    out->p = (2 * tau - T) / (2 * tau + T);
}

void GetFirstOrderLPFTustinFilterCoeffs(float fc, float gain, float T, sLpf1TustinCoeff* out) {
    const float tau = static_cast<float>(0.5 / (M_PI * fc));
    const float d = 2 * tau + T;
    // The pole is 1 − 2T/d, so k·(z + 1)/(z − p) comes to exactly gain at z = 1. With tau = 2T, k
    // is gain/5 and p is 0.6.
    out->k = gain * T / d;
    out->p = (2 * tau - T) / d;
}

void GetAnalogFromDiscreteComplex(CComplex z, float T, CComplex* s) {
    // Half the log of |z|² is ln|z|, so no square root is needed. For z = 0.5 + 0.5i this gives
    // about −0.347/T, and the angle below gives 0.785/T.
    s->re = static_cast<float>(0.5 * log(z.re * z.re + z.im * z.im) / T);
    s->im = static_cast<float>(atan(z.im / z.re) / T);
}

void GetFandQFromContinuousPole(CComplex s, float* f, float* Q) {
    // The sine of that arctangent is |re|/|s|, the damping ratio. For s = −3 + 4i, |s| is 5, the
    // ratio 0.6 and Q about 0.83; a real pole gives Q = 0.5.
    const float re = static_cast<float>(s.re), im = static_cast<float>(s.im);
    *f = static_cast<float>(sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im) / kTwoPi);
    *Q = static_cast<float>(0.5 / sin(atan(fabs(static_cast<double>(re)) / fabs(static_cast<double>(im)))));
}

void CopyBiquadCoeffsFromTFNumDen(const float* num, const float* den, sBiquadCoeff* out) {
    // Scales so that the leading denominator term is 1. If both den[0] and den[1] are zero, out
    // keeps its old contents.
    if (fabsf(den[0]) > 0) {
        const float h = 1 / den[0];
        *out = {num[0] * h, h * num[1], h * num[2], -h * den[1], -h * den[2]};
    } else if (fabsf(den[1]) > 0) {
        // With den[0] zero, everything shifts down one power and num[0] is not read: num {0, 2, 4}
        // over den {0, 2, 1} gives {1, 2, 0, −0.5, 0}.
        const float h = 1 / den[1];
        *out = {num[1] * h, h * num[2], 0, -h * den[2], 0};
    }
}
