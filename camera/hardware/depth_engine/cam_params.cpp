/*
 * Camera geometry for calibrated pairs: carries points and planes between two cameras, applies
 * radial lens tables and builds lookup tables from them. A camera holds two radius tables of
 * lutCount entries, and the argument order plus the inverse flag of ApplyRadialLut choose the
 * direction of mapping. A pixel is scaled by the pitch, undistorted, turned into a world ray and
 * cut with a plane; ProjectPointsToCam then takes the world point through the other camera in the
 * reverse order. The homography and fundamental matrix use the intrinsics and pose alone, without
 * the radius tables. Scratch matrices live on the heap, so their users test Valid() before
 * touching them.
 */
#include "camera/hardware/depth_engine/cam_params.h"

#include <math.h>
#include <string.h>

#include "framework/heap/ruz_heap.h"

namespace {

double* allocTable(uint32_t entries) { return static_cast<double*>(_ruzMalloc(entries * sizeof(double))); }

// The output must not be the input array: out[0] is written before in[0] is read for the next row.
void apply(const Mat3& m, const double in[3], double out[3]) {
    for (unsigned r = 0; r < 3; ++r) out[r] = m.m[r][0] * in[0] + m.m[r][1] * in[1] + m.m[r][2] * in[2];
}

// Last interval index i with xs[i] <= q (at least 0, at most n - 2).
uint32_t intervalOf(const double* xs, uint32_t n, double q) {
    // Needs n >= 2, or n - 2 wraps. At or past the last abscissa the final interval is used, so
    // lerp extrapolates there; below xs[0] the result is 0 and it extrapolates the first interval.
    if (q >= xs[n - 1]) return n - 2;
    uint32_t i = 0;
    if (n >= 101) {
        // The loop keeps xs[hi] > q and narrows until lo and hi are neighbours, giving the same
        // index as the linear scan used for shorter tables.
        uint32_t lo = 0, hi = n - 1;  // xs[hi] > q
        while (hi - lo > 1) {
            const uint32_t mid = (lo + hi) / 2;
            (xs[mid] <= q ? lo : hi) = mid;
        }
        i = lo;
    } else {
        while (i + 1 < n - 1 && xs[i + 1] <= q) ++i;
    }
    return i;
}

// Not limited to the interval: a q outside it continues the same straight line. The two abscissae
// must differ.
double lerp(const double* xs, const double* ys, uint32_t i, double q) {
    return ys[i] + (ys[i + 1] - ys[i]) * (q - xs[i]) / (xs[i + 1] - xs[i]);
}

}  // namespace

// The extra element keeps the request non-zero for an empty matrix, and widening rows to size_t
// stops the product from wrapping at 32 bits.
DynMatrix::DynMatrix(uint32_t rows, uint32_t cols)
    : mRows(rows), mCols(cols), mData(static_cast<double*>(_ruzCalloc(size_t{rows} * cols + 1, sizeof(double)))) {}

DynMatrix::~DynMatrix() { _ruzFree(mData); }

// Overwrites both pointers without freeing them. On false one table may still be held;
// FreeCamParams releases whichever exists.
bool AllocCamParams(CamParams& cam) {
    cam.lutCount = kLutEntries;
    cam.undistortedRadius = allocTable(kLutEntries);
    cam.distortedRadius = allocTable(kLutEntries);
    return cam.undistortedRadius && cam.distortedRadius;
}

void FreeCamParams(CamParams& cam) {
    if (cam.undistortedRadius) _ruzFree(cam.undistortedRadius);
    if (cam.distortedRadius) _ruzFree(cam.distortedRadius);
    cam.undistortedRadius = cam.distortedRadius = nullptr;
}

// The destination tables must already have room for src.lutCount entries, since only null pointers
// are checked. The count is taken over even when a table is skipped.
void CopyDistortionLut(const CamParams& src, CamParams& dst) {
    dst.lutCount = src.lutCount;
    if (dst.undistortedRadius && src.undistortedRadius)
        memcpy(dst.undistortedRadius, src.undistortedRadius, src.lutCount * sizeof(double));
    if (dst.distortedRadius && src.distortedRadius)
        memcpy(dst.distortedRadius, src.distortedRadius, src.lutCount * sizeof(double));
    dst.maxRadius = src.maxRadius;
}

// With allocate the destination gets new tables and its former pointers are dropped unfreed;
// without it, its present tables are refilled and must be large enough.
void CopyCamParams(const CamParams& src, CamParams& dst, bool allocate) {
    double* a = dst.undistortedRadius;
    double* b = dst.distortedRadius;
    if (allocate) {
        a = allocTable(src.lutCount ? src.lutCount : 1);
        b = allocTable(src.lutCount ? src.lutCount : 1);
    }
    dst = src;
    // The struct assignment has just put the source's pointers here. Restoring the destination's
    // own keeps the two cameras from sharing tables and freeing them twice.
    dst.undistortedRadius = a;
    dst.distortedRadius = b;
    CopyDistortionLut(src, dst);
}

