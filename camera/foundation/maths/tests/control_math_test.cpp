// The control maths against scipy's and numpy's answers (lens_vectors.py):
// the plant roots against the zero-order hold of the resonance, the roots
// closed by an inner loop against numpy's, the state-space model, the
// Tustin low-pass and leads against the bilinear map; then the matrix
// checks, the complex helpers and the filter steps' exact edges.
#include "camera/foundation/maths/control_math.h"

#include <math.h>

#include <complex>
#include <limits>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "lens_vectors.inc"

using cd = std::complex<double>;

// Each test feeds inputs to a control-maths function and compares the result with a table row or
// with values worked out by hand. The table tests walk flat arrays of doubles: the leading columns
// of a row are the function's arguments, the rest the expected answer. Roots are judged as complex
// numbers, through this conversion and the transfer function evaluated at z = 1, where the gain
// must be one. The later tests run filters sample by sample, so the order of calls matters: every
// step changes the filter's state until a reset clears it.
cd c(const CComplex& v) { return {v.re, v.im}; }

// gain·Π(z − zero)/Π(z − pole) at z.
template <size_t N>
cd transfer(double gain, const CComplex (&zero)[N], const CComplex (&pole)[N], cd z) {
    // Zeros and poles are divided pairwise, so both arrays need the same length N. At z = 1 the
    // result is the steady-state gain, which the callers compare with 1.
    cd r = gain;
    for (size_t i = 0; i < N; ++i) r *= (z - c(zero[i])) / (z - c(pole[i]));
    return r;
}

// A row holds frequency, Q, two poles as real and imaginary parts (columns 2 to 5) and the real
// zero of the zero-order hold in column 6. Poles are compared by index, so the order in which the
// conjugate pair is returned is part of the contract.
TEST(LensControlMath, PlantRootsAgreeWithScipyZeroOrderHold) {
    for (size_t at = 0; at < sizeof kPlantRows / sizeof *kPlantRows; at += kPlantCols) {
        const double* r = kPlantRows + at;
        const cd p0(r[2], r[3]), p1(r[4], r[5]);
        sBiquadPoles matched, zoh;
        GetPlantRoots(static_cast<float>(r[0]), static_cast<float>(r[1]), 0.001f, &matched);
        GetPlantRootsZOH(static_cast<float>(r[0]), static_cast<float>(r[1]), 0.001f, &zoh);
        // Both discretisations must agree on the poles, the unit gain and the second zero at the
        // origin. They differ only in the first zero, which is checked separately after this loop.
        for (const sBiquadPoles* p : {&matched, &zoh}) {
            EXPECT_LT(std::abs(c(p->pole[0]) - p0), 1e-6) << r[0] << " Hz Q " << r[1];
            EXPECT_LT(std::abs(c(p->pole[1]) - p1), 1e-6) << r[0] << " Hz Q " << r[1];
            EXPECT_LT(std::abs(transfer(p->gain, p->zero, p->pole, 1.0) - 1.0), 1e-9);
            EXPECT_EQ(c(p->zero[1]), cd(0, 0));
        }
        EXPECT_EQ(c(matched.zero[0]), cd(-1, 0));
        EXPECT_NEAR(zoh.zero[0].re, r[6], 5e-6) << r[0] << " Hz Q " << r[1];  // single-precision angles
        EXPECT_NEAR(zoh.zero[0].im, 0, 1e-9);
    }
}

TEST(LensControlMath, InnerLoopRootsAgreeWithNumpyAndHaveUnitGain) {
    for (size_t at = 0; at < sizeof kInnerLoopRows / sizeof *kInnerLoopRows; at += kInnerLoopCols) {
        const double* r = kInnerLoopRows + at;
        sBicubePoles p;
        GetPlantRootsWithInnerLoop(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                                   static_cast<float>(r[3]), 0.001f, &p);
        // Pole k sits in columns 4 + 2k and 5 + 2k, so k = 2 reads columns 8 and 9.
        for (int k = 0; k < 3; ++k) {
            const cd want(r[4 + 2 * k], r[5 + 2 * k]);
            double nearest = 1e9;
            // The closest returned pole is taken, so this test does not depend on the order in
            // which the three roots are found.
            for (const CComplex& got : p.pole) nearest = std::min(nearest, std::abs(c(got) - want));
            EXPECT_LT(nearest, 1e-5) << r[0] << " Hz pole " << k;
        }
        EXPECT_LT(std::abs(transfer(p.gain, p.zero, p.pole, 1.0) - 1.0), 1e-6);
        EXPECT_EQ(c(p.zero[1]), cd(-1, 0));
        EXPECT_EQ(c(p.zero[2]), cd(0, 0));
        // The first zero is a mapped real root, exp(-K·T). With -0.5095 in column 2, K is 10000 ·
        // 0.4905 / 1.5095, about 3249, and the zero lies near 0.0388. The sample time is widened
        // from 0.001f so that it carries the same rounding as the argument passed above.
        const double K = 10000.0f * (1 + static_cast<float>(r[2])) / (1 - static_cast<float>(r[2]));
        EXPECT_NEAR(p.zero[0].re, exp(-K * static_cast<double>(0.001f)), 1e-9);
    }
}

