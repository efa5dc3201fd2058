/*
 * Estimates a scale and two offsets from packed motion points, in two ways: a straight-line fit of
 * dy over y, and a fit against the epipolar constraint of two calibrated cameras. Both thin the
 * input to at most 600 samples, fit once, sort the samples by residual and fit again on the best
 * share. Samples, residuals and sort scratch live in one static buffer set, so GMSLoopInit must
 * succeed first and two fits must not run at the same time. Results come with validity flags that
 * the caller has to check.
 */
#include "camera/hardware/depth_engine/gms_fit.h"

#include <math.h>

#include <algorithm>

#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
constexpr unsigned kBuffers = 8, kMaxSamples = 600;
// Sized for 600 samples: 4800 bytes hold one double per sample, 9600 hold 16 bytes per sample,
// such as the two coordinate rows of a point set. Raising kMaxSamples means raising these too.
constexpr uint32_t kBufferBytes[kBuffers] = {4800, 9600, 9600, 9600, 9600, 9600, 9600, 9600};
void* gBuffer[kBuffers];

// Codes above 4095 stand for negative values: 4095 stays 4095, 4096 becomes -4096 and 8191 becomes
// -1.
int dyOf(uint32_t code) { return code > 4095 ? static_cast<int>(code) - 8192 : static_cast<int>(code); }

// From the low end the word holds 16 bits of x/2, 12 bits of y/2, 14 bits of dx and 14 bits of dy,
// the last two in 1/32 steps. A dx code of 1792 gives 1792/32 - 56 - 0.5 = -0.5.
sUnpackedGMSPoint unpack(sCIspGMSPoint p) {
    const uint32_t xHalf = p & 0xFFFF, yHalf = (p >> 16) & 0xFFF;
    const uint32_t dxCode = (p >> 28) & 0x3FFF, dyCode = (p >> 42) & 0x3FFF;
    return {static_cast<float>(2.0 * xHalf), static_cast<float>(2.0 * yHalf),
            static_cast<float>(dxCode / 32.0 - 56 - 0.5), static_cast<float>(dyOf(dyCode) / 32.0 - 0.5)};
}

// Least-squares slope of dy over y, with both means handed back for the intercept. `count` must
// not be zero, since the means divide by it; if the points share one y the slope is 0.
double slopeOf(unsigned count, const sUnpackedGMSPoint* pts, double& meanY, double& meanDy) {
    meanY = meanDy = 0;
    for (unsigned i = 0; i < count; ++i) {
        meanY += pts[i].y;
        meanDy += pts[i].dy;
    }
    meanY /= count;
    meanDy /= count;
    double sxy = 0, sxx = 0;
    for (unsigned i = 0; i < count; ++i) {
        sxy += (pts[i].y - meanY) * (pts[i].dy - meanDy);
        sxx += (pts[i].y - meanY) * (pts[i].y - meanY);
    }
    return sxx == 0 ? 0 : sxy / sxx;
}

}  // namespace

// May be called again: buffers already held are kept. On failure the whole set is released, so it
// is either complete or empty.
bool GMSLoopInit() {
    for (unsigned i = 0; i < kBuffers; ++i) {
        if (gBuffer[i]) continue;
        gBuffer[i] = CIspHWRegConfigRidez::SharedAlloc(kBufferBytes[i], kTagMisc);
        if (!gBuffer[i]) {
            RUZ_ERR(__FILE__, "GMS: working buffer %u (%u bytes) not allocated\n", i, kBufferBytes[i]);
            GMSLoopDeInit();
            return false;
        }
    }
    return true;
}

void GMSLoopDeInit() {
    for (void*& b : gBuffer) {
        if (b && CSharedMemory::instance) CSharedMemory::instance->Free(b, 0);
        b = nullptr;
    }
}

bool GMSLoopReady() {
    for (void* b : gBuffer)
        if (!b) return false;
    return true;
}

