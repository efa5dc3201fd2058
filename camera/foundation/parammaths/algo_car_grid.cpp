// The chromatic-aberration grid: per node (every 32 grid pixels) the two
// colour channels' radial offsets from a polynomial calibration model, in
// 1/16 grid pixel; and a homography re-expressed for a scaled rectangle.
#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/algo_templates.h"
#include "camera/foundation/records/bt_rect.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

// The grid builder lays out nodes, evaluates the calibration model one row at a time into scratch
// arrays, and packs the results as four bytes per node. The model works from the distance to an
// optical centre, and the radial shift it yields is split into x and y parts. The homography code
// is independent of this and shares no state with it. The column limit allows for a width of
// 65535, which needs 2049 nodes in a row.
constexpr size_t kMaxNodes = 13433, kMaxCols = 65535 / 32 + 2;
// Four arrays of offsets, then one row's x and y coordinates.
constexpr size_t kScratch = 4 * kMaxNodes * sizeof(double) + 2 * kMaxCols * sizeof(uint16_t);

// Horner's scheme from the highest coefficient down: a[0] is the constant term and a[7] multiplies
// s to the seventh.
double Poly(const double (&a)[8], double s) {
    double v = 0;
    for (int k = 7; k >= 0; --k) v = v * s + a[k];
    return v;
}

// round(v x 16) half away from zero as a 6-bit two's complement byte
// (values past -32 ... 31 are not limited).
uint8_t Offset(double v) {
    // An offset of 0.1 becomes 1.6 and rounds to 2. One of -0.25 becomes -4, which is stored as
    // 60.
    double r = v * 16.0;
    r = r < 0 ? ceil(r - 0.5) : floor(r + 0.5);
    // Written as a negated range test so that NaN fails it too. Converting NaN or a huge double to
    // int is undefined, so such values become 0 first.
    if (!(r > -1e6 && r < 1e6)) r = 0;
    const int q = static_cast<int>(r);
    return static_cast<uint8_t>(q < 0 ? q + 64 : q);
}

void Mul3x3(const float* a, const float* b, float* c) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

}  // namespace

void AlgoMiscRidez::ApplyRadialInverseModel(sCARGridCalcConfig* cfg, double r, double* d1, double* d2) {
    if (!cfg || !d1 || !d2) return;
    // The polynomial takes the squared radius, so the result does not depend on the sign of r.
    const double s = r * r;
    *d1 = 0.5 * Poly(cfg->polyA, s);
    *d2 = 0.5 * Poly(cfg->polyB, s);
}

void AlgoMiscRidez::ApplyCalibModel(sCARGridCalcConfig* cfg, size_t cols, size_t rows, uint16_t* x, uint16_t* y,
                                    double* dx1, double* dy1, double* dx2, double* dy2) {
    if (!cfg || !x || !y || !dx1 || !dy1 || !dx2 || !dy2) return;
    const double fx = ldexp(1.0, cfg->sx), fy = ldexp(1.0, cfg->sy), pix = cfg->pixelSize;
    // Without a pixel size the centre is not placed: no offsets.
    const bool placed = pix > 0;
    // Grid coordinates are scaled by a power of two before the centre is subtracted. With sx = 1
    // and a width of 4000, the centre without an offset is (8000 - 1) / 2 = 3999.5.
    const double cx = placed ? (fx * cfg->width - 1) / 2 + cfg->offsetX / pix : 0;
    const double cy = placed ? (fy * cfg->height - 1) / 2 + cfg->offsetY / pix : 0;
    for (size_t i = 0; i < rows * cols; ++i) {
        const double X = fx * x[i] - cx, Y = fy * y[i] - cy, R = sqrt(X * X + Y * Y);
        double d1 = 0, d2 = 0;
        if (placed && R > 0) ApplyRadialInverseModel(cfg, R * pix, &d1, &d2);
        // At the centre there is no direction to shift in, and X / R below would be 0/0.
        if (!placed || R == 0) {
            dx1[i] = dy1[i] = dx2[i] = dy2[i] = 0;
            continue;
        }
        // X / R and Y / R turn the radial shift into components, and dividing by fx and fy brings
        // them back to grid pixels.
        dx1[i] = X * d1 / R / fx, dy1[i] = Y * d1 / R / fy;
        dx2[i] = X * d2 / R / fx, dy2[i] = Y * d2 / R / fy;
    }
}