TEST(LensControlMath, StateSpaceModelIsScipysZeroOrderHold) {
    for (size_t at = 0; at < sizeof kStateSpaceRows / sizeof *kStateSpaceRows; at += kStateSpaceCols) {
        const double* r = kStateSpaceRows + at;
        sStateSpace2nd m;
        C2dReso2ndOrderModel(static_cast<float>(r[0]), static_cast<float>(r[1]), 0.001f, &m);
        const float got[] = {m.a11, m.a12, m.a21, m.a22, m.b1, m.b2};
        // The order of got must match columns 2 to 7. The tolerance grows with the expected value,
        // because single precision gives a relative, not an absolute, accuracy.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], r[2 + i], 2e-6 * (1 + fabs(r[2 + i]))) << r[0] << " Hz " << i;
    }
}

TEST(LensControlMath, FirstOrderFiltersAreTheBilinearMaps) {
    for (size_t at = 0; at < sizeof kTustinRows / sizeof *kTustinRows; at += 4) {
        const double* r = kTustinRows + at;
        sLpf1TustinCoeff l;
        GetFirstOrderLPFTustinFilterCoeffs(static_cast<float>(r[0]), static_cast<float>(r[1]), 0.001f, &l);
        EXPECT_NEAR(l.k, r[2], 1e-6) << r[0] << " Hz";
        EXPECT_NEAR(l.p, r[3], 1e-6) << r[0] << " Hz";
    }
    for (size_t at = 0; at < sizeof kLeadRows / sizeof *kLeadRows; at += 4) {
        const double* r = kLeadRows + at;
        sLeadCoeff l;
        GetAntidampingLeadFilterCoeffs(static_cast<float>(r[0]), static_cast<float>(r[1]), 0.001f, &l);
        EXPECT_NEAR(l.k, r[2], 1e-6 * (1 + fabs(r[2])));
        EXPECT_NEAR(l.p, r[3], 1e-6);
    }
    // These rows have five columns, not four, since this lead takes three inputs before the
    // expected k and p.
    for (size_t at = 0; at < sizeof kInnerLeadRows / sizeof *kInnerLeadRows; at += 5) {
        const double* r = kInnerLeadRows + at;
        sLeadCoeff l;
        GetInvILLeadFilterCoeffs(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), 0.001f,
                                 &l);
        EXPECT_NEAR(l.k, r[3], 1e-5 * (1 + fabs(r[3])));
        EXPECT_NEAR(l.p, r[4], 1e-6);
    }
}

// The inverse of a discretised plant cancels it: plant then inverse is the
// identity, sample by sample.
TEST(LensControlMath, InverseFiltersUndoTheirPlant) {
    sBiquadPoles p;
    GetPlantRootsZOH(75, 5, 0.001f, &p);
    sBiquadFilter inv{}, plant{};
    // The cast works only while the filter structure begins with the same five coefficients, in
    // the same order, as the coefficient structure. The state behind them keeps the zeros from the
    // initialiser.
    GetInvQuadFilterCoeffs(p, reinterpret_cast<sBiquadCoeff*>(&inv));
    // The plant in the biquad's sign convention.
    const double sz = (c(p.zero[0]) + c(p.zero[1])).real(), pz = (c(p.zero[0]) * c(p.zero[1])).real();
    const double sp = (c(p.pole[0]) + c(p.pole[1])).real(), pp = (c(p.pole[0]) * c(p.pole[1])).real();
    // Multiplying out the roots gives gain · (1 - sz/z + pz/z²) over (1 - sp/z + pp/z²). The
    // filter adds its feedback terms, so the denominator's signs flip: a1 is sp and a2 is -pp.
    plant = {static_cast<float>(p.gain),
             static_cast<float>(-p.gain * sz),
             static_cast<float>(p.gain * pz),
             static_cast<float>(sp),
             static_cast<float>(-pp),
             0,
             0,
             0,
             0};
    for (int n = 0; n < 200; ++n) {
        // The jump from 1 to -0.5 at sample 100 makes the pair cancel a second transient, this
        // time starting from a state that is not zero.
        const float u = n < 100 ? 1.0f : -0.5f;
        EXPECT_NEAR(CalculateBiquadFilter(CalculateBiquadFilter(u, &plant), &inv), u, 1e-4) << n;
    }
    sBicubePoles p3;
    GetPlantRootsWithInnerLoop(75, 5, -0.5095f, 3.7738f, 0.001f, &p3);
    sBicubeFilter inv3{};
    GetInvCubicFilterCoeffs(p3, reinterpret_cast<sBicubeCoeff*>(&inv3));
    // Inverting swaps the roles: the plant's zeros become the feedback and its poles the
    // numerator, scaled by 1/gain. With added feedback, a1 is the sum of the zeros and a3 their
    // product, while b3 is minus the product of the poles over the gain.
    EXPECT_FLOAT_EQ(inv3.b0, static_cast<float>(1 / p3.gain));
    EXPECT_FLOAT_EQ(inv3.a3, static_cast<float>((c(p3.zero[0]) * c(p3.zero[1]) * c(p3.zero[2])).real()));
    EXPECT_FLOAT_EQ(inv3.a1, static_cast<float>((c(p3.zero[0]) + c(p3.zero[1]) + c(p3.zero[2])).real()));
    EXPECT_FLOAT_EQ(inv3.b3, static_cast<float>(-(c(p3.pole[0]) * c(p3.pole[1]) * c(p3.pole[2])).real() / p3.gain));
}