// Turns a residual into an integer key in steps of one millionth: 0.25 becomes 250000. The negated
// test sends NaN to 0 along with zero and negative values, and large values saturate instead of
// overflowing the cast.
uint32_t GMSSortKey(double v) {
    const double k = v * 1000000.0;
    if (!(k > 0)) return 0;
    if (k >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(k);
}

void GMSFitLineSimple(unsigned count, const sUnpackedGMSPoint* points, double* distances, double* line) {
    if (count == 0) return;
    double meanY, meanDy;
    const double m = slopeOf(count, points, meanY, meanDy);
    line[0] = m;
    line[1] = -1;
    line[2] = meanDy - m * meanY;
    if (!distances) return;
    const double norm = sqrt(m * m + 1);
    for (unsigned i = 0; i < count; ++i) distances[i] = fabs(m * points[i].y - points[i].dy + line[2]) / norm;
}

// In-place binary radix sort of the half-open range [lo, hi), from the highest bit down. Points
// move with their keys; the order of equal keys is not kept.
void GMSRadixSort(unsigned lo, unsigned hi, sUnpackedGMSPoint* points, double* keys, unsigned bit) {
    if (hi <= lo || bit == 0) return;
    unsigned i = lo, j = hi - 1;
    while (i < j) {
        while (i < j && !(GMSSortKey(keys[i]) & bit)) ++i;
        while (j > i && (GMSSortKey(keys[j]) & bit)) --j;
        if (i < j) {
            const double k = keys[i];
            keys[i] = keys[j];
            keys[j] = k;
            const sUnpackedGMSPoint p = points[i];
            points[i] = points[j];
            points[j] = p;
        }
    }
    // i and j have met on an element that may still be unplaced, so its own bit decides which half
    // takes it. Bits 1,0,1,0 are swapped to 0,0,1,1, the scan stops at index 2 and h = 2.
    const unsigned h = (GMSSortKey(keys[i]) & bit) ? i : i + 1;
    GMSRadixSort(lo, h, points, keys, bit >> 1);
    GMSRadixSort(h, hi, points, keys, bit >> 1);
}

void GMSLineFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points, double factor, unsigned splitX,
                                   unsigned splitY, double* xOffset, double* scale, double* yOffset, bool* xValid,
                                   bool* scaleValid, bool* yValid) {
    *xValid = *scaleValid = *yValid = true;
    if (count <= 539 || !points || !GMSLoopReady()) {
        *xValid = *scaleValid = *yValid = false;
        return;
    }
    auto* keys = static_cast<double*>(gBuffer[0]);
    auto* samples = static_cast<sUnpackedGMSPoint*>(gBuffer[1]);
    float f = 1;
    if (count <= kMaxSamples) {
        for (unsigned i = 0; i < count; ++i) samples[i] = unpack(points[i]);
    } else {
        // Picks evenly spread points: with 900 points f is 1.5 and the indices run 0, 2, 3, 5 and
        // so on.
        f = static_cast<float>(count) / kMaxSamples;
        for (unsigned i = 0; i < kMaxSamples; ++i) {
            unsigned at = static_cast<unsigned>(floorf(f * static_cast<float>(i) + 0.5f));
            if (at >= count) at = count - 1;
            samples[i] = unpack(points[at]);
        }
        count = kMaxSamples;
    }
    double line[3];
    GMSFitLineSimple(count, samples, keys, line);
    GMSRadixSort(0, count, samples, keys, 1u << 31);
    // After the sort the first K samples lie closest to the first line. Refitting on these 90
    // percent, 540 of 600, keeps outliers from bending the slope.
    const unsigned K = static_cast<unsigned>(floorf(static_cast<float>(count) * 0.9f + 0.5f));
    double meanY, meanDy;
    const double m = slopeOf(K, samples, meanY, meanDy);
    const float A = static_cast<float>(splitX) + 8, B = static_cast<float>(splitY) + 8;
    unsigned region[5] = {}, nMinus = 0, nPlus = 0;
    double sumDy = 0;
    for (unsigned i = 0; i < K; ++i) {
        const sUnpackedGMSPoint& p = samples[i];
        // Regions 0 to 3 are the quadrants around (A, B). Region 4 is a centre block that overlaps
        // them, so one sample can count twice.
        ++region[(p.x < A ? 0 : 1) + (p.y < B ? 0 : 2)];
        if (p.x > A / 2 && p.x < 1.5f * A && p.y > B / 2 && p.y < 1.5f * B) ++region[4];
        if (fabs(p.dx + 35.0) < 5) ++nMinus;
        if (fabs(p.dx - 50.0) < 5) ++nPlus;
        sumDy += p.dy;
    }
    // The threshold shrinks as the thinning grows: 180 samples at f = 1, 90 at f = 2. At least
    // three of the five regions must exceed it, or the fit is dropped as too unevenly spread.
    const float threshold = 180.0f / f;
    unsigned covered = 0;
    for (unsigned r : region) covered += static_cast<float>(r) > threshold;
    if (covered <= 2) {
        *xValid = *scaleValid = *yValid = false;
        return;
    }
    const double limitM = 0.03f, limitOffset = 4.5;
    const double mc = fabs(m) > limitM ? copysign(limitM, m) : m;
    double Y = sumDy / K;
    if (fabs(Y) > limitOffset) Y = copysign(limitOffset, Y);
    // The x offset is a vote, not a mean: more than 5 percent of the samples near dx = -35, or
    // else near +50, choose the sign. The clamp below then turns 10 into 4.5.
    double X = static_cast<double>(nMinus) / K > 0.05f ? 10 : static_cast<double>(nPlus) / K > 0.05f ? -10 : 0;
    if (fabs(X) > limitOffset) X = copysign(limitOffset, X);
    // Corrections too small to matter are flagged invalid. Their outputs are not written, so the
    // caller's old values remain.
    if (fabs(Y) < 0.3f) *yValid = false;
    if (fabs(m) < 0.0005f) *scaleValid = false;
    if (X == 0) *xValid = false;
    if (*yValid) *yOffset = Y * factor;
    if (*scaleValid) *scale = mc + 1;
    if (*xValid) *xOffset = X * factor;
}