size_t AlgoMiscRidez::GetCAROffsetGridTable(sCARGridCalcConfig* cfg, void* table, size_t capacity, uint16_t& stride) {
    if (!cfg || cfg->width < 1 || cfg->height < 1) return 0;
    // The division rounds up and one node is added, so the last node lies on or beyond the last
    // pixel. A 4000 x 3000 grid gives 126 x 95 nodes, a stride of 512 bytes and a size of 48640.
    const size_t cols = (cfg->width - 1 + 31u) / 32 + 1, rows = (cfg->height - 1 + 31u) / 32 + 1;
    stride = static_cast<uint16_t>((cols * 4 + 63) / 64 * 64);
    const size_t size = static_cast<size_t>(stride) * rows;
    // The stride has already been set here, so a call without a table returns 0 but still reports
    // it.
    if (!table || capacity < size || cols * rows > kMaxNodes) return 0;
    auto* scratch = static_cast<uint8_t*>(_ruzMalloc(kScratch));
    if (!scratch) return 0;
    double* d = reinterpret_cast<double*>(scratch);
    double *dx1 = d, *dy1 = d + kMaxNodes, *dx2 = d + 2 * kMaxNodes, *dy2 = d + 3 * kMaxNodes;
    auto* xs = reinterpret_cast<uint16_t*>(scratch + 4 * kMaxNodes * sizeof(double));
    uint16_t* ys = xs + kMaxCols;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < cols; ++j) xs[j] = static_cast<uint16_t>(32 * j), ys[j] = static_cast<uint16_t>(32 * i);
        const size_t at = i * cols;
        ApplyCalibModel(cfg, cols, 1, xs, ys, dx1 + at, dy1 + at, dx2 + at, dy2 + at);
    }
    auto* out = static_cast<uint8_t*>(table);
    // Clears the padding between the last node of a row and the stride, 8 bytes a row for 126
    // columns.
    memset(out, 0, size);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            const size_t k = i * cols + j;
            uint8_t* node = out + i * stride + j * 4;
            // The y offset comes before the x offset for both channels.
            node[0] = Offset(dy1[k]), node[1] = Offset(dx1[k]), node[2] = Offset(dy2[k]), node[3] = Offset(dx2[k]);
        }
    _ruzFree(scratch);
    return size;
}

void AlgoMiscRidez::MapHomographyMatrix(sBTRect& in, float* H, sBTRect& out, uint32_t outWidth, uint32_t outHeight,
                                        float* result) {
    if (!H || !result) return;
    // The larger of the two ratios is used for both axes: 4000 x 3000 to 2000 x 1200 gives 0.5,
    // not 0.4. An empty input rectangle gives 0 and ends in the error below.
    const float s = in.width && in.height ? fmaxf(static_cast<float>(outWidth) / static_cast<float>(in.width),
                                                  static_cast<float>(outHeight) / static_cast<float>(in.height))
                                          : 0.0f;
    // No scale maps nothing: S would have no inverse.
    if (!(s > 0.0f) || !isfinite(s)) {
        CLogger::Error("MapHomographyMatrix", "ERR:", 1, "MapHomographyMatrix failed");
        // The caller's result keeps its former contents on this path.
        return;
    }
    float S[9] = {s, 0, (static_cast<float>(out.x) - static_cast<float>(in.x)) * s,
                  0, s, (static_cast<float>(out.y) - static_cast<float>(in.y)) * s,
                  0, 0, 1};
    float Si[9], SH[9], r[9];
    Get3x3MatrixInverse(S, Si);
    // S · H · S⁻¹ takes a point back to the input rectangle's coordinates, applies H there and
    // scales again. S moves by the difference of the origins before it scales.
    Mul3x3(S, H, SH);
    Mul3x3(SH, Si, r);
    if (fabsf(r[8]) < 1e-10f) {
        // Dividing by it would write infinities into the block's set-up:
        // the undivided product is left.
        CLogger::Error("MapHomographyMatrix", "ERR:", 1, "MapHomographyMatrix failed");
    } else {
        for (int i = 0; i < 8; ++i) r[i] /= r[8];
    }
    // The result is written last from a local copy, so it may be the same array as H.
    memcpy(result, r, sizeof r);
}
