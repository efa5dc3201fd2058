/*
 * Uses faces to steer the white-balance histogram: skin colour is measured, translated to the
 * white point it implies, and a blob around that point is mixed into the histogram.
 * ComputeSkinColor_fdProbApproach drives the sequence, from tile and window averages through face
 * boxes, mask detection and per-tile face probabilities to the skin centroid, the table lookup and
 * ModifyColorHistogram. Probabilities, centroid, face white point and blob weight persist in
 * faceRecord and are smoothed from frame to frame, so the order of the steps and the history flag
 * matter. calculateSkinOnlyWBGain separately blends gains for the face white point with the
 * ordinary ones.
 */
#include "camera/algorithms/awb/awb_fd_assist.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/awb/awb_core.h"
#include "camera/frame/overlay/overlay_service.h"

namespace awbfd {

// Red and blue are taken relative to green, leaving mostly colour, and green itself over 255
// serves as brightness. Green is held at 1 or more so a black tile does not divide by zero.
void MaskFeatures(const float rgb[3], float out[3]) {
    const float y = rgb[1] > 1 ? rgb[1] : 1;
    out[0] = rgb[0] / y;
    out[1] = y / 255;
    out[2] = rgb[2] / y;
}

namespace {

// A tile's signed distance down a face, in box heights and widths.
float AlongFace(const sFaceBox& b, uint32_t row, uint32_t col) {
    // Measures from the tile's centre. The axis already holds the division by box height and
    // width, so 0 is the face's centre and, on an upright face, 0.5 its lower edge.
    return (row + 0.5f - b.cy) * b.axis[0] + (col + 0.5f - b.cx) * b.axis[1];
}

// The length of lo..hi that falls inside tile i, zero or negative when they do not meet: 2.3 to 5
// covers 0.7 of tile 2.
float Overlap(float lo, float hi, uint32_t i) { return fminf(hi, i + 1.0f) - fmaxf(lo, static_cast<float>(i)); }

}  // namespace

// Fades the whole table, then adds to the tiles under each sufficiently large face. A tile must be
// covered again and again to climb, and a lost face dies away over several frames.
void CAWBAFEFDAssist::UpdateFDTileProbTable(sFDState* s, const sFaceBox* faces, uint32_t count, int32_t selected,
                                            uint32_t cols, uint32_t rows, const float (*tileRGB)[3]) {
    if (!s) return;
    // Runs before the early return, so old probabilities keep fading on frames without a face.
    for (uint8_t& p : s->faceProb) p = p > kProbDecay ? static_cast<uint8_t>(p - kProbDecay) : 0;
    cols = cols < kGrid ? cols : kGrid;
    rows = rows < kGrid ? rows : kGrid;
    if (!faces || count == 0 || selected < 0 || static_cast<uint32_t>(selected) >= count) {
        s->faceFrames = 0;
        s->facesUsed = 0;
        return;
    }
    count = count < kMaxFaces ? count : kMaxFaces;
    ++s->faceFrames;
    uint16_t used = 0;
    const uint64_t ref = faces[selected].area;
    for (uint32_t f = 0; f < count; ++f) {
        const sFaceBox& b = faces[f];
        // Faces of a quarter of the selected face's area or less are left out. Multiplying by 4
        // avoids losing the remainder of a division.
        if (!(b.area * 4 > ref)) continue;
        ++used;
        const bool masked = tileRGB && b.maskProb >= kMaskThreshold;
        for (uint32_t r = 0; r < rows; ++r) {
            const float h = Overlap(b.y0, b.y1, r);
            if (!(h > 0)) continue;
            for (uint32_t c = 0; c < cols; ++c) {
                const float w = Overlap(b.x0, b.x1, c);
                if (!(w > 0)) continue;
                // On a masked face, tiles from just above the centre downward count only if they
                // still resemble the upper part's reference colour. This keeps the mask's own
                // colour out of the skin samples.
                if (masked && AlongFace(b, r, c) >= -0.2f) {
                    float own[3];
                    MaskFeatures(tileRGB[r * kGrid + c], own);
                    if (MaskProbability(own, b.ref) >= kMaskThreshold) continue;
                }
                // The gain follows the covered area: a tile half under the box receives about half
                // of kProbGain.
                const uint32_t add = static_cast<uint32_t>(lroundf(kProbGain * fminf(w * h, 1.0f)));
                uint8_t& p = s->faceProb[r * kGrid + c];
                p = static_cast<uint8_t>(p + add > 255 ? 255 : p + add);
            }
        }
    }
    s->facesUsed = used;
}

// Averages the features of the upper and the lower part of a face and compares them. ref returns
// the upper mean, which UpdateFDTileProbTable later uses to recognise skin. If either part has no
// tiles the probability is 0.
float CAWBAFEFDAssist::FaceMaskDetection(const sFaceBox& b, const float (*tileRGB)[3], uint32_t cols, uint32_t rows,
                                         float ref[3]) {
    float up[3] = {0, 0, 0}, low[3] = {0, 0, 0};
    uint32_t nu = 0, nl = 0;
    for (uint32_t r = 0; tileRGB && r < rows && r < kGrid; ++r) {
        if (!(Overlap(b.y0, b.y1, r) > 0)) continue;
        for (uint32_t c = 0; c < cols && c < kGrid; ++c) {
            if (!(Overlap(b.x0, b.x1, c) > 0)) continue;
            const float d = AlongFace(b, r, c);
            float f[3];
            MaskFeatures(tileRGB[r * kGrid + c], f);
            // Tiles between -0.2 and 0.15 belong to neither part, so the border between mask and
            // skin does not blur the means.
            float* into = d < -0.2f ? up : d > 0.15f ? low : nullptr;
            if (!into) continue;
            for (int k = 0; k < 3; ++k) into[k] += f[k];
            ++(into == up ? nu : nl);
        }
    }
    for (int k = 0; k < 3; ++k) {
        ref[k] = nu ? up[k] / nu : 0;
        low[k] = nl ? low[k] / nl : 0;
    }
    return nu && nl ? MaskProbability(low, ref) : 0.0f;
}

// Returns indices with a stride of kGrid whatever cols is, matching the layouts of faceProb and
// tileRGB. Tiles beyond room are dropped.
uint32_t CAWBAFEFDAssist::SkinTiles(const sFDState& s, uint32_t cols, uint32_t rows, uint32_t* tiles, uint32_t room) {
    uint32_t n = 0;
    for (uint32_t r = 0; r < rows && r < kGrid; ++r)
        for (uint32_t c = 0; c < cols && c < kGrid; ++c)
            if (s.faceProb[r * kGrid + c] > kSkinThreshold && n < room) tiles[n++] = r * kGrid + c;
    return n;
}

// Mixes the blob B into the histogram while keeping its total about the same. The weight
// approaches its target in limited steps across frames, so a face that appears suddenly does not
// make the colours jump.
void CAWBAFEFDAssist::ModifyColorHistogram(sFDState* s, uint32_t points, float t, uint32_t* hist, const float* B) {
    if (!s || !hist || !B) return;
    // Too few skin points: the smoothing state is reset and the histogram is left untouched.
    if (points < 2) {
        s->historyValid = 0;
        s->faceFrames = 0;
        s->blobWeight = 0;
        s->fdStatus = 1;
        s->fdWeight = 0;
        return;
    }
    s->blobTarget = t;
    // Without a current face, or within one step of the target, the weight stays where it is. The
    // dead band stops it from swinging around the target.
    if (s->faceFrames != 0 && fabsf(s->blobWeight - t) > kBlobStep)
        s->blobWeight += s->blobWeight < t ? kBlobStep : -kBlobStep;
    s->blobWeight = fminf(fmaxf(s->blobWeight, 0.0f), 1.0f);
    const float W = s->blobWeight;
    double S = 0, E = 0;
    for (uint32_t i = 0; i < kBins * kBins; ++i) {
        S += hist[i];
        E += B[i];
    }
    if (W > 0 && W * E + S > 0) {
        // The scale restores the old total. With S = 1000, E = 500 and W = 0.5, k is 0.8: the
        // histogram keeps 800 and the blob brings 200.
        const double k = S / (W * E + S);
        for (uint32_t i = 0; i < kBins * kBins; ++i) {
            const double v = floor(k * hist[i] + W * k * B[i] + 0.5);
            hist[i] = v > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        }
    }
    s->historyValid = 1;
    s->fdStatus = 0;
    s->fdWeight = W;
}

// A logistic function of the feature differences. Identical parts give about 0.01, and a
// difference of 0.2 in the red ratio alone brings it to about 0.5.
float CAWBAFEFDAssist::MaskProbability(const float lower[3], const float upper[3]) {
    const float z = 22.95361f * fabsf(lower[0] - upper[0]) + 28.71391f * fabsf(lower[1] - upper[1]) +
                    10.88232f * fabsf(lower[2] - upper[2]) - 4.6162f;
    // In this form an overflowing exponential still gives 1, where exp / (1 + exp) would be NaN. A
    // NaN from the inputs is turned into 1 below.
    const float p = 1 - 1 / (1 + expf(z));
    return p == p ? fminf(fmaxf(p, 0.0f), 1.0f) : 1.0f;
}

// The step shrinks as frameRate grows: 7680 gives 0.1, so ten calls lead from 0 to 1. A zero rate
// counts as 1 to avoid the division by zero.
float SkinWeightStep(float w, bool faces, uint16_t frameRate) {
    const float e = 768.0f / (frameRate ? frameRate : 1);
    return faces ? fminf(w + e, 1.0f) : fmaxf(w - e, 0.0f);
}

namespace {

constexpr sTuningCurvePoint kPullRight = {3, {1, 3, 5}, {205, 154, 103}};
constexpr sTuningCurvePoint kPullRightLux = {5, {400, 1500, 6400, 15000, 20000}, {0, 64, 96, 154, 256}};
constexpr sTuningCurvePoint kPullLeft = {3, {1, 3, 5}, {256, 192, 128}};
constexpr sTuningCurvePoint kPullLeftLux = {4, {5000, 6400, 20000, 65536}, {0, 192, 256, 192}};

uint32_t Distance(float d) { return d > 0 ? static_cast<uint32_t>(fminf(d, 4.0e9f)) : 0; }
uint32_t Q12(float g) {
    const float v = floorf(g * 4096 + 0.5f);
    return !(v >= 2048) ? 2048 : v > 65535 ? 65535 : static_cast<uint32_t>(v);
}

// Three points, the segment by the middle x, clamped to [0, 1].
float Curve3(const float (*p)[2], float in) {
    // Inputs outside the points hold the end values because t is clamped. On the first row of
    // kFDCurves, 2.25 lies halfway between 1.5 and 3 and gives 0.75.
    const int lo = in < p[1][0] ? 0 : 1, hi = lo + 1;
    // Two points at the same x would divide by zero.
    if (p[hi][0] == p[lo][0]) return p[hi][1];
    float t = (in - p[lo][0]) / (p[hi][0] - p[lo][0]);
    t = t < 0 ? 0 : t > 1 ? 1 : t == t ? t : 0;
    const float v = (1 - t) * p[lo][1] + t * p[hi][1];
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// By eFDCurve: the skin and table weights, then the blob weight's factors.
constexpr float kFDCurves[6][3][2] = {
    {{1.5f, 1.0f}, {3.0f, 0.5f}, {6.0f, 0.01f}}, {{1.5f, 1.0f}, {4.0f, 0.01f}, {6.0f, 0.0f}},
    {{6, 0.5f}, {15, 0.7f}, {30, 1.0f}},         {{0.96f, 1.0f}, {10, 0.5f}, {15, 0.1f}},
    {{0.5f, 1.0f}, {1.0f, 0.85f}, {5.0f, 0.1f}}, {{0.3f, 0.5f}, {0.5f, 0.7f}, {1.0f, 1.0f}}};

// The two kernels: the white blob (17 rows along y by 5 columns along x)
// and the skin point's reach into the skin-to-white table (11 by 7).
// Separable tents, highest at the centre; the white one as tall as its
// 16 bits allow, since its mass against the histogram's sets the blob
// weight's range.
constexpr uint32_t kWhiteRows = 17, kWhiteCols = 5, kSkinRows = 11, kSkinCols = 7;
struct sKernels {
    uint16_t white[kWhiteRows * kWhiteCols];
    uint16_t skin[kSkinRows * kSkinCols];
};
// The half widths are one more than the reach, so edge cells stay above zero. The white kernel has
// 9 by 3: its centre is the full 65535 and a corner a 27th of that, 2427. Adding half the divisor
// rounds to nearest.
constexpr uint16_t Tent(int r, int rows, int c, int cols, uint32_t peak) {
    const int hr = rows / 2 + 1, hc = cols / 2 + 1;
    const int dr = r - rows / 2, dc = c - cols / 2;
    const uint32_t a = static_cast<uint32_t>(hr - (dr < 0 ? -dr : dr)),
                   b = static_cast<uint32_t>(hc - (dc < 0 ? -dc : dc));
    return static_cast<uint16_t>((peak * a * b + (hr * hc) / 2) / (hr * hc));
}
constexpr sKernels MakeKernels() {
    sKernels k{};
    for (int r = 0; r < static_cast<int>(kWhiteRows); ++r)
        for (int c = 0; c < static_cast<int>(kWhiteCols); ++c)
            k.white[r * kWhiteCols + c] = Tent(r, kWhiteRows, c, kWhiteCols, 65535);
    for (int r = 0; r < static_cast<int>(kSkinRows); ++r)
        for (int c = 0; c < static_cast<int>(kSkinCols); ++c)
            k.skin[r * kSkinCols + c] = Tent(r, kSkinRows, c, kSkinCols, 256);
    return k;
}
// Evaluated at compile time, so there is no start-up cost and no initialisation order to respect.
constexpr sKernels kKernels = MakeKernels();

// Bilinear, zero outside the kernel.
float KernelAt(const uint16_t* k, uint32_t rows, uint32_t cols, float r, float c) {
    // The range reaches almost one cell past the kernel. Neighbours outside count as 0 there, so
    // the weight slopes down to nothing instead of breaking off, and a NaN position also gives 0.
    if (!(r > -1 && r < rows && c > -1 && c < cols)) return 0;
    const int r0 = static_cast<int>(floorf(r)), c0 = static_cast<int>(floorf(c));
    const float fr = r - r0, fc = c - c0;
    const auto v = [&](int rr, int cc) {
        return rr < 0 || cc < 0 || rr >= static_cast<int>(rows) || cc >= static_cast<int>(cols)
                   ? 0.0f
                   : static_cast<float>(k[rr * cols + cc]);
    };
    return (1 - fr) * ((1 - fc) * v(r0, c0) + fc * v(r0, c0 + 1)) +
           fr * ((1 - fc) * v(r0 + 1, c0) + fc * v(r0 + 1, c0 + 1));
}

}  // namespace

float FDCurve(eFDCurve which, float in) { return which <= kCurveOverlap ? Curve3(kFDCurves[which], in) : 0; }

// A kernel-weighted mean of the table's white points whose skin points lie near c. It returns
// false when no entry has weight, leaving wp unset but distance already filled.
bool MapSkinColorToWhite_weighted(const uint8_t* t, const float c[2], float wp[2], float* distance) {
    if (distance) *distance = 1000;
    if (!t || !c || !wp) return false;
    const float cx = roundf(c[0] * 256), cy = roundf(c[1] * 256);
    double W = 0, x = 0, y = 0;
    float nearest = 1000;
    for (uint32_t i = 0; i < kSkinToWhiteEntries; ++i) {
        // An entry is four 16-bit values in 1/256 of a bin: the white point first, then the skin
        // point that leads to it.
        uint16_t e[4];
        memcpy(e, t + 8 * i, sizeof e);
        const float dx = (cx - e[2]) / 256, dy = (cy - e[3]) / 256;
        // Taken before the window test, so the distance is reported even when the nearest entry
        // lies too far away to be used.
        nearest = fminf(nearest, hypotf(dx, dy));
        // The window matches the skin kernel: adding 3 and 5 turns an offset of zero into its
        // centre, column 3 and row 5.
        if (!(dx >= -3 && dx < 3 && dy > -5 && dy < 5)) continue;
        const float w = KernelAt(kKernels.skin, kSkinRows, kSkinCols, dy + 5, dx + 3);
        W += w, x += w * e[0], y += w * e[1];
    }
    if (distance) *distance = nearest;
    if (!(W > 0)) return false;
    wp[0] = static_cast<float>(x / W / 256);
    wp[1] = static_cast<float>(y / W / 256);
    return true;
}

void CAWBAFEFDAssist::calculateWhiteColorHist(const float wp[2], float* blob) {
    if (!wp || !blob) return;
    for (uint32_t j = 0; j < kBins; ++j)
        for (uint32_t i = 0; i < kBins; ++i)
            blob[j * kBins + i] = KernelAt(kKernels.white, kWhiteRows, kWhiteCols, j + 0.5f - wp[1] + kWhiteRows / 2,
                                           i + 0.5f - wp[0] + kWhiteCols / 2);
}

// Two passes: a plain mean first, then a mean weighted by the distance from it, so stray samples
// pull less. Fewer than two points leave the state unchanged.
bool SkinCentroid(sSkinState* s, const sSkinPoint* p, uint32_t n, bool underFlash) {
    if (!s || !p || n < 2) return false;
    float m[2] = {0, 0};
    for (uint32_t i = 0; i < n; ++i) m[0] += p[i].x, m[1] += p[i].y;
    m[0] /= n, m[1] /= n;
    float W = 0, sum[2] = {0, 0}, h1 = 0, h2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float h = hypotf(p[i].x - m[0], p[i].y - m[1]);
        const float w = Curve3(kFDCurves[kCurveSkin], h);
        W += w;
        sum[0] += w * p[i].x, sum[1] += w * p[i].y;
        h1 += h, h2 += h * h;
    }
    s->sum[0] = sum[0], s->sum[1] = sum[1];
    // The sample variance of the distances, not of the positions: distances 1, 2 and 3 give 1. Two
    // points are equally far from their mean, so the spread is 0 by definition there.
    const float var = n > 2 ? (h2 - h1 * h1 / n) / (n - 1) : 0;
    s->spread = var > 0 ? sqrtf(var) : 0;
    float c[2] = {W > 0 ? sum[0] / W : m[0], W > 0 ? sum[1] / W : m[1]};
    // Three parts history to one part new: an old 100 and a new 104 give 101. Under flash the
    // light has changed at once, so the old centroid is not mixed in.
    if (!underFlash && s->historyValid) {
        c[0] = (c[0] + 3 * s->centroid[0]) / 4;
        c[1] = (c[1] + 3 * s->centroid[1]) / 4;
    }
    s->centroid[0] = c[0], s->centroid[1] = c[1];
    s->historyValid = 1;
    return true;
}

// The wider fallback: no kernel window, and a weight by straight-line distance instead. It fails
// when all weights are 0.
bool MapSkinColorToWhite_probWeighted(const uint8_t* t, const float c[2], float wp[2]) {
    if (!t || !c || !wp) return false;
    double W = 0, x = 0, y = 0;
    for (uint32_t i = 0; i < kSkinToWhiteEntries; ++i) {
        uint16_t e[4];
        memcpy(e, t + 8 * i, sizeof e);
        const float d = hypotf(c[0] - e[2] / 256.0f, c[1] - e[3] / 256.0f);
        const float w = Curve3(kFDCurves[kCurveTable], d);
        W += w, x += w * e[0], y += w * e[1];
    }
    if (!(W > 0)) return false;
    wp[0] = static_cast<float>(x / W / 256);
    wp[1] = static_cast<float>(y / W / 256);
    return true;
}

// Blends the ordinary gains with those of the face white point by a weight that ramps over frames.
// faceWP is changed in place when the state is steady and fdStatus is 0.
void calculateSkinOnlyWBGain(const CAWBAFE& core, sSkinGains* s, uint32_t fdStatus, float faceWP[2], float fdWeight,
                             uint16_t L) {
    if (!s || !faceWP) return;
    float g0[2];
    core.ComputeChannelGainsfromHistWP(core.smoothedWhitePoint[0], core.smoothedWhitePoint[1], &g0[0], &g0[1]);
    const bool steady = core.frameCount >= core.steadyFrame && !(core.flashState & 1);
    if (steady) {
        const float e = 768.0f / (core.frameRate ? core.frameRate : 1);
        if (fdStatus != 0) {
            // The target is kept while the weight falls, so the gains glide back from the last
            // face result rather than jump.
            s->weight = fmaxf(s->weight - e, 0.0f);
        } else {
            const float fx = faceWP[0];
            float px = fx, py = faceWP[1], left = 0, right = 0;
            core.ComputeProjection(L, &left, &right, &px, &py, core.framePoints);
            faceWP[1] = py;
            float x = px;
            // To the right of the band, part of the distance to the projected point is kept,
            // depending on distance, L and fdWeight. To the left the same happens if
            // brightFacePullOn is set. Otherwise x lands on the projected point.
            if (fx > right) {
                x = px + (fx - px) * CAWBAFE::calculateWeightFromTuningTable(&kPullRight, Distance(fx - px + 0.5f)) *
                             CAWBAFE::calculateWeightFromTuningTable(&kPullRightLux, L) * fdWeight;
            } else if (core.brightFacePullOn && fx < px && fx < left) {
                x = px - (px - fx) * CAWBAFE::calculateWeightFromTuningTable(&kPullLeft, Distance(px - fx + 0.5f)) *
                             CAWBAFE::calculateWeightFromTuningTable(&kPullLeftLux, L);
            }
            faceWP[0] = x;
            const float d = fabsf(faceWP[0] - core.smoothedWhitePoint[0]) / 20;
            // The face's share is at most 0.5, when both white points agree in x. Ten bins apart
            // it is 0.25, and from about 14 bins it is 0.
            const float m = fmaxf(0.5f - d * d, 0.0f);
            core.ComputeChannelGainsfromHistWP(m * faceWP[0] + (1 - m) * core.smoothedWhitePoint[0],
                                               m * faceWP[1] + (1 - m) * core.smoothedWhitePoint[1], &s->target[0],
                                               &s->target[1]);
            s->weight = fminf(s->weight + e, 1.0f);
        }
    }
    // Outside the steady state the weight is held, not cleared, and still applies to the last
    // target.
    const float w = s->weight;
    s->gain[0] = Q12(w * s->target[0] + (1 - w) * g0[0]);
    s->gain[1] = 4096;
    s->gain[2] = Q12(w * s->target[1] + (1 - w) * g0[1]);
}

}  // namespace awbfd