TEST(LensControlMath, MatricesCheckTheirShapes) {
    Camera cam;
    float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {6, 5, 4, 3, 2, 1}, out[6] = {-7, -7, -7, -7, -7, -7};
    float t[6] = {}, sq[4] = {-7, -7, -7, -7};
    std::string wrongRows, wrongCols, nulls, sizes, printedNothing;
    cam.run([&] {
        // C, R and C3 are views of the same six floats, so out shows the last successful write to
        // any of them. The printed text is saved and cleared after each rejected call to keep the
        // messages apart.
        sMatrix A{2, 3, a}, B{2, 3, b}, C{2, 3, out}, R{3, 2, out}, C3{2, 2, out};
        MatrixAdd(&A, &B, &R, 1);
        wrongRows = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        MatrixAdd(&A, &B, &C3, 1);
        wrongCols = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        MatrixMult(&A, nullptr, &C);
        nulls = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        MatrixMult(&A, &B, &C);
        sizes = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        // With -1 as the last argument the sum becomes A - B, so the first element is 1 - 6 = -5.
        MatrixAdd(&A, &B, &C, -1);
        // T starts as 0 x 0: the rotation itself has to set the shape, 3 x 2 for a 2 x 3 input. Bt
        // reads b as three rows of two, which makes the product valid, with first element 1·6 +
        // 2·4 + 3·2 = 20.
        sMatrix T{0, 0, t}, S{2, 2, sq}, Bt{3, 2, b};
        MatrixRotate(&T, &A, 12345);
        EXPECT_EQ(T.rows, 3);
        EXPECT_EQ(T.cols, 2);
        MatrixMult(&A, &Bt, &S);
        printedNothing = fwtest::gPrinted;
    });
    EXPECT_EQ(wrongRows, "MatrixAdd: ERROR unbalanced row number!\n");
    EXPECT_EQ(wrongCols, "MatrixAdd: ERROR unbalanced col number!\n");
    // Only the start of the message is compared, because the pointer values that follow change
    // from run to run.
    EXPECT_EQ(nulls.rfind("ERROR: NULL input! ", 0), 0u) << nulls;
    EXPECT_NE(nulls.find("(nil)"), std::string::npos) << nulls;
    EXPECT_EQ(sizes, "ERROR: Matrix size not match! 2 x 3, 2 x 3, 2 x 3\n");
    EXPECT_EQ(printedNothing, "");
    const float diff[6] = {-5, -3, -1, 1, 3, 5}, rot[6] = {1, 4, 2, 5, 3, 6}, prod[4] = {20, 14, 56, 41};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], diff[i]) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], rot[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sq[i], prod[i]) << i;
}