// Two entries suffice because lerp extrapolates: radius 5 gives 0 + 1 * 5 / 1 = 5. Both tables
// must already be allocated.
void SetIdentityLut(CamParams& cam) {
    cam.lutCount = 2;
    cam.undistortedRadius[0] = cam.distortedRadius[0] = 0.0;
    cam.undistortedRadius[1] = cam.distortedRadius[1] = 1.0;
}

double InterpTable(const double* xs, const double* ys, uint32_t n, double q) {
    if (n < 2) return n ? ys[0] : 0.0;
    return lerp(xs, ys, intervalOf(xs, n, q), q);
}

// With direct set, the index comes from the first spacing instead of a search, so the abscissae
// must be evenly spaced.
double InterpTableUniform(const double* xs, const double* ys, uint32_t n, double q, bool direct) {
    if (n < 2) return n ? ys[0] : 0.0;
    if (!direct) return InterpTable(xs, ys, n, q);
    double k = floor((q - xs[0]) / (xs[1] - xs[0]));
    // Written as a negation so that NaN as well as a negative quotient becomes 0 before the cast
    // to unsigned.
    if (!(k >= 0)) k = 0;
    uint32_t i = k > n - 2 ? n - 2 : static_cast<uint32_t>(k);
    // Makes up for a quotient rounded down: with spacing 0.1, 0.3 / 0.1 comes out just under 3 and
    // floors to 2, though q has reached xs[3].
    if (i + 2 < n && q >= xs[i + 1]) ++i;
    return lerp(xs, ys, i, q);
}

// Scales each point by mapped radius over radius, so its direction from the centre is kept.
// Without inverse, radii are looked up in tableQ and read from tableP; inverse swaps them.
void ApplyRadialLut(const DynMatrix& points, const double* tableP, const double* tableQ, uint32_t n, DynMatrix& out,
                    bool clamp, bool inverse, bool linearScan, double clampRadius, bool uniform) {
    const double* xs = inverse ? tableP : tableQ;
    const double* ys = inverse ? tableQ : tableP;
    for (uint32_t j = 0; j < points.Cols(); ++j) {
        const double x = points(0, j), y = points(1, j);
        double r = sqrt(x * x + y * y);
        // Only the lookup radius is held, not the point. With clampRadius 10 mapping to 9, a point
        // at radius 20 is scaled by 0.9 and lands at 18.
        if (clamp && r > clampRadius) r = clampRadius;
        const double mapped = linearScan ? InterpTable(xs, ys, n, r) : InterpTableUniform(xs, ys, n, r, uniform);
        const double s = r == 0 ? 1.0 : mapped / r;
        out(0, j) = x * s;
        out(1, j) = y * s;
    }
}

// The rotation takes camera axes to world axes, so its transpose brings the offset from the camera
// centre into the camera frame. If scratch memory fails, the outputs are left unwritten.
void ProjectPointsToCam(const CamParams& dst, const DynMatrix& X, double* outX, double* outY) {
    const Mat3 rt = Transpose(Rotation(dst));
    DynMatrix uv(2, X.Cols()), distorted(2, X.Cols());
    if (!uv.Valid() || !distorted.Valid()) return;
    for (uint32_t j = 0; j < X.Cols(); ++j) {
        const double d[3] = {X(0, j) - dst.translation[0], X(1, j) - dst.translation[1], X(2, j) - dst.translation[2]};
        double c[3];
        apply(rt, d, c);
        uv(0, j) = dst.focalLength * c[0] / c[2];
        uv(1, j) = dst.focalLength * c[1] / c[2];
    }
    ApplyRadialLut(uv, dst.distortedRadius, dst.undistortedRadius, dst.lutCount, distorted, false, false, true, 0,
                   false);
    for (uint32_t j = 0; j < X.Cols(); ++j) {
        outX[j] = (dst.principalX + distorted(0, j)) / dst.pixelPitch;
        outY[j] = (dst.principalY + distorted(1, j)) / dst.pixelPitch;
    }
}