namespace {

uint32_t Word(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

uint32_t Sum32(double v) { return v > 4294967295.0 ? 0xFFFFFFFFu : v > 0 ? static_cast<uint32_t>(v) : 0; }

// A face's inner box (10 % in from each side) from picture pixels into
// tiles: the statistics' tiles span the picture the faces are given in.
awbfd::sFaceBox InnerBox(const uint32_t rect[4], float sx, float sy, uint32_t cols, uint32_t rows) {
    // A tenth is cut from both ends. In a picture 4000 wide with 64 columns, a face at x = 1000
    // with width 500 spans 16.8 to 23.2 tiles.
    const float x = static_cast<float>(rect[0]), y = static_cast<float>(rect[1]);
    const float w = static_cast<float>(rect[2]), h = static_cast<float>(rect[3]);
    const auto held = [](float v, uint32_t n) { return v < 0 ? 0 : v > n ? static_cast<float>(n) : v; };
    awbfd::sFaceBox b{};
    b.x0 = held((x + 0.1f * w) * sx, cols), b.x1 = held((x + 0.9f * w) * sx, cols);
    b.y0 = held((y + 0.1f * h) * sy, rows), b.y1 = held((y + 0.9f * h) * sy, rows);
    // Sides past 16 bits are no picture's: held there, 4 x the area stays in range.
    b.area = static_cast<uint64_t>(rect[2] < 0xFFFF ? rect[2] : 0xFFFF) * (rect[3] < 0xFFFF ? rect[3] : 0xFFFF);
    return b;
}

// The per-tile face probabilities on the overlay, under its white-balance
// flag.
void ShowFaceProbabilities(uint8_t channel, const uint8_t* prob, uint32_t cols, uint32_t rows) {
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->Flags() & eDebugOverlay_flagWB) || channel >= COverlayService::kChannels) return;
    o->setMap(channel, "WB.fdProb", prob, static_cast<int>(awbfd::kGrid), static_cast<int>(cols),
              static_cast<int>(rows), eDebugOverlay_genU8, eDebugOverlay_mapAutoGrey);
}

}  // namespace