// A 2 x 0 matrix times a 0 x 2 one is a 2 x 2 matrix of empty sums. The nines must therefore be
// replaced by zeros, not left behind.
TEST(LensControlMath, EmptyInnerDimensionClearsTheProduct) {
    double a[1] = {}, b[1] = {}, out[4] = {9, 9, 9, 9};
    dMatrix A{2, 0, a}, B{0, 2, b}, C{2, 2, out};
    dMatrixMult(&A, &B, &C);
    for (double v : out) EXPECT_EQ(v, 0);
    double x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8}, p[4];
    dMatrix X{2, 2, x}, Y{2, 2, y}, P{2, 2, p};
    dMatrixMult(&X, &Y, &P);
    EXPECT_EQ(p[0], 19);
    EXPECT_EQ(p[1], 22);
    EXPECT_EQ(p[2], 43);
    EXPECT_EQ(p[3], 50);
}

TEST(LensControlMath, ComplexHelpers) {
    EXPECT_EQ(c(CComplex::DoSqrt(-4)), cd(0, 2));
    EXPECT_EQ(c(CComplex::DoSqrt(0)), cd(0, 0));
    EXPECT_EQ(c(CComplex::DoSqrt(9)), cd(3, 0));
    const CComplex z(0.3, -1.2), w(-2, 0.5);
    EXPECT_LT(std::abs(c(z / w) - c(z) / c(w)), 1e-15);
    EXPECT_LT(std::abs(c(z * w) - c(z) * c(w)), 1e-15);
    EXPECT_EQ(c(z + 2.0), cd(2.3, -1.2));
    EXPECT_EQ(c(z - 2.0), cd(0.3 - 2, -1.2));
    EXPECT_EQ(c(z * 2.0), cd(0.6, -2.4));
    EXPECT_EQ(c(z / 2.0), cd(0.15, -0.6));
    EXPECT_LT(std::abs(c(CComplex::DoExp(z)) - std::exp(c(z))), 1e-6);
    EXPECT_LT(std::abs(c(CComplex::DoSine(z)) - std::sin(c(z))), 1e-6);
    EXPECT_LT(std::abs(c(CComplex::DoCosine(z)) - std::cos(c(z))), 1e-6);
    // The angle of -8 is π, so its cube root has magnitude 2 and angle π/3, which is 1 + i√3 and
    // not the real root -2.
    EXPECT_LT(std::abs(c(CComplex::DoPow(CComplex(-8, 0), 1.0 / 3)) - cd(1, sqrt(3.0))), 1e-6);  // principal
    EXPECT_DOUBLE_EQ(CComplex(3, -4).GetAbs(), 5);
}

TEST(LensControlMath, PolesBackToFrequencyAndQ) {
    float f, q;
    // Q is |s| / (2·|Re s|): a real pole gives 5/10 = 0.5, and one on the imaginary axis has no
    // damping, hence infinity.
    GetFandQFromContinuousPole(CComplex(-5, 0), &f, &q);
    EXPECT_FLOAT_EQ(q, 0.5f);
    GetFandQFromContinuousPole(CComplex(0, 400), &f, &q);
    EXPECT_TRUE(std::isinf(q));
    // A discretised 75 Hz, Q 5 resonance comes back as itself.
    sBiquadPoles p;
    GetPlantRootsZOH(75, 5, 0.001f, &p);
    CComplex s;
    GetAnalogFromDiscreteComplex(p.pole[0], 0.001f, &s);
    GetFandQFromContinuousPole(s, &f, &q);
    EXPECT_NEAR(f, 75, 1e-3);
    EXPECT_NEAR(q, 5, 1e-3);
    // A pole left of the imaginary axis folds its angle into (−π/2, π/2).
    GetAnalogFromDiscreteComplex(CComplex(-0.5, 0.5), 1.0f, &s);
    // The angle comes from the ratio 0.5 / -0.5, giving -π/4 where a four-quadrant arctangent
    // would give 3π/4. The real part is ln|z|, with |z|² = 0.5, and the period of 1 leaves both
    // unscaled.
    EXPECT_NEAR(s.im, -M_PI / 4, 1e-6);
    EXPECT_NEAR(s.re, 0.5 * log(0.5), 1e-6);
}

