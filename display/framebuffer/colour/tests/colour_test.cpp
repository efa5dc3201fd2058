// The colour maths: transfer functions and 3x3 inversions against numpy's
// values (colour_vectors.py), fixed-point conversion and 32.32 arithmetic,
// the curve objects, and the s7.24 colour matrices with their handler.
#include <cmath>
#include <string>
#include <vector>

#include "colour_vectors.inc"
#include "display/framebuffer/colour/curves.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/colour/transfer.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

// Compares the colour arithmetic with reference vectors and hand-worked cases, from scalar
// functions up to matrices and their handler. Three number forms meet here: doubles, 32.32 in 64
// bits for the exchange arrays and inversions, and s7.24 in 32 bits for the hardware-style
// matrices; `fixed` and `s724` convert test values to the last two. Results are gathered inside
// `run` and checked outside it, with exact comparison where the value is representable and a
// tolerance where rounding enters.
class ColourMaths : public QumbTest {};

// Converts to 32.32 with rounding to nearest, so 1.5 becomes 0x180000000. Values such as 0.1 have
// no exact form and carry an error of up to half of 2^-32.
int64_t fixed(double v) { return int64_t(std::llround(v * 4294967296.0)); }
double unfixed(int64_t v) { return double(v) / 4294967296.0; }

TEST_F(ColourMaths, TransferFunctionsAgreeWithNumpy) {
    std::vector<double> got;
    run([&] {
        for (const TransferVector& v : kTransferVectors) got.push_back(GLB::kTransferFunctions[v.function](v.x));
    });
    // Stops the test on a size mismatch, because the loop below indexes `got` by the vector table.
    ASSERT_EQ(got.size(), std::size(kTransferVectors));
    for (size_t i = 0; i < got.size(); ++i) {
        const TransferVector& v = kTransferVectors[i];
        // The tolerance is absolute up to 1.0 and relative above it, so large outputs are not held
        // to an impossible precision.
        EXPECT_NEAR(got[i], v.table, 1e-6 * std::max(1.0, std::fabs(v.table))) << v.function << " at " << v.x;
        // The table's six digits stay close to the true curve.
        EXPECT_NEAR(got[i], v.exact, 1e-2 * std::fabs(v.exact) + 1e-12) << v.function << " at " << v.x;
    }
}

