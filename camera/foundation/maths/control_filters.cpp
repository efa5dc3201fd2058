// The control maths' matrices, complex value and per-sample filters.
#include <math.h>

#include "camera/foundation/maths/control_math.h"
#include "framework/log/logger.h"

namespace {

// The size of c is a precondition, not a result: a 2 x 3 by a 3 x 4 needs c already marked 2 x 4.
// On a mismatch multiply returns with c's data as it was.
bool productFits(int32_t ar, int32_t ac, int32_t br, int32_t bc, int32_t cr, int32_t cc) {
    if (ac == br && cc == bc && cr == ar) return true;
    CLogger::Print("ERROR: Matrix size not match! %d x %d, %d x %d, %d x %d\n", static_cast<int>(ar),
                   static_cast<int>(ac), static_cast<int>(br), static_cast<int>(bc), static_cast<int>(cr),
                   static_cast<int>(cc));
    return false;
}

template <typename M, typename T>
void multiply(M* a, M* b, M* c) {
    if (!a || !b || !c) {
        CLogger::Print("ERROR: NULL input! %p %p %p\n", static_cast<void*>(a), static_cast<void*>(b),
                       static_cast<void*>(c));
        return;
    }
    if (!productFits(a->rows, a->cols, b->rows, b->cols, c->rows, c->cols)) return;
    for (int32_t i = 0; i < c->rows; ++i)
        for (int32_t j = 0; j < c->cols; ++j) {
            // Elements of c are stored while a and b are still being read, so c's buffer must not
            // overlap either input.
            T sum = 0;
            for (int32_t k = 0; k < a->cols; ++k) {
                T term = a->data[i * a->cols + k] * b->data[k * b->cols + j];
                sum = sum + term;
            }
            c->data[i * c->cols + j] = sum;
        }
}

}  // namespace

// Computes c = a + k·b, so k = -1 subtracts. Each element is read before the same index is
// written, which lets c share a's or b's buffer.
void MatrixAdd(sMatrix* a, sMatrix* b, sMatrix* c, int k) {
    if (a->rows != b->rows || a->rows != c->rows) {
        CLogger::Print("MatrixAdd: ERROR unbalanced row number!\n");
        return;
    }
    if (a->cols != b->cols || a->cols != c->cols) {
        CLogger::Print("MatrixAdd: ERROR unbalanced col number!\n");
        return;
    }
    if (a->rows < 1 || a->cols < 1) return;
    const float scale = static_cast<float>(k);
    for (int32_t i = 0; i < a->rows * a->cols; ++i) c->data[i] = a->data[i] + scale * b->data[i];
}

void MatrixMult(sMatrix* a, sMatrix* b, sMatrix* c) { multiply<sMatrix, float>(a, b, c); }
void dMatrixMult(dMatrix* a, dMatrix* b, dMatrix* c) { multiply<dMatrix, double>(a, b, c); }

// Writes the transpose: 2 x 3 {1,2,3,4,5,6} becomes 3 x 2 {1,4,2,5,3,6}. dst needs a record and a
// buffer apart from src's, since src is still read after dst has been written; dst's old size is
// ignored, so its buffer must already have room.
void MatrixRotate(sMatrix* dst, sMatrix* src, int) {
    for (int32_t i = 0; i < src->cols; ++i)
        for (int32_t m = 0; m < src->rows; ++m) dst->data[i * src->rows + m] = src->data[m * src->cols + i];
    dst->rows = src->cols;
    dst->cols = src->rows;
}

double CComplex::GetAbs() const { return sqrt(re * re + im * im); }

// Multiplies by the conjugate of o over its squared magnitude: (1+2i)/(3+4i) has e = 25 and gives
// 0.44+0.08i. A zero o makes e zero and the result non-finite.
CComplex CComplex::operator/(const CComplex& o) const {
    const double e = o.re * o.re + o.im * o.im;
    return {(re * o.re + im * o.im) / e, (im * o.re - re * o.im) / e};
}

CComplex CComplex::DoSqrt(double x) { return x > 0 ? CComplex(sqrt(x), 0) : CComplex(0, sqrt(-x)); }