TEST(LensControlMath, FilterStepsAndResets) {
    // Coefficients and inputs are sums of powers of two, so the float arithmetic has no rounding
    // and exact comparison is valid.
    sBiquadFilter bq{0.5f, 0.25f, 0.125f, 0.5f, -0.25f, 0, 0, 0, 0};
    const float in[] = {1, 2, -1, 0};
    float y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (float x : in) {
        const float want = 0.5f * x + 0.25f * x1 + 0.125f * x2 + 0.5f * y1 + -0.25f * y2;
        EXPECT_EQ(CalculateBiquadFilter(x, &bq), want);
        // The older samples must be shifted before the newer ones overwrite them. The second
        // output, for instance, is 0.5·2 + 0.25·1 + 0.5·0.5 = 1.5.
        x2 = x1, x1 = x, y2 = y1, y1 = want;
    }
    ResetBiquadFilter(&bq);
    EXPECT_EQ(bq.b2, 0.125f);
    EXPECT_EQ(bq.x1 + bq.x2 + bq.y1 + bq.y2, 0);
    // Only b0, b3 and a3 are set, so an impulse shows up at once, then not again until three
    // samples later as 2·1 + 0.5·1.
    sBicubeFilter bc{1, 0, 0, 2, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CalculateBicubeFilter(1, &bc), 1);
    EXPECT_EQ(CalculateBicubeFilter(0, &bc), 0);
    EXPECT_EQ(CalculateBicubeFilter(0, &bc), 0);
    EXPECT_EQ(CalculateBicubeFilter(0, &bc), 2 + 0.5f);  // x3 and y3 reach the output
    ResetBicubeFilter(&bc);
    EXPECT_EQ(bc.x3 + bc.y3 + bc.x1 + bc.y1, 0);
    EXPECT_EQ(bc.b3, 2);
    sLeadFilter lead{2, 0.5f, 0, 0};
    EXPECT_EQ(CalculateLeadFilter(3, &lead), 6);
    EXPECT_EQ(CalculateLeadFilter(3, &lead), 3);
    ResetLeadFilter(&lead);
    EXPECT_EQ(CalculateLeadFilter(1, &lead), 2);
    sLpf1Tustin lpf{0.25f, 0.5f, 0, 0};
    EXPECT_EQ(CalculateLpf1Tustin(2, &lpf), 0.5f);
    // The low-pass sums the present and previous input: 0.25·(2 + 2) + 0.5·0.5 = 1.25. The reset
    // below clears that history but keeps the coefficients.
    EXPECT_EQ(CalculateLpf1Tustin(2, &lpf), 1.25f);
    ResetDOBLPFFilter(&lpf);
    EXPECT_EQ(lpf.x1 + lpf.y1, 0);
    EXPECT_EQ(lpf.k, 0.25f);
}

TEST(LensControlMath, DeadBandHysteresis) {
    // The first band applies while outside, the second while inside. An input of 1.5 therefore
    // gives 0 after entry but passes unchanged after a reset, and -2 leaves because its magnitude
    // reaches the exit band.
    sDeadBand d{{1.0f, 2.0f}, 0};
    EXPECT_EQ(CalculateDeadBand(1.0f, &d), 1.0f);  // equal to the entry band: outside
    EXPECT_EQ(CalculateDeadBand(-0.5f, &d), 0.0f);
    EXPECT_EQ(d.inside, 1);
    EXPECT_EQ(CalculateDeadBand(1.5f, &d), 0.0f);  // still inside the wider exit band
    EXPECT_EQ(CalculateDeadBand(-2.0f, &d), -2.0f);
    EXPECT_EQ(d.inside, 0);
    CalculateDeadBand(0, &d);
    ResetDeadBandFilter(&d);
    EXPECT_EQ(d.inside, 0);
    EXPECT_EQ(CalculateDeadBand(1.5f, &d), 1.5f);
}

TEST(LensControlMath, TransferFunctionCopies) {
    sBiquadCoeff o{9, 9, 9, 9, 9};
    const float num[] = {1, 2, 3}, den2[] = {2, 4, -6};
    // Everything is divided by the first denominator term, and the feedback signs flip: a1 = -4/2
    // and a2 = 6/2.
    CopyBiquadCoeffsFromTFNumDen(num, den2, &o);
    EXPECT_EQ(o.b0, 0.5f);
    EXPECT_EQ(o.b2, 1.5f);
    EXPECT_EQ(o.a1, -2);
    EXPECT_EQ(o.a2, 3);
    const float den1[] = {0, 4, 2};
    // A zero leading term drops the order by one. The numerator then starts at its second element,
    // so b0 = 2/4, b1 = 3/4 and a1 = -2/4, and the second-order terms become zero.
    CopyBiquadCoeffsFromTFNumDen(num, den1, &o);
    EXPECT_EQ(o.b0, 0.5f);
    EXPECT_EQ(o.b1, 0.75f);
    EXPECT_EQ(o.b2, 0);
    EXPECT_EQ(o.a1, -0.5f);
    EXPECT_EQ(o.a2, 0);
    const float den0[] = {0, 0, 5};
    // With both leading terms zero nothing is written, so the values of the previous call remain.
    CopyBiquadCoeffsFromTFNumDen(num, den0, &o);
    EXPECT_EQ(o.b1, 0.75f);
    EXPECT_EQ(o.a1, -0.5f);
}

}  // namespace
}  // namespace camtest