// Solves the normal equations for s and c in s·a + c ≈ -r, using the sums built by accumulate. The
// single number c is then spread along the mean line direction, giving the shortest shift that
// yields it: for l = (0, 2) and c = 1 the shift is (0, 0.5). On false the outputs are untouched.
bool GMSSolveEpipolarScaleShift(unsigned M, const sEpipolarSums& q, double* s, double* tx, double* ty) {
    const double D = M * q.Saa - q.Sa * q.Sa;
    if (M == 0 || D == 0 || !isfinite(D)) return false;
    const double sv = (M * q.Tar - q.Sa * q.Tr) / D;
    const double c = (q.Saa * q.Tr - q.Sa * q.Tar) / D;
    const double l0 = q.L0 / M, l1 = q.L1 / M, n2 = l0 * l0 + l1 * l1;
    if (n2 == 0) return false;
    *s = sv;
    *tx = c * l0 / n2;
    *ty = c * l1 / n2;
    return true;
}

// ---- the epipolar fitting

void GMSRadialCorrect(const CamParams& cam, double& X, double& Y) {
    // Replaces the distorted radius of (X, Y) by the undistorted one and keeps the direction.
    // Without usable tables the point stays as it is.
    const uint32_t n = cam.lutCount;
    if (n < 2 || !cam.distortedRadius || !cam.undistortedRadius) return;
    const double* rho = cam.distortedRadius;
    const double* tau = cam.undistortedRadius;
    // Tables that both end at 1 are taken as the identity.
    if (rho[n - 1] == 1 && tau[n - 1] == 1) return;
    const double r = sqrt(X * X + Y * Y);
    if (r == 0) return;
    // The index comes from a division, so the distorted table must be evenly spaced from 0. Past
    // its end lo and hi both become the last entry, and the radius is held there rather than
    // extrapolated.
    const double step = rho[n - 1] / (n - 1);
    const double t = r / step;
    const long top = static_cast<long>(n) - 1;
    const long lo = std::min(std::max(static_cast<long>(floor(t)), 0L), top);
    const long hi = std::min(std::max(static_cast<long>(ceil(t)), 0L), top);
    const double den = rho[hi] - rho[lo];
    // With rho 0, 0.5, 1 and tau 0, 0.6, 1.3, a radius of 0.75 falls halfway between the last two
    // entries and gives 0.95.
    const double T = lo == hi || den == 0 ? tau[lo] : ((r - rho[lo]) * tau[hi] + (rho[hi] - r) * tau[lo]) / den;
    X = X * T / r;
    Y = Y * T / r;
}