// Follows one source pixel to the plane n·X = planeDistance and on into the destination, lens
// tables included. The ray must not run parallel to the plane, as lambda divides by their dot
// product.
void RegsUpdate_ApplyHomographyBetweenCams(const double& planeDistance, const Vec3& normal, const CamParams& src,
                                           const CamParams& dst, double x, double y, double& outX, double& outY) {
    DynMatrix uv(2, 1), und(2, 1), X(3, 1);
    if (!uv.Valid() || !und.Valid() || !X.Valid()) return;
    uv(0, 0) = src.pixelPitch * x - src.principalX;
    uv(1, 0) = src.pixelPitch * y - src.principalY;
    ApplyRadialLut(uv, src.distortedRadius, src.undistortedRadius, src.lutCount, und, false, true, true, 0, false);
    const double ray[3] = {und(0, 0) / src.focalLength, und(1, 0) / src.focalLength, 1.0};
    double rr[3];
    apply(Rotation(src), ray, rr);
    const double* n = normal.m[0];
    const double* t = src.translation;
    const double lambda =
        (planeDistance - (n[0] * t[0] + n[1] * t[1] + n[2] * t[2])) / (n[0] * rr[0] + n[1] * rr[1] + n[2] * rr[2]);
    for (unsigned i = 0; i < 3; ++i) X(i, 0) = lambda * rr[i] + t[i];
    ProjectPointsToCam(dst, X, &outX, &outY);
}

void RegsUpdate_calcHomographyCoefficients(const CamParams& src, const CamParams& dst, const Vec3& normal,
                                           double planeDistance, Mat3& H) {
    const double* n = normal.m[0];
    const double* ts = src.translation;
    const double* td = dst.translation;
    const double nts = n[0] * ts[0] + n[1] * ts[1] + n[2] * ts[2];
    // From X = lambda * r + ts on the plane, X - td is proportional to (planeDistance - n·ts) * r
    // + (ts - td)(n·r), which is this matrix times r.
    Mat3 M{};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) M.m[r][c] = (r == c ? planeDistance - nts : 0.0) + (ts[r] - td[r]) * n[c];
    H = MatMul(MatMul(MatMul(MatMul(PixelIntrinsics(dst), Transpose(Rotation(dst))), M), Rotation(src)),
               PixelIntrinsicsInverse(src));
    // A homography is defined up to scale; dividing by the last element fixes it, so identical
    // cameras give the identity.
    const double h22 = H.m[2][2];
    for (auto& row : H.m)
        for (double& v : row) v /= h22;
}

void RegsUpdate_calcHomographyCoefficients(const CamParams& src, const CamParams& dst, double depth, Mat3& H) {
    RegsUpdate_calcHomographyCoefficients(src, dst, Vec3{{{0.0, 0.0, 1.0}}}, depth, H);
}

// F satisfies x2ᵀ F x1 = 0 for pixels of cam1 and cam2 after undistortion. Here t is cam1's centre
// seen in cam2's frame, and F is left unscaled.
void RegsUpdate_CalcFundamentalMatrix(const CamParams& cam1, const CamParams& cam2, Mat3& F) {
    const Mat3 r2t = Transpose(Rotation(cam2));
    const double d[3] = {cam1.translation[0] - cam2.translation[0], cam1.translation[1] - cam2.translation[1],
                         cam1.translation[2] - cam2.translation[2]};
    double t[3];
    apply(r2t, d, t);
    const Mat3 cross{{{0, -t[2], t[1]}, {t[2], 0, -t[0]}, {-t[1], t[0], 0}}};
    F = MatMul(MatMul(MatMul(Transpose(PixelIntrinsicsInverse(cam2)), cross), MatMul(r2t, Rotation(cam1))),
               PixelIntrinsicsInverse(cam1));
}