// Runs the whole face path for one frame and changes hist in place. Each early exit leaves hist as
// it came and sets fdStatus to 1; a null hist returns before any state is touched.
void CAWBAFE::ComputeSkinColor_fdProbApproach(uint32_t* hist) {
    using namespace awbfd;
    if (!hist) return;
    sAWBFaceRecord& fr = faceRecord;
    sFDState& s = fr.fd;
    CAWBAFEFDAssist& a = fdAssist;
    const uint32_t cols = tileStats && tilesX < kGrid ? tilesX : tileStats ? kGrid : 0;
    const uint32_t rows = tileStats && tilesY < kGrid ? tilesY : tileStats ? kGrid : 0;
    fr.gridCols = cols, fr.gridRows = rows, fr.gridTiles = cols * rows;
    s.maskDetected = 0;

    a.windows = 0;
    // Windows without pixels are skipped and the rest packed to the front, so windows counts
    // usable averages.
    for (const uint8_t* w : fdWindowStats) {
        const uint32_t n = w ? Word(w, 48) : 0;
        if (!n) continue;
        for (uint32_t k = 0; k < 3; ++k) a.windowRGB[a.windows][k] = static_cast<float>(Word(w, 16 * k)) / n;
        ++a.windows;
    }
    memset(a.tileRGB, 0, sizeof a.tileRGB);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            // The source rows are tilesX long while tileRGB has rows of kGrid; mixing the strides
            // would shear the picture. A wider grid is cut to its first kGrid columns.
            const uint8_t* e = tileStats + (r * tilesX + c) * 64;
            const uint32_t n = Word(e, 52);
            for (uint32_t k = 0; n && k < 3; ++k)
                a.tileRGB[r * kGrid + c][k] = static_cast<float>(Word(e, 4 + 16 * k)) / n;
        }

    sFaceBox boxes[kMaxFaces];
    const uint32_t W = fr.frameWords[0], H = fr.frameWords[1];
    uint32_t count = fr.count < kMaxFaces ? fr.count : kMaxFaces;
    // With no usable geometry or selected face the count becomes 0, but the table update below
    // still runs so that its probabilities fade.
    if (!W || !H || !cols || !rows || fr.selected < 0 || static_cast<uint32_t>(fr.selected) >= count) count = 0;
    const float sx = W ? static_cast<float>(cols) / W : 0, sy = H ? static_cast<float>(rows) / H : 0;
    for (uint32_t f = 0; f < count; ++f) boxes[f] = InnerBox(fr.rect[f], sx, sy, cols, rows);
    for (uint32_t f = 0; maskEnable && f < count; ++f) {
        sFaceBox& b = boxes[f];
        const uint32_t across = static_cast<uint32_t>(ceilf(b.x1) - floorf(b.x0));
        const uint32_t down = static_cast<uint32_t>(ceilf(b.y1) - floorf(b.y0));
        // Small faces and boxes under three tiles across or down keep a mask probability of 0. The
        // test also guarantees a box wider and taller than one tile for the divisions that follow.
        if (!(b.area * 4 > boxes[fr.selected].area) || across < 3 || down < 3) continue;
        // Down the face at its roll, per box height along rows and per box
        // width across them: an upright face's lower part is its lower rows.
        const float roll = static_cast<float>(fr.angle[f] % 360) * 3.14159265f / 180;
        b.cx = (b.x0 + b.x1) / 2, b.cy = (b.y0 + b.y1) / 2;
        b.axis[0] = cosf(roll) / (b.y1 - b.y0);
        b.axis[1] = -sinf(roll) / (b.x1 - b.x0);
        b.maskProb = CAWBAFEFDAssist::FaceMaskDetection(b, a.tileRGB, cols, rows, b.ref);
        // The reference of the first masked face is kept; until one is found, each examined face
        // overwrites it.
        if (!s.maskDetected) {
            s.maskDetected = b.maskProb >= kMaskThreshold;
            memcpy(fr.maskRef, b.ref, sizeof fr.maskRef);
        }
    }
    CAWBAFEFDAssist::UpdateFDTileProbTable(&s, boxes, count, count ? fr.selected : -1, cols, rows, a.tileRGB);
    ShowFaceProbabilities(fr.channel, s.faceProb, cols, rows);

    // The skin samples: the face windows' colours, then the tiles'.
    uint32_t tiles[kTiles];
    const uint32_t t = CAWBAFEFDAssist::SkinTiles(s, cols, rows, tiles, kTiles);
    uint32_t kept = 0;
    // Window averages come first, then the tiles, in one index range. Points outside the histogram
    // are dropped without leaving a gap.
    for (uint32_t k = 0; k < a.windows + t; ++k) {
        const float* rgb = k < a.windows ? a.windowRGB[k] : a.tileRGB[tiles[k - a.windows]];
        float v[3] = {rgb[0], rgb[1], rgb[2]}, x = 0, y = 0;
        GetBinIndices(&x, &y, v, kAWBLumaLevels);
        if (x > 0 && x < kBins && y > 0 && y < kBins) a.skinPoints[kept++] = {x, y};
    }
    s.skinCount = static_cast<uint16_t>(kept);

    // A centroid needs two samples. With fewer, the history is cleared so the next face starts
    // unsmoothed.
    if (kept < 2) {
        s.historyValid = 0, s.faceFrames = 0, s.blobWeight = 0;
        fr.skin.spread = fr.skinLutDistance = fr.whiteOverlap = 0;
        fr.skin.centroid[0] = fr.skin.centroid[1] = fr.faceWhitePoint[0] = fr.faceWhitePoint[1] = 0;
        s.fdStatus = 1, s.fdWeight = 0;
        return;
    }
    const bool underFlash = flashState & 1;
    // The history flag has to be copied before SkinCentroid, which reads it and then sets its own
    // copy. This way the centroid and the face white point restart together.
    fr.skin.historyValid = s.historyValid;
    SkinCentroid(&fr.skin, a.skinPoints, kept, underFlash);
    float wp[2];
    // The fallback is tried without a distance output, so skinLutDistance keeps the nearest entry
    // found here.
    bool found = MapSkinColorToWhite_weighted(skinToWhiteLut, fr.skin.centroid, wp, &fr.skinLutDistance);
    if (!found) found = MapSkinColorToWhite_probWeighted(skinToWhiteLut, fr.skin.centroid, wp);
    // No entry of the table near the skin (or no table): no white point,
    // and the histogram stays the frame's own.
    if (!found) {
        s.fdStatus = 1, s.fdWeight = 0;
        return;
    }
    fr.rawFaceWhitePoint[0] = wp[0], fr.rawFaceWhitePoint[1] = wp[1];
    for (uint32_t k = 0; k < 2; ++k) {
        // Flash or missing history takes the new point directly; a tracked face smooths it three
        // to one. With history but no current face the previous point is held.
        if (underFlash || !s.historyValid) fr.faceWhitePoint[k] = wp[k];
        else if (s.faceFrames != 0) fr.faceWhitePoint[k] = (3 * fr.faceWhitePoint[k] + wp[k]) / 4;
    }
    CAWBAFEFDAssist::calculateWhiteColorHist(fr.faceWhitePoint, a.blob);
    double S = 0, E = 0, O = 0;
    for (uint32_t k = 0; k < kBins * kBins; ++k) {
        S += hist[k], E += a.blob[k];
        if (a.blob[k] != 0) O += hist[k];
    }
    fr.whiteOverlap = static_cast<float>(O / (S > 1 ? S : 1));
    fr.wCount = FDCurve(kCurveCount, s.skinCount);
    fr.wSpread = FDCurve(kCurveSpread, fr.skin.spread);
    fr.wDistance = FDCurve(kCurveDistance, fr.skinLutDistance);
    fr.wOverlap = FDCurve(kCurveOverlap, fr.whiteOverlap);
    fr.histSum = Sum32(S), fr.blobSum = Sum32(E), fr.overlapSum = Sum32(O);
    // S / E would give the blob the same mass as the histogram, and four factors of at most 1
    // reduce that. With S / E at 0.8 and one factor at 0.5, the target is 0.4.
    const float target = static_cast<float>(E > 0 ? S / E : 0) * fr.wCount * fr.wSpread * fr.wDistance * fr.wOverlap;
    // Comes last because it sets historyValid, which the smoothing steps above must still see as
    // the previous frame left it.
    CAWBAFEFDAssist::ModifyColorHistogram(&s, kept, target, hist, a.blob);
}