namespace {

struct Decoded {
    uint32_t xHalf, yHalf;
    double x, y, xm, ym;
};

// Returns the point's position and its match in full pixels. Unlike unpack, no fixed 56 is
// subtracted from dx; the caller's xOffset takes that place.
Decoded decode(sCIspGMSPoint p, short xOffset) {
    Decoded d;
    d.xHalf = p & 0xFFFF;
    d.yHalf = (p >> 16) & 0xFFF;
    const uint32_t dxCode = (p >> 28) & 0x3FFF, dyCode = (p >> 42) & 0x3FFF;
    d.x = 2.0 * d.xHalf + 8;
    d.y = 2.0 * d.yHalf + 8;
    d.xm = d.x + dxCode / 32.0 + xOffset - 0.5;
    d.ym = d.y + dyOf(dyCode) / 32.0 - 0.5;
    return d;
}

// Goes from pixels to physical image coordinates, removes the distortion, then divides by the
// focal length. The correction must come before the division because its radii are physical.
void normalise(const CamParams& c, double x, double y, double& nx, double& ny) {
    double X = c.pixelPitch * x - c.principalX, Y = c.pixelPitch * y - c.principalY;
    GMSRadialCorrect(c, X, Y);
    nx = X / c.focalLength;
    ny = Y / c.focalLength;
}

// l = (x2, y2, 1)·E.
void line(const MatrixMxN<3u, 3u, double>& E, double x2, double y2, double l[3]) {
    for (unsigned j = 0; j < 3; ++j) l[j] = x2 * E.m[0][j] + y2 * E.m[1][j] + E.m[2][j];
}

// `a` is the part of the line residual that grows with scale, `r` the full residual. Tar and Tr
// are summed with a minus sign, as the solver expects; `q` must start at zero.
void accumulate(sEpipolarSums& q, const double l[3], double x1, double y1) {
    const double a = l[0] * x1 + l[1] * y1, r = a + l[2];
    q.Sa += a;
    q.Saa += a * a;
    q.Tar -= a * r;
    q.Tr -= r;
    q.L0 += l[0];
    q.L1 += l[1];
}

}  // namespace