// Tabulates mapped radius over radius, plus bias, at N positions k proportional to the squared
// radius: finely spaced near the centre, coarser outside. The caller owns the result and releases
// it with FreeLut; null means an allocation failed.
double* RegsUpdate_buildLUTForDUC1100(uint32_t n, const double* tableA, const double* tableB, uint32_t N,
                                      uint32_t fracBits, double pitch, uint32_t, double bias, double limit, double,
                                      double, uint32_t scaleBits, bool useB, double* scaleOut, int fineBits,
                                      int coarseBits, int topOverride) {
    double* out = allocTable(N ? N : 1);
    if (!out) return nullptr;
    bool identity = n == 0 || (n == 2 && tableA[0] == 0 && tableA[1] == 1 && tableB[0] == 0 && tableB[1] == 1);
    if (!identity) {
        identity = true;
        for (uint32_t i = 0; i < n && identity; ++i) identity = tableA[i] == tableB[i];
    }
    if (identity) {
        for (uint32_t j = 0; j < N; ++j) out[j] = 1.0 + bias;
        if (scaleOut) *scaleOut = 1024;
    } else {
        const double rMax = useB ? tableB[n - 1] : tableA[n - 1];
        const double frac = ldexp(1.0, static_cast<int>(fracBits));
        // Chosen so both runs fill N entries. With fracBits 8, fineBits 2, coarseBits 3 and N 64,
        // lastK is 256 * (64 - 24 - 1) = 9984: 32 samples in steps of 64, then 32 from 2048 in
        // steps of 256.
        const double lastK = frac * (static_cast<double>(N) - ldexp(1.0, coarseBits) * (ldexp(1.0, fineBits) - 1) - 1);
        const double top = topOverride != 0 ? topOverride : lastK;
        const double w = rMax / pitch;
        // Flooring makes the radius at k = top reach rMax or slightly more, which is why the
        // lookup below clamps to rMax. It must not floor to 0, because c divides.
        const double scale = floor(top / (w * w) * ldexp(1.0, static_cast<int>(scaleBits)));
        if (scaleOut) *scaleOut = scale;
        const double c = scale * ldexp(1.0, -static_cast<int>(scaleBits));
        DynMatrix samples(2, N), mapped(2, N);
        if (!samples.Valid() || !mapped.Valid()) {
            FreeLut(out);
            return nullptr;
        }
        uint32_t j = 0;
        const double fineStep = ldexp(1.0, static_cast<int>(fracBits) - fineBits);
        const double fineEnd = ldexp(1.0, static_cast<int>(fracBits) + coarseBits) - 1;
        for (double k = 0; k < fineEnd && j < N; k += fineStep) samples(0, j++) = sqrt(k / c) * pitch;
        for (double k = fineEnd + 1; k <= lastK && j < N; k += frac) samples(0, j++) = sqrt(k / c) * pitch;
        // tableP is the distorted table: abscissa B when useB (inverse).
        ApplyRadialLut(samples, tableB, tableA, n, mapped, true, useB, true, rMax, false);
        for (uint32_t i = 0; i < N; ++i) {
            const double s = samples(0, i);
            // Near the centre the ratio would be 0 / 0, so 1 is used; entries beyond the last
            // sample taken get 1 too.
            out[i] = (i < j && s > ldexp(1.0, -52) ? mapped(0, i) / s : 1.0) + bias;
        }
    }
    // The limit applies after the bias, and to the identity table as well.
    for (uint32_t j = 0; j < N; ++j) out[j] = out[j] > limit ? limit : out[j] < -limit ? -limit : out[j];
    return out;
}

void FreeLut(double* table) { _ruzFree(table); }

// Cubic convolution kernel, 1 at 0 and 0 at other whole offsets. Halfway between samples the four
// weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
double JustCubic(double x) {
    const double a = fabs(x);
    if (a <= 1) return 1.5 * a * a * a - 2.5 * a * a + 1;
    if (a <= 2) return -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2;
    return 0;
}

// When shrinking, the kernel is stretched to cover more source samples, ±4 at scale 0.5, and its
// height is multiplied by scale to keep the sum near 1.
void cubicCoeff(const double* offsets, double scale, unsigned count, double* out) {
    for (unsigned i = 0; i < count; ++i)
        out[i] = scale < 1 ? scale * JustCubic(scale * offsets[i]) : JustCubic(offsets[i]);
}

// Accepts ratios of about 1.68 to 1.88, so 1280x800 (1.6) fails. A zero height gives infinity or
// NaN, and both compare false.
bool is16_9(uint16_t w, uint16_t h) {
    const double r = static_cast<double>(w) / h;
    return 16.0 / 9 - 0.1 < r && r < 16.0 / 9 + 0.1;
}

// Accepts about 1.23 to 1.43, so 1280x1024 (1.25) passes.
bool is4_3(uint16_t w, uint16_t h) {
    const double r = static_cast<double>(w) / h;
    return 4.0 / 3 - 0.1 < r && r < 4.0 / 3 + 0.1;
}

Mat3 MatMul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

Mat3 Transpose(const Mat3& a) {
    Mat3 r{};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    return r;
}

// The nine values are stored row by row.
Mat3 Rotation(const CamParams& cam) {
    Mat3 r{};
    for (unsigned i = 0; i < 9; ++i) r.m[i / 3][i % 3] = cam.rotation[i];
    return r;
}

// Focal length and principal point share the pitch's length unit, so dividing by the pitch gives
// pixels.
Mat3 PixelIntrinsics(const CamParams& c) {
    return {{{c.focalLength / c.pixelPitch, 0, c.principalX / c.pixelPitch},
             {0, c.focalLength / c.pixelPitch, c.principalY / c.pixelPitch},
             {0, 0, 1}}};
}

// Closed-form inverse of PixelIntrinsics; change both together. The pitch cancels out of the
// principal point terms.
Mat3 PixelIntrinsicsInverse(const CamParams& c) {
    return {{{c.pixelPitch / c.focalLength, 0, -c.principalX / c.focalLength},
             {0, c.pixelPitch / c.focalLength, -c.principalY / c.focalLength},
             {0, 0, 1}}};
}