TEST_F(ColourMaths, PowerAndTransferEdges) {
    using namespace GLB;
    std::vector<double> got;
    const PowerTable* tables[] = {&PowerTables::kSrgbDecode, &PowerTables::kPqEncode2, &PowerTables::kGamma196Encode};
    run([&] {
        for (const PowerTable* t : tables) {
            got.push_back(powerApprox(*t, 0));
            got.push_back(powerApprox(*t, 1));
            // A power of 4 times the same power of 0.25 must be 1 whatever the exponent, which
            // tests the approximation without knowing it.
            got.push_back(powerApprox(*t, 4) * powerApprox(*t, 0.25));
        }
        got.push_back(srgbEncode(0.0031307) - 12.92 * 0.0031307);
        got.push_back(srgbDecode(0.04045) - 0.04045 / 12.92);
        // Inputs above 1 are held at 1, so the difference is exactly 0. The tiny input on the next
        // line decodes to exactly 0.
        got.push_back(pqDecode(1.5) - pqDecode(1));
        got.push_back(pqDecode(7e-7));
        // Negative input mirrors positive input, so the two encodings cancel.
        got.push_back(srgbEncode(-0.5) + srgbEncode(0.5));
    });
    EXPECT_EQ(got, std::vector<double>({0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(ColourMaths, FixedPointConversionRoundsAndWraps) {
    struct Case {
        GLB::FixedFormat to;
        uint64_t value;
        uint32_t from;
        uint64_t expected;
    };
    // A format is integer bits, then fraction bits. Going from 32 to 24 fraction bits drops 8
    // bits, so half a unit is 0x80: 0x7F becomes 0 and 0x80 becomes 1. Widening has to extend the
    // sign, and the result is cut to the target's total width.
    const Case cases[] = {
        {{8, 24}, 0x1000000, GLB::kS7_24, 0x1000000},             // 1.0 stays
        {{8, 24}, 0xFF000000, GLB::kS7_24, 0xFF000000},           // -1.0 stays
        {{8, 24}, 0x80000000, GLB::kS32_32, 0x800000},            // 0.5
        {{8, 24}, 0x7F, GLB::kS32_32, 0},                         // below half of 2^-24
        {{8, 24}, 0x80, GLB::kS32_32, 1},                         // half rounds up
        {{32, 32}, 0xFF000000, GLB::kS7_24, 0xFFFFFFFF00000000},  // -1.0 widened
        {{4, 12}, 0x1000000, GLB::kS7_24, 0x1000},
        {{2, 12}, 0x3000000, GLB::kS7_24, 0x3000},  // 3.0 wraps in 14 bits
        {{8, 24}, 0x12345678, 0, 0},                // a source of no bits
        {{1, 100}, 1, GLB::kS32_32, 0},             // a shift past 64 bits
    };
    std::vector<uint64_t> got;
    run([&] {
        for (const Case& c : cases) got.push_back(GLB::fixedPointConvert(c.to, c.value, c.from));
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got.at(i), cases[i].expected) << i;
}

TEST_F(ColourMaths, FixedMultiplyAndDivide) {
    std::vector<int64_t> got;
    run([&] {
        got.push_back(GLB::fixedMultiply(fixed(1.5), fixed(2)));
        got.push_back(GLB::fixedMultiply(fixed(-1.5), fixed(0.25)));
        // Neither factor is exact in binary, so this product is compared with a tolerance; the
        // exact cases around it use equality.
        got.push_back(GLB::fixedMultiply(fixed(0.1), fixed(-0.3)));
        got.push_back(GLB::fixedDivide(fixed(1), fixed(4)));
        got.push_back(GLB::fixedDivide(fixed(-3), fixed(0.5)));
        got.push_back(GLB::fixedDivide(0, fixed(0.7)));
        got.push_back(GLB::fixedDivide(fixed(1), 0));  // no trap
        // The true quotient is +2^31 as a real number, one step beyond what 32.32 can hold, so the
        // expected result is the dividend again.
        got.push_back(GLB::fixedDivide(INT64_MIN, fixed(-1)));
    });
    EXPECT_EQ(got[0], fixed(3));
    EXPECT_EQ(got[1], fixed(-0.375));
    EXPECT_NEAR(unfixed(got[2]), -0.03, 1e-9);
    EXPECT_EQ(got[3], fixed(0.25));
    EXPECT_EQ(got[4], fixed(-6));
    EXPECT_EQ(got[5], 0);
    EXPECT_EQ(got[6], 0);
    EXPECT_EQ(got[7], INT64_MIN);  // wraps
}

TEST_F(ColourMaths, InversionsAgreeWithNumpy) {
    std::vector<std::vector<int64_t>> got;
    run([&] {
        for (const InverseVector& v : kInverseVectors) {
            std::vector<int64_t> m(9);
            for (int k = 0; k < 9; ++k) m[k] = fixed(v.in[k]);
            // Source and destination are the same array, so the inversion may not overwrite an
            // element it still needs.
            EXPECT_TRUE(GLB::matrix_invert(m.data(), m.data()));  // in place
            got.push_back(m);
        }
    });
    ASSERT_EQ(got.size(), std::size(kInverseVectors));
    for (size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(unfixed(got[i][k]), kInverseVectors[i].out[k], 1e-6) << i << "," << k;
}

TEST_F(ColourMaths, ASingularMatrixIsRefusedAndOnlyTheFirstRowCleared) {
    // Filling the output with 7 makes untouched elements visible: after the refusal the first
    // three are 0 and the other six still hold 7.
    std::vector<int64_t> out(9, 7);
    bool inverted = true;
    run([&] {
        // The second row is twice the first, so the determinant is 0.
        int64_t singular[9] = {fixed(1), fixed(2), fixed(3), fixed(2), fixed(4),
                               fixed(6), fixed(0), fixed(1), fixed(1)};
        inverted = GLB::matrix_invert(out.data(), singular);
    });
    EXPECT_FALSE(inverted);
    EXPECT_EQ(out, std::vector<int64_t>({0, 0, 0, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(lines_with("src/DriverCommonFunctions/matrix_invert: Singular matrix").size(), 1u);
}

// Builds a version 1 curve block; parameters left out are 0, and `sampleCount` stays 0 until a
// sampled test sets it.
GLB::CurveBlock block(uint32_t type, float g, float a = 0, float b = 0, float c = 0, float d = 0, float e = 0,
                      float f = 0) {
    GLB::CurveBlock k = {};
    k.version = 1;
    k.type = type;
    k.g = g, k.a = a, k.b = b, k.c = c, k.d = d, k.e = e, k.f = f;
    return k;
}

TEST_F(ColourMaths, CurvesFromBlocksAndTheirWrappers) {
    std::vector<double> got;
    std::vector<bool> absent;
    run([&] {
        float samples[4] = {0, 1, 3, 7};
        GLB::CurveBlock sampled = block(8, 0);
        sampled.sampleCount = 4;
        GLB::CurveBlock b1 = block(1, 2), b3 = block(3, 2, 2, -1, 0.25f),
                        b5 = block(5, 2, 1, 0, 0.5f, 0.5f, 0.1f, 0.2f);
        GLB::CurveBlock b9 = block(9, 1);
        // Three refusals that return null: an unsupported type, a sampled curve with a single
        // sample, which leaves nothing to interpolate between, and a block claiming 4 samples when
        // 3 are supplied.
        absent.push_back(GLB::TransferFunction::fromCurveBlock(&b9, nullptr, 0) == nullptr);
        GLB::CurveBlock one = sampled;
        one.sampleCount = 1;
        absent.push_back(GLB::TransferFunction::fromCurveBlock(&one, samples, 4) == nullptr);
        absent.push_back(GLB::TransferFunction::fromCurveBlock(&sampled, samples, 3) == nullptr);  // more than stored
        GLB::TransferFunction* s = GLB::TransferFunction::fromCurveBlock(&sampled, samples, 4);
        // The four results fit a position of x times the sample count. 0.875 gives 3.5, and its
        // half is taken between 3 and 7 for 5; 1 gives 4, with no fraction left, and lands on 3;
        // -1 gives -4 steps along the first slope, 0 - 4 * 1.
        got.push_back(s->evaluate(3.5 / 4));  // halfway between the last two
        got.push_back(s->evaluate(1));        // the second-last sample
        got.push_back(s->evaluate(-1));       // extrapolates from the first two
        got.push_back(s->evaluate(1e300));    // far past the end: no index out of range
        GLB::TransferFunction* p = GLB::TransferFunction::fromCurveBlock(&b1, nullptr, 0);
        got.push_back(p->evaluate(0.5));
        GLB::TransferFunction* t = GLB::TransferFunction::fromCurveBlock(&b3, nullptr, 0);
        // The threshold is -b / a, here 1 / 2. At or above it the curve is (2x - 1)^2, below it
        // the constant 0.25.
        got.push_back(t->evaluate(0.25));  // below the threshold 0.5: c
        got.push_back(t->evaluate(1));     // (2 - 1)^2
        GLB::TransferFunction* seg = GLB::TransferFunction::fromCurveBlock(&b5, nullptr, 0);
        // Type 5 switches at d = 0.5. Below it, 0.5 * 0.25 + 0.2 = 0.325; at 0.5 the power side
        // already applies, 0.25 + 0.1 = 0.35.
        got.push_back(seg->evaluate(0.25));  // 0.5 x + 0.2
        got.push_back(seg->evaluate(0.5));   // x^2 + 0.1
        GLB::TransferFunction* twice = GLB::composeCurves(p, new GLB::FunctionCurve(GLB::identityTransfer), p);
        got.push_back(twice->evaluate(0.5));  // (0.5^2)^2
        delete twice;
        GLB::RangeStretchCurve stretch(new GLB::FunctionCurve(GLB::identityTransfer), 0.5f, false);
        got.push_back(stretch.evaluate(0.1));  // below lo 0.25: f0
        // A width of 0.5 centred on 0.5 spans 0.25 to 0.75, so the middle maps to (0.5 - 0.25) /
        // 0.5 = 0.5.
        got.push_back(stretch.evaluate(0.5));
        got.push_back(stretch.evaluate(0.9));  // past hi 0.75: f1
        delete s;
        delete p;
        delete t;
        delete seg;
    });
    EXPECT_EQ(absent, std::vector<bool>({true, true, true}));
    std::vector<double> expected = {5, 3, -4, 3, 0.25, 0.25, 1, 0.325, 0.35, 0.0625, 0, 0.5, 1};
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

// 1.0 in s7.24, which is 2^24.
constexpr int32_t kOne = 0x1000000;
int32_t s724(double v) { return int32_t(std::lround(v * kOne)); }

TEST_F(ColourMaths, MatricesComposeOffsetsWhereTheyBelong) {
    std::vector<float> identity(15);
    GLB::Matrix3x4 loaded = {}, doubled = {}, sums = {}, gained = {};
    run([&] {
        GLB::Matrix3x4 m;
        m.identity();
        m.toFloat(identity.data());
        // Pre-offsets, coefficients, post-offsets from the exchange form.
        int64_t v[15] = {fixed(0.1), fixed(0.2), fixed(0.3), fixed(1), 0,           0, 0,          fixed(1),
                         0,          0,          0,          fixed(1), fixed(-0.1), 0, fixed(0.05)};
        loaded.identity();
        loaded.applyArray(v);
        doubled.identity();
        const uint32_t two[9] = {uint32_t(2 * kOne), 0, 0, 0, uint32_t(2 * kOne), 0, 0, 0, uint32_t(2 * kOne)};
        const int32_t post[3] = {s724(0.1), 0, 0};
        const uint32_t unit[9] = {uint32_t(kOne), 0, 0, 0, uint32_t(kOne), 0, 0, 0, uint32_t(kOne)};
        // Multiplying by 1.0 first decides where the offset goes. Offsets added after a multiply
        // land in the fourth column, which the next multiply doubles from 0.1 to 0.2; added
        // straight after `identity`, as in the inversion test, they act before the coefficients.
        doubled.multiply(unit, GLB::kS7_24);
        doubled.addOffsets(post, GLB::kS7_24);
        doubled.multiply(two, GLB::kS7_24);
        sums.identity();
        // The rows sum to 0.9, 1.2 and -3.0. Sums are compared with their sign, so 1.2 is the
        // largest although the last row has the greater magnitude.
        const float rows[15] = {0, 0, 0, 0.5f, 0.3f, 0.1f, 1.0f, 0.15f, 0.05f, -1.0f, -1.5f, -0.5f, 0, 0, 0};
        sums.applyFloats(rows);
        gained = sums;
        // With no gain passed in, the matrix is scaled by its own largest row sum, so 0.5 becomes
        // 0.5 / 1.2.
        gained.applyGain(nullptr);
    });
    EXPECT_EQ(identity, std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(loaded.pre[0], s724(0.1));
    EXPECT_EQ(loaded.pre[2], s724(0.3));
    EXPECT_EQ(loaded.m[0][3], s724(-0.1));
    EXPECT_EQ(loaded.m[2][3], s724(0.05));
    EXPECT_NEAR(doubled.m[0][3], s724(0.2), 1);
    EXPECT_EQ(doubled.m[1][1], 2 * kOne);
    EXPECT_NEAR(sums.maxRowSum(), s724(1.2), 4);
    EXPECT_NEAR(gained.maxRowSum(), kOne, 8);  // the largest row now sums to 1.0
    EXPECT_NEAR(gained.m[0][0], s724(0.5 / 1.2), 8);
}

TEST_F(ColourMaths, MatrixInversionSwapsAndNegatesTheOffsets) {
    GLB::Matrix3x4 diag = {}, general = {};
    bool singular = true;
    const InverseVector& v = kInverseVectors[2];
    run([&] {
        diag.identity();
        const int32_t pre[3] = {s724(0.1), s724(0.1), s724(0.1)};
        // The offset precedes the multiply, so the matrix computes 2 * (x + 0.1). Its inverse is x
        // / 2 - 0.1: coefficients of 0.5, no pre-offset, and -0.1 in the fourth column.
        diag.addOffsets(pre, GLB::kS7_24);
        const uint32_t two[9] = {uint32_t(2 * kOne), 0, 0, 0, uint32_t(2 * kOne), 0, 0, 0, uint32_t(2 * kOne)};
        diag.multiply(two, GLB::kS7_24);
        EXPECT_TRUE(diag.invert());
        general.identity();
        float values[15] = {};
        // Coefficients start at index 3, after the three pre-offsets of the exchange form.
        for (int k = 0; k < 9; ++k) values[3 + k] = float(v.in[k]);
        general.applyFloats(values);
        EXPECT_TRUE(general.invert());
        GLB::Matrix3x4 flat;
        flat.identity();
        const uint32_t zero[9] = {};
        flat.multiply(zero, GLB::kS7_24);
        singular = !flat.invert();
    });
    EXPECT_EQ(diag.m[0][0], kOne / 2);
    EXPECT_EQ(diag.pre[0], 0);
    EXPECT_EQ(diag.m[0][3], -s724(0.1));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(general.m[i][j] / double(kOne), v.out[3 * i + j], 1e-6) << i << j;
    EXPECT_TRUE(singular);
}

TEST_F(ColourMaths, TheHandlersGainAndStash) {
    // Records the id and the argument of each change; the argument is a different number in every
    // call below, so the notes show which calls notified.
    struct Owner : GLB::MatrixHandler::Owner {
        std::vector<std::string>* notes;
        void matrixChanged(uint32_t id, uint64_t argument) override {
            notes->push_back("changed " + std::to_string(id) + " " + std::to_string(argument));
        }
    };
    std::vector<int64_t> diagonals;
    std::vector<std::string> notes;
    run([&] {
        Owner owner;
        owner.notes = &notes;
        auto* h = new GLB::MatrixHandler(8, &owner);
        int64_t scratch[15];
        // The gain is 16.16 and held between 0 and 1.0: 0x18000 acts as 1.0 and -5 as 0. The
        // matrix is still the identity here, so element 3 reads back the gain itself.
        for (int32_t gain : {0x8000, 0x18000, -5, 0x10000}) {
            h->setGain(gain);
            diagonals.push_back(h->get_fixed(scratch)[3]);
        }
        int64_t m[15] = {};
        m[3] = m[7] = m[11] = fixed(0.8);
        m[0] = fixed(0.25);
        // Restoring without an earlier save neither changes the matrix nor notifies, so argument 1
        // is missing from the notes.
        h->stash(false, 1);  // nothing stashed: nothing
        h->set(m, 2);
        h->setGain(0x8000);
        // The gain is applied on reading: 0.8 * 0.5 = 0.4 for the coefficient, while the stored
        // matrix stays at 0.8, as the final restore shows.
        const int64_t* half = h->get_fixed(scratch);
        diagonals.push_back(half[3]);
        diagonals.push_back(half[0]);  // offsets untouched by the gain
        h->stash(true, 3);
        m[3] = fixed(0.1);
        h->set(m, 4);
        // A second save must not replace the first. If it did, the restore below would bring back
        // 0.1 instead of 0.8.
        h->stash(true, 5);  // already stashed: the first save stays
        h->setGain(0x10000);
        h->stash(false, 6);
        diagonals.push_back(h->get_fixed(scratch)[3]);
        delete h;
    });
    // The gain is applied in single precision.
    const std::vector<int64_t> expected = {fixed(0.5), fixed(1), 0, fixed(1), fixed(0.4), fixed(0.25), fixed(0.8)};
    ASSERT_EQ(diagonals.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(double(diagonals[i]), double(expected[i]), 64.0) << i;
    // `set` and a restore that has something to restore notify; saving and changing the gain do
    // not.
    EXPECT_EQ(notes, std::vector<std::string>({"changed 8 2", "changed 8 4", "changed 8 6"}));
}

}  // namespace