// Returns the number of samples used, or 0 if the fit is rejected. `first` and `second` end up
// pointing into the shared buffers, so they last until the next pass or GMSLoopDeInit.
unsigned GNSFitEpipolarConstraint1stPass(unsigned count, const sCIspGMSPoint* points, MatrixNxPts<2u, double>& first,
                                         MatrixNxPts<2u, double>& second, const RUCalibration* calib,
                                         unsigned short xOffset, const MatrixMxN<3u, 3u, double>& E, double* residuals,
                                         double* s, double* tx, double* ty, bool fullMode) {
    if (!GMSLoopReady() || !calib || !points || count == 0) return 0;
    const double e = fullMode ? 600 : 300;
    const double f = floor(count / e * 1000 + 0.5) / 1000;
    const unsigned N = f > 1 ? static_cast<unsigned>(e) : count;
    const double g = std::max(f, 1.0);
    first = {};
    second = {};
    first.values = static_cast<double*>(gBuffer[2]);
    second.values = static_cast<double*>(gBuffer[3]);
    first.rowCount = second.rowCount = 2;
    first.pointCount = second.pointCount = N;
    const CamParams& c1 = calib->cam[0];
    const CamParams& c2 = calib->cam[1];
    // The limits are compared with halved coordinates, so a quarter of the size is the image
    // middle: width 1280 gives 320, which is pixel 640.
    const uint32_t C = c1.procWidth / 4, D = c1.procHeight / 4;
    unsigned region[5] = {};
    sEpipolarSums q{};
    for (unsigned i = 0; i < N; ++i) {
        unsigned at = static_cast<unsigned>(floor(g * i + 0.5));
        if (at >= count) at = count - 1;
        const Decoded p = decode(points[at], static_cast<short>(xOffset));
        ++region[(p.xHalf < C ? 0 : 1) + (p.yHalf < D ? 0 : 2)];
        if (p.xHalf > C / 2.0 && p.xHalf < 1.5 * C && p.yHalf > D / 2.0 && p.yHalf < 1.5 * D) ++region[4];
        double x1, y1, x2, y2;
        normalise(c1, p.x, p.y, x1, y1);
        normalise(c2, p.xm, p.ym, x2, y2);
        first.values[i] = x1;
        first.values[N + i] = y1;
        second.values[i] = x2;
        second.values[N + i] = y2;
        double l[3];
        line(E, x2, y2, l);
        accumulate(q, l, x1, y1);
    }
    // lp and lm are the eigenvalues of the 2 × 2 normal matrix. A ratio of 100 or more means scale
    // and shift cannot be told apart well; with Sa = 0, Saa = N/50 passes and Saa = N/200 fails.
    const double delta = (q.Saa + N) * (q.Saa + N) - 4 * (N * q.Saa - q.Sa * q.Sa);
    if (!(delta > 0)) return 0;
    const double lp = (q.Saa + N + sqrt(delta)) / 2, lm = (q.Saa + N - sqrt(delta)) / 2;
    if (!(lm > 0) || lp / lm >= 100) return 0;
    const double threshold = fullMode ? floor(180 / g) : 20;
    unsigned covered = 0;
    for (unsigned r : region) covered += r > threshold;
    if (covered <= 2) return 0;
    if (!GMSSolveEpipolarScaleShift(N, q, s, tx, ty)) return 0;
    if (residuals)
        for (unsigned i = 0; i < N; ++i) {
            double l[3];
            line(E, second.values[i], second.values[N + i], l);
            const double px = (1 + *s) * first.values[i] + *tx, py = (1 + *s) * first.values[N + i] + *ty;
            // The residual is taken after applying the fitted scale and shift, so the later sort
            // ranks points by what the fit leaves unexplained.
            residuals[i] = fabs(l[0] * px + l[1] * py + l[2]);
        }
    return N;
}

// Stable decimal radix sort, lowest digit first, that reorders both point sets along with their
// keys. Buffers 4 to 7 are scratch, so the arguments must not point into them.
void GMSRadixSort_UndistPoints(unsigned count, MatrixNxPts<2u, double>* first, MatrixNxPts<2u, double>* second,
                               double* keys) {
    if (count == 0 || count > kMaxSamples || !first || !second || !keys || !GMSLoopReady()) return;
    // The working arrays live in the set's spare buffers 4 and 5 (a task's
    // stack need not take 9.6 KB more).
    auto* k = static_cast<uint32_t*>(gBuffer[4]);
    uint32_t* kPlaced = k + kMaxSamples;
    auto* dPlaced = static_cast<double*>(gBuffer[5]);
    auto* c1 = static_cast<double*>(gBuffer[6]);
    auto* c2 = static_cast<double*>(gBuffer[7]);
    uint32_t largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        k[i] = GMSSortKey(keys[i]);
        largest = std::max(largest, k[i]);
    }
    if (largest == 0) return;
    double* v1 = first->values;
    double* v2 = second->values;
    // Rows in the sets are pointCount apart, while the scratch copies pack them `count` apart.
    const unsigned n1 = first->pointCount, n2 = second->pointCount;
    uint64_t divisor = 1;
    // Ten passes cover a 32-bit key; a largest key of 250000 needs six. The divisor is 64-bit
    // because it can reach 10^10.
    for (unsigned pass = 0; pass < 10 && divisor <= largest; ++pass, divisor *= 10) {
        unsigned total[10] = {};
        for (unsigned i = 0; i < count; ++i) ++total[(k[i] / divisor) % 10];
        for (unsigned d = 1; d < 10; ++d) total[d] += total[d - 1];
        // Walking backwards while decrementing the digit's end position keeps equal digits in
        // order, which the next pass relies on.
        for (unsigned i = count; i-- > 0;) {
            const unsigned at = --total[(k[i] / divisor) % 10];
            kPlaced[at] = k[i];
            dPlaced[at] = keys[i];
            c1[at] = v1[i];
            c1[count + at] = v1[n1 + i];
            c2[at] = v2[i];
            c2[count + at] = v2[n2 + i];
        }
        for (unsigned i = 0; i < count; ++i) {
            k[i] = kPlaced[i];
            keys[i] = dPlaced[i];
            v1[i] = c1[i];
            v1[n1 + i] = c1[count + i];
            v2[i] = c2[i];
            v2[n2 + i] = c2[count + i];
        }
    }
}

void GMSEpipolarConstraintFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points,
                                                 const RUCalibration* calib, double* scale, double* ppx, double* ppy,
                                                 bool* ppxValid, bool* scaleValid, bool* ppyValid, short xOffset,
                                                 bool fullMode) {
    *ppxValid = *scaleValid = *ppyValid = true;
    auto fail = [&] { *ppxValid = *scaleValid = *ppyValid = false; };
    if (count < (fullMode ? 540u : 100u) || !calib || !GMSLoopReady()) return fail();
    MatrixNxPts<2u, double> first, second;
    const CamParams& c1 = calib->cam[0];
    const double tx = c1.translation[0], ty = c1.translation[1], tz = c1.translation[2];
    // Cross-product matrix of the translation; multiplied by the rotation it gives the essential
    // matrix E.
    const double T[3][3] = {{0, -tz, ty}, {tz, 0, -tx}, {-ty, tx, 0}};
    MatrixMxN<3u, 3u, double> E{};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            for (unsigned k = 0; k < 3; ++k) E.m[r][c] += T[r][k] * c1.rotation[3 * k + c];
    auto* residuals = static_cast<double*>(gBuffer[0]);
    double s = 0, sx = 0, sy = 0;
    const unsigned N =
        GNSFitEpipolarConstraint1stPass(count, points, first, second, calib, static_cast<unsigned short>(xOffset), E,
                                        residuals, &s, &sx, &sy, fullMode);
    if (N == 0) return fail();
    GMSRadixSort_UndistPoints(N, &first, &second, residuals);
    // The second fit uses the 60 percent with the smallest residuals, 360 of 600, and is skipped
    // if even their mean is too large.
    const unsigned J = static_cast<unsigned>(floorf(static_cast<float>(N) * 0.6f + 0.5f));
    if (J == 0) return fail();
    double mean = 0;
    for (unsigned i = 0; i < J; ++i) mean += residuals[i];
    mean /= J;
    if (mean > 20 * calib->cam[1].pixelPitch) return fail();
    sEpipolarSums q{};
    for (unsigned i = 0; i < J; ++i) {
        double l[3];
        // The y row still starts at N, not J, because the first pass laid the sets out for N
        // points.
        line(E, second.values[i], second.values[N + i], l);
        accumulate(q, l, first.values[i], first.values[N + i]);
    }
    if (!GMSSolveEpipolarScaleShift(J, q, &s, &sx, &sy)) return fail();
    double sc = 1 + s;
    // A shift at unit focal length is turned into a principal point change: (1+s)·X/f + sx equals
    // (1+s)/f·(X + f·sx/(1+s)), and X already has the principal point subtracted, hence the minus
    // sign.
    double px = -c1.focalLength * sx / (1 + s), py = -c1.focalLength * sy / (1 + s);
    const double limitScale = 0.03f, limitPp = 0.05f;
    // A clamped scale stays valid, 1.05 becoming 1.03, while a clamped principal point shift is
    // still written but flagged invalid.
    if (fabs(sc - 1) > limitScale) sc = 1 + copysign(limitScale, sc - 1);
    if (fabs(py) > limitPp) {
        py = copysign(limitPp, py);
        *ppyValid = false;
    }
    if (fabs(px) > limitPp) {
        px = copysign(limitPp, px);
        *ppxValid = false;
    }
    *scale = sc;
    *ppx = px;
    *ppy = py;
}
