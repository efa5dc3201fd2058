/*
 * Lets detected faces steer white balance. Faces build up a probability per statistics tile, which
 * selects the tiles to take skin samples from; the samples' centroid is then mapped through a
 * table to a white point. Alongside this, the chroma histogram is blended with a blob, and
 * skin-only gains are faded in and out around the ordinary ones. Whatever must last beyond a frame
 * sits in structs the caller owns and passes back each time.
 */
#include "camera/awb/awb_fd_assist.h"

#include <math.h>
#include <string.h>

#include "camera/awb/awb_core.h"

namespace awbfd {

// A fully covered tile gains 40 - 8 = 32 an update after the first, so from 0 it runs 40, 72, 104,
// 136, 168, 200 and passes the threshold of 192 on the sixth. From 255 without faces it drops to
// 191 on the eighth, so brief detection gaps do not lose the tile.
void CAWBAFEFDAssist::UpdateFDTileProbTable(sFDState* s, const sFaceBox* faces, uint32_t count, int32_t selected,
                                            uint32_t cols, uint32_t rows) {
    if (!s) return;
    // Decay runs before the early return, so tiles fade also on frames without a usable face.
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
    // `selected` was checked against the full count, so the reference may be a face beyond the ten
    // walked below.
    const uint64_t ref = faces[selected].area;
    for (uint32_t f = 0; f < count; ++f) {
        const sFaceBox& b = faces[f];
        // With a reference area of 40000, a face of 10000 is left out and one of 10001 counts.
        if (!(b.area * 4 > ref)) continue;
        ++used;
        for (uint32_t r = 0; r < rows; ++r) {
            const float h = fminf(b.y1, r + 1.0f) - fmaxf(b.y0, static_cast<float>(r));
            if (!(h > 0)) continue;
            for (uint32_t c = 0; c < cols; ++c) {
                const float w = fminf(b.x1, c + 1.0f) - fmaxf(b.x0, static_cast<float>(c));
                if (!(w > 0)) continue;
                const uint32_t add = static_cast<uint32_t>(lroundf(kProbGain * fminf(w * h, 1.0f)));
                // The row stride is kGrid whatever `cols` is, and SkinTiles returns indices in the
                // same layout. Overlapping faces add up in a tile, hence the cap at 255.
                uint8_t& p = s->faceProb[r * kGrid + c];
                p = static_cast<uint8_t>(p + add > 255 ? 255 : p + add);
            }
        }
    }
    s->facesUsed = used;
}

uint32_t CAWBAFEFDAssist::SkinTiles(const sFDState& s, uint32_t cols, uint32_t rows, uint32_t* tiles, uint32_t room) {
    uint32_t n = 0;
    for (uint32_t r = 0; r < rows && r < kGrid; ++r)
        for (uint32_t c = 0; c < cols && c < kGrid; ++c)
            if (s.faceProb[r * kGrid + c] > kSkinThreshold && n < room) tiles[n++] = r * kGrid + c;
    return n;
}

void CAWBAFEFDAssist::ModifyColorHistogram(sFDState* s, uint32_t points, float t, uint32_t* hist, const float* B) {
    if (!s || !hist || !B) return;
    if (points < 2) {
        s->historyValid = 0;
        s->faceFrames = 0;
        s->blobWeight = 0;
        s->fdStatus = 1;
        s->fdWeight = 0;
        return;
    }
    s->blobTarget = t;
    // The weight stops within one step of the target instead of landing on it: from 0 toward 1 it
    // rests at 31/32 after 31 calls. It also holds still while no face frames are counted.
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
        // Scaling both parts by k keeps the histogram's total, apart from rounding in each bin.
        // With S = 1000, E = 1000 and W = 0.25, k is 0.8, so 800 comes from the histogram and 200
        // from the blob. An empty histogram stays empty, as k is then 0.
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

float CAWBAFEFDAssist::MaskProbability(const float lower[3], const float upper[3]) {
    // A logistic model on the absolute colour differences: identical halves give z = -4.6162, a
    // probability of about 0.01.
    const float z = 22.95361f * fabsf(lower[0] - upper[0]) + 28.71391f * fabsf(lower[1] - upper[1]) +
                    10.88232f * fabsf(lower[2] - upper[2]) - 4.6162f;
    const float p = 1 - 1 / (1 + expf(z));
    // p differs from itself only when it is NaN, so unusable colour means count as a mask.
    return p == p ? fminf(fmaxf(p, 0.0f), 1.0f) : 1.0f;
}

float SkinWeightStep(float w, bool faces, uint16_t frameRate) {
    // At 30 fps the rate is 7680, so the step is 0.1 and a full fade takes ten frames.
    const float e = 768.0f / (frameRate ? frameRate : 1);
    return faces ? fminf(w + e, 1.0f) : fmaxf(w - e, 0.0f);
}

namespace {

constexpr sTuningCurvePoint kPullRight = {3, {1, 3, 5}, {205, 154, 103}};
constexpr sTuningCurvePoint kPullRightLux = {5, {400, 1500, 6400, 15000, 20000}, {0, 64, 96, 154, 256}};
constexpr sTuningCurvePoint kPullLeft = {3, {1, 3, 5}, {256, 192, 128}};
constexpr sTuningCurvePoint kPullLeftLux = {4, {5000, 6400, 20000, 65536}, {0, 192, 256, 192}};

// Negative and NaN distances become 0, and the cap keeps the conversion within 32 bits.
uint32_t Distance(float d) { return d > 0 ? static_cast<uint32_t>(fminf(d, 4.0e9f)) : 0; }
uint32_t Q12(float g) {
    const float v = floorf(g * 4096 + 0.5f);
    // Gains are held between 0.5 and just under 16. The negated comparison sends NaN to the lower
    // limit too.
    return !(v >= 2048) ? 2048 : v > 65535 ? 65535 : static_cast<uint32_t>(v);
}

// Three points, the segment by the middle x, clamped to [0, 1].
float Curve3(const float (*p)[2], float in) {
    // Inputs beyond the end points keep the end values, and NaN yields the middle point's value.
    // For kSkinWeight an input of 2.25 lies halfway from 1.5 to 3 and gives 0.75.
    const int lo = in < p[1][0] ? 0 : 1, hi = lo + 1;
    if (p[hi][0] == p[lo][0]) return p[hi][1];
    float t = (in - p[lo][0]) / (p[hi][0] - p[lo][0]);
    t = t < 0 ? 0 : t > 1 ? 1 : t == t ? t : 0;
    const float v = (1 - t) * p[lo][1] + t * p[hi][1];
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

constexpr float kSkinWeight[3][2] = {{1.5f, 1.0f}, {3.0f, 0.5f}, {6.0f, 0.01f}};
// This curve reaches 0, so a chroma 6 or more from every table entry finds no white point.
// kSkinWeight ends at 0.01 instead, so distant skin samples still count a little.
constexpr float kTableWeight[3][2] = {{1.5f, 1.0f}, {4.0f, 0.01f}, {6.0f, 0.0f}};

}  // namespace

// Works in two passes: a plain mean first, then a mean weighted by each point's distance from the
// first, which limits the pull of outliers.
bool SkinCentroid(sSkinState* s, const sSkinPoint* p, uint32_t n, bool underFlash) {
    if (!s || !p || n < 2) return false;
    float m[2] = {0, 0};
    for (uint32_t i = 0; i < n; ++i) m[0] += p[i].x, m[1] += p[i].y;
    m[0] /= n, m[1] /= n;
    float W = 0, sum[2] = {0, 0}, h1 = 0, h2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float h = hypotf(p[i].x - m[0], p[i].y - m[1]);
        const float w = Curve3(kSkinWeight, h);
        W += w;
        sum[0] += w * p[i].x, sum[1] += w * p[i].y;
        h1 += h, h2 += h * h;
    }
    s->sum[0] = sum[0], s->sum[1] = sum[1];
    // The variance of the distances, not of the coordinates. Two points are equally far from their
    // mean, so their spread is 0.
    const float var = n > 2 ? (h2 - h1 * h1 / n) / (n - 1) : 0;
    s->spread = var > 0 ? sqrtf(var) : 0;
    float c[2] = {W > 0 ? sum[0] / W : m[0], W > 0 ? sum[1] / W : m[1]};
    // A quarter of the new centroid is mixed with three quarters of the old: 10 followed by 14
    // gives 11. Under flash the new value is taken whole, yet still stored as the history for the
    // next frame.
    if (!underFlash && s->historyValid) {
        c[0] = (c[0] + 3 * s->centroid[0]) / 4;
        c[1] = (c[1] + 3 * s->centroid[1]) / 4;
    }
    s->centroid[0] = c[0], s->centroid[1] = c[1];
    s->historyValid = 1;
    return true;
}

bool MapSkinColorToWhite_probWeighted(const uint8_t* t, const float c[2], float wp[2]) {
    if (!t || !c || !wp) return false;
    double W = 0, x = 0, y = 0;
    for (uint32_t i = 0; i < kSkinToWhiteEntries; ++i) {
        uint16_t e[4];
        // `t` must hold 8 x 106 = 848 bytes; the copy avoids relying on their alignment.
        memcpy(e, t + 8 * i, sizeof e);
        const float d = hypotf(c[0] - e[2] / 256.0f, c[1] - e[3] / 256.0f);
        const float w = Curve3(kTableWeight, d);
        W += w, x += w * e[0], y += w * e[1];
    }
    if (!(W > 0)) return false;
    wp[0] = static_cast<float>(x / W / 256);
    wp[1] = static_cast<float>(y / W / 256);
    return true;
}

void calculateSkinOnlyWBGain(const CAWBAFE& core, sSkinGains* s, uint32_t fdStatus, float faceWP[2], float fdWeight,
                             uint16_t L) {
    if (!s || !faceWP) return;
    float g0[2];
    core.ComputeChannelGainsfromHistWP(core.smoothedWhitePoint[0], core.smoothedWhitePoint[1], &g0[0], &g0[1]);
    const bool steady = core.frameCount >= core.steadyFrame && !(core.flashState & 1);
    // Before the steady frame or with the flash bit set, weight and target are frozen, while the
    // ordinary gains still follow the smoothed white point.
    if (steady) {
        const float e = 768.0f / (core.frameRate ? core.frameRate : 1);
        if (fdStatus != 0) {
            // The last target is kept while fading, so the gains slide back from it without a
            // jump.
            s->weight = fmaxf(s->weight - e, 0.0f);
        } else {
            const float fx = faceWP[0];
            float px = fx, py = faceWP[1], left = 0, right = 0;
            // px and py go in as the face point and are used afterwards as its projection. The
            // projected y is adopted outright; x can keep part of its distance from the projection
            // when it lies outside the limits.
            core.ComputeProjection(L, &left, &right, &px, &py, core.framePoints);
            faceWP[1] = py;
            float x = px;
            if (fx > right) {
                x = px + (fx - px) * CAWBAFE::calculateWeightFromTuningTable(&kPullRight, Distance(fx - px + 0.5f)) *
                             CAWBAFE::calculateWeightFromTuningTable(&kPullRightLux, L) * fdWeight;
            } else if (core.brightFacePullOn && fx < px && fx < left) {
                x = px - (px - fx) * CAWBAFE::calculateWeightFromTuningTable(&kPullLeft, Distance(px - fx + 0.5f)) *
                             CAWBAFE::calculateWeightFromTuningTable(&kPullLeftLux, L);
            }
            faceWP[0] = x;
            const float d = fabsf(faceWP[0] - core.smoothedWhitePoint[0]) / 20;
            // The face's share is at most one half and shrinks with its x distance from the
            // smoothed white point. A distance of 10 gives d = 0.5 and m = 0.25; beyond about 14.1
            // the target is just the smoothed white point.
            const float m = fmaxf(0.5f - d * d, 0.0f);
            core.ComputeChannelGainsfromHistWP(m * faceWP[0] + (1 - m) * core.smoothedWhitePoint[0],
                                               m * faceWP[1] + (1 - m) * core.smoothedWhitePoint[1], &s->target[0],
                                               &s->target[1]);
            s->weight = fminf(s->weight + e, 1.0f);
        }
    }
    const float w = s->weight;
    s->gain[0] = Q12(w * s->target[0] + (1 - w) * g0[0]);
    s->gain[1] = 4096;
    s->gain[2] = Q12(w * s->target[1] + (1 - w) * g0[1]);
}

}  // namespace awbfd