// The magnitude stays double, but the angle is narrowed for cosf and sinf, so the parts are good
// to single precision only. DoPow, DoSine and DoCosine share that limit.
CComplex CComplex::DoExp(CComplex z) {
    const double m = exp(z.re);
    const float angle = static_cast<float>(z.im);
    return {m * cosf(angle), m * sinf(angle)};
}

// Works in polar form and returns the one power that belongs to atan2's angle: -4 to the 0.5 has r
// = 4 and theta = π, giving about 2i.
CComplex CComplex::DoPow(CComplex z, double n) {
    const double r = sqrt(z.re * z.re + z.im * z.im), theta = atan2(z.im, z.re);
    const double rn = pow(r, n);
    const float angle = static_cast<float>(n * theta);
    return {rn * cosf(angle), rn * sinf(angle)};
}

// e^{iz} and e^{-iz} with z = x + iy.
static void exponentsOfIz(CComplex z, CComplex* plus, CComplex* minus) {
    *plus = CComplex::DoExp(CComplex(-z.im, z.re));
    *minus = CComplex::DoExp(CComplex(z.im, -z.re));
}

CComplex CComplex::DoSine(CComplex z) {
    CComplex p, m;
    exponentsOfIz(z, &p, &m);
    // Dividing a + bi by 2i gives b/2 - (a/2)i, hence the swapped parts and the minus sign below.
    const CComplex d = p - m;  // d / 2i
    return {d.im / 2, -d.re / 2};
}

CComplex CComplex::DoCosine(CComplex z) {
    CComplex p, m;
    exponentsOfIz(z, &p, &m);
    return (p + m) / 2.0;
}

// The feedback terms are added, so a1 and a2 must arrive with the denominator's signs already
// flipped. With b0 = 1, a1 = 0.5 and the rest zero, the input 1, 0, 0 gives 1, 0.5, 0.25.
float CalculateBiquadFilter(float x, sBiquadFilter* f) {
    const float y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 + f->a1 * f->y1 + f->a2 * f->y2;
    // Oldest first: x2 has to take x1 before x1 is overwritten, and likewise for y.
    f->x2 = f->x1;
    f->x1 = x;
    f->y2 = f->y1;
    f->y1 = y;
    return y;
}

float CalculateBicubeFilter(float x, sBicubeFilter* f) {
    const float y =
        f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 + f->b3 * f->x3 + f->a1 * f->y1 + f->a2 * f->y2 + f->a3 * f->y3;
    f->x3 = f->x2;
    f->x2 = f->x1;
    f->x1 = x;
    f->y3 = f->y2;
    f->y2 = f->y1;
    f->y1 = y;
    return y;
}

// Only the change in x drives the output, so a constant input dies away when |p| < 1.
float CalculateLeadFilter(float x, sLeadFilter* f) {
    const float y = f->k * (x - f->x1) + f->p * f->y1;
    f->x1 = x;
    f->y1 = y;
    return y;
}

// A constant input settles at 2k/(1 - p) times its value when |p| < 1: k = 0.1 and p = 0.8 give a
// gain of 1.
float CalculateLpf1Tustin(float x, sLpf1Tustin* f) {
    const float y = f->k * (f->x1 + x) + f->p * f->y1;
    f->x1 = x;
    f->y1 = y;
    return y;
}

float CalculateDeadBand(float x, sDeadBand* f) {
    const float t = f->threshold[f->inside ? 1 : 0];
    f->inside = fabs(static_cast<double>(x)) < static_cast<double>(t) ? 1 : 0;
    return f->inside ? 0.0f : x;
}

// The resets clear history and leave coefficients alone, so a filter can restart without being
// designed again.
void ResetBiquadFilter(sBiquadFilter* f) { f->x1 = f->x2 = f->y1 = f->y2 = 0; }
void ResetBicubeFilter(sBicubeFilter* f) { f->x1 = f->x2 = f->x3 = f->y1 = f->y2 = f->y3 = 0; }
void ResetLeadFilter(sLeadFilter* f) { f->x1 = f->y1 = 0; }
void ResetDOBLPFFilter(sLpf1Tustin* f) { f->x1 = f->y1 = 0; }
void ResetDeadBandFilter(sDeadBand* f) { f->inside = 0; }
