// The tone-slope grid: per cell of an 8 x 6 grid, the slope of the whole
// tone mapping (input curve, the cell's local curve, middle curve, gain,
// output curve) at 65 output levels, 6.10 fixed point.
#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"

namespace {

// 273 samples are the 257 nodes with eight more on each side, which the slope's central difference
// reaches into.
constexpr int kCells = 48, kCols = 8, kEntries = 65, kGlobal = 257, kLocal = 65, kSamples = 273;

// Piecewise-linear, nodes every `step`; below 0 the first segment goes on,
// above the last node the last one (the index is bounded by the curve).
template <typename Node>
float Eval(const Node* node, int count, float step, float v) {
    // Picks the segment's upper node: with a step of 1024, v = 1500 gives 2, between nodes 1 and
    // 2. A v exactly on a node counts as the end of the segment below it.
    int i = static_cast<int>((ceilf(v) + step - 1) / step);
    if (v <= 0 || i < 1) i = 1;
    if (i > count - 1) i = count - 1;
    const float a = static_cast<float>(node[i - 1]), b = static_cast<float>(node[i]);
    return a + (b - a) * (v - step * static_cast<float>(i - 1)) / step;
}

// Linear through the points (x increasing), the end segments extended.
float Through(const float* x, const float* y, int n, float v, int& seg) {
    // A single point has no slope, so the curve is flat there. seg belongs to the caller and only
    // moves forward, so one run of calls must query in rising v and start from 0.
    if (n < 2) return y[0];
    while (seg < n - 2 && x[seg + 1] < v) ++seg;
    return y[seg] + (y[seg + 1] - y[seg]) * (v - x[seg]) / (x[seg + 1] - x[seg]);
}

// Rounds half up and saturates before the cast, which would be undefined for an out-of-range
// float. fmaxf turns a NaN into 0.
uint16_t Entry(float v) {
    const float r = fmaxf(v, 0.0f) + 0.5f;
    return r >= 65535.0f ? 65535 : static_cast<uint16_t>(r);
}

// Pushes the 257 input nodes through the whole chain into R, takes the slope along the input axis,
// then reads that slope where the curve reaches each output level and fades it out near the top.
void Cell(uint16_t* out, const uint16_t* local, const float* input, const uint32_t* middle, const uint32_t* output,
          float b, float topSlopeFloor) {
    float R[kGlobal];
    for (int j = 0; j < kGlobal; ++j) {
        const float g = local ? Eval(local, kLocal, 1024.0f, input[j]) : input[j];
        float m = Eval(middle, kGlobal, 256.0f, g);
        // Only a gain above 1 acts here; one below 1 is already in the input nodes.
        if (b > 1.0f) m = fminf(fmaxf(b * m, 0.0f), 65535.0f);
        R[j] = Eval(output, kGlobal, 256.0f, m);
    }
    float kx[kGlobal], ky[kGlobal];
    int kept = 1;
    kx[0] = 0, ky[0] = R[0];
    // Keeps a node only if its level, rounded to units of 256, rises above the last kept one: of
    // 1000, 1020 and 1300 (4, 4, 5) the second goes. Plateaus and dips are bridged by a straight
    // line, which lets the curve be searched by output level below.
    for (int k = 1; k < kGlobal; ++k)
        if (roundf(R[k] / 256.0f) > roundf(ky[kept - 1] / 256.0f)) kx[kept] = 256.0f * k, ky[kept++] = R[k];
    float T[kSamples], S[kSamples] = {};
    int seg = 0;
    // Sample k stands for input 256 k - 2048, so 8 is input 0 and 264 is input 65536.
    for (int k = 0; k < kSamples; ++k) T[k] = Through(kx, ky, kept, 256.0f * k - 2048.0f, seg);
    // Sixteen samples span 4096 input levels, so the identity has slope 1.
    for (int c = 8; c <= 264; ++c) S[c] = (T[c + 8] - T[c - 8]) / 4096.0f;
    float F[kEntries];
    const float top = T[264] / 1024.0f;
    // The number of levels, 1024 apart, that the curve reaches: a top of 40000 gives 39.06, hence
    // 40 levels. The others extend the last segment.
    const int count = top >= 64.0f ? kEntries : top < 0 ? 1 : static_cast<int>(top) + 1;
    // Starts at 9 because slopes exist from sample 8 on. It is not reset per level, since y only
    // rises.
    int c = 9;
    for (int m = 0; m < kEntries; ++m) {
        const float y = 1024.0f * m;
        if (m < count) {
            while (c < 264 && T[c] < y) ++c;
            const float d = T[c] - T[c - 1];
            const float f = d != 0.0f ? (y - T[c - 1]) / d : 0.0f;
            F[m] = S[c - 1] + f * (S[c] - S[c - 1]);
        } else {
            const float d = T[264] - T[263];
            F[m] = S[263] + (d != 0.0f ? (y - T[263]) / d : 0.0f) * (S[264] - S[263]);
        }
    }
    // The entry where the fade begins, earlier for a steeper top: a slope of 2 gives 32. The floor
    // bounds it from above, 1.5 allowing 43 at most.
    const float k = roundf(64.0f / fmaxf(F[64], topSlopeFloor));
    const int K = k < 0 ? 0 : k > 64 ? 64 : static_cast<int>(k);
    for (int m = 0; m < kEntries; ++m) {
        if (m < K) {
            out[m] = Entry(F[m] * 1024.0f);
        } else {
            // The weight falls evenly from full at K - 1 to 0 at entry 64. With K = 32 the step is
            // 31.03, so entry 32 gets 992.97. K is at most 64, so the divisor is at least 1.
            const float w = 1024.0f / static_cast<float>(65 - K);
            const float v = 1024.0f - static_cast<float>(m - K + 1) * w;
            out[m] = Entry(v * F[m]);
        }
    }
}

}  // namespace

// Both strides count 16-bit entries, not bytes, and the sign of the gain is dropped.
void CelvexVE_hpp_compute_ridez(uint16_t* out, int outStride, const uint16_t* localCurves, int localStride,
                                const uint32_t* middleCurve, const uint32_t* inputCurve, const uint32_t* outputCurve,
                                bool useLocalCurves, float topSlopeFloor, float gain) {
    // A row narrower than its eight cells would overlap the next.
    if (!out || !middleCurve || !inputCurve || !outputCurve || outStride < kCols * kEntries) return;
    if (useLocalCurves && (!localCurves || localStride < kCols * kLocal)) return;
    const float b = fabsf(gain);
    float input[kGlobal];
    // A gain below 1 scales the input, one above 1 acts after the middle curve in Cell, so it is
    // applied once.
    for (int j = 0; j < kGlobal; ++j) input[j] = static_cast<float>(inputCurve[j]) * (b < 1.0f ? b : 1.0f);
    for (int cell = 0; cell < kCells; ++cell) {
        const int row = cell / kCols, col = cell % kCols;
        uint16_t* o = out + row * outStride + col * kEntries;
        // Without local curves all cells are equal: cell 0 is computed and the others copy it, so
        // it must come first.
        if (!useLocalCurves && cell > 0) {
            memcpy(o, out, kEntries * sizeof *o);
            continue;
        }
        // Without local curves the identity (node k = 1024 k) stands in.
        const uint16_t* local = useLocalCurves ? localCurves + row * localStride + col * kLocal : nullptr;
        Cell(o, local, input, middleCurve, outputCurve, b, topSlopeFloor);
    }
}

namespace {

constexpr int kBaseNodes = 33, kMaxGrid = 64;

// The base class's cell: the local curve's first 33 nodes every 2048, the
// gain, the output curve; slopes at 33 levels, each held under its limit.
void BaseCell(uint16_t* out, const uint16_t* local, const uint32_t* input, const uint32_t* output, float gain) {
    static constexpr float kLimit[12] = {1.5f,  1.67f, 1.85f, 2.02f, 2.19f, 2.36f,
                                         2.51f, 2.64f, 2.76f, 2.86f, 2.94f, 2.98f};
    float R[kGlobal];
    for (int j = 0; j < kGlobal; ++j) {
        const float v = static_cast<float>(input[j]);
        const float g = local ? Eval(local, kBaseNodes, 2048.0f, v) : v;
        // Here the whole gain, above or below 1, acts after the local curve, and there is no
        // middle curve.
        R[j] = Eval(output, kGlobal, 256.0f, fminf(fmaxf(gain * g, 0.0f), 65535.0f));
    }
    // The strict comparison picks the first node at the maximum, where a plateau begins.
    int top = 0;
    for (int j = 1; j < kGlobal; ++j)
        if (R[j] > R[top]) top = j;
    float x[kGlobal], T[kSamples], D[kGlobal];
    for (int j = 0; j < kGlobal; ++j) x[j] = 256.0f * j;
    int seg = 0;
    for (int k = 0; k < kSamples; ++k) T[k] = Through(x, R, kGlobal, 256.0f * k - 2048.0f, seg);
    for (int k = top; k < kSamples; ++k) T[k] = T[top];
    // Samples k and k + 16 lie eight nodes either side of node k, which makes this a central
    // difference over 4096 levels.
    for (int k = 0; k < kGlobal; ++k) D[k] = (T[k + 16] - T[k]) / 4096.0f;
    float kr[kGlobal], kd[kGlobal];
    int kept = 1;
    kr[0] = R[0], kd[0] = D[0];
    // A node no higher than the one before it is dropped, so a flat stretch adds no repeated
    // level.
    for (int m = 0; m + 1 < kGlobal; ++m)
        if (R[m] < R[m + 1]) kr[kept] = R[m + 1], kd[kept++] = D[m + 1];
    int i = 0;
    bool past = false;
    for (int m = 0; m < kEntries; ++m) {
        // Levels are 2048 apart, so 33 of them cover the range; the entry count stays 65 with the
        // rest zero.
        if (m >= kBaseNodes) {
            out[m] = 0;
            continue;
        }
        const float level = 2048.0f * m;
        float f;
        // Levels only rise, so once one is past the last kept node the later ones take its slope
        // too.
        if (past || level > kr[kept - 1]) {
            past = true, f = kd[kept - 1];
        } else if (level <= kr[0]) {
            f = kd[0];
        } else {
            while (i < kept - 2 && kr[i + 1] < level) ++i;
            f = kd[i] + (kd[i + 1] - kd[i]) * (level - kr[i]) / (kr[i + 1] - kr[i]);
        }
        // The low levels have tighter limits: a slope of 2 at level 0 is held to 1.5 and stored as
        // 1536. From level 12 on the highest entry is 3072.
        out[m] = Entry(fminf(f, m < 12 ? kLimit[m] : 3.0f) * 1024.0f);
    }
}

}  // namespace

void AlgoMisc::CalcHPPGridLut(sCalcHPPGridLutConfig* cfg, int outStrideBytes, uint16_t* out, uint16_t*, float,
                              bool useLocalCurves, bool, bool) {
    if (!cfg || !out) return;
    // With tripleOutput a cell takes 195 entries, of which only the first 65 are written.
    const int w = cfg->gridWidth, h = cfg->gridHeight, span = cfg->tripleOutput ? 3 * kEntries : kEntries;
    // A grid whose rows would overlap, or past 64 x 64 cells, writes nothing.
    if (w < 1 || h < 1 || w > kMaxGrid || h > kMaxGrid || outStrideBytes / 2 < w * span) return;
    if (useLocalCurves && (!cfg->localCurves || cfg->localCurveStride / 2 < w * kLocal)) return;
    const float gain = cfg->unityGain ? 1.0f : static_cast<float>(cfg->gain) / 4096.0f;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint16_t* local =
                useLocalCurves ? cfg->localCurves + r * (cfg->localCurveStride / 2) + c * kLocal : nullptr;
            BaseCell(out + r * (outStrideBytes / 2) + c * span, local, cfg->inputCurve, cfg->outputCurve, gain);
        }
}

// The grid is fixed at 8 x 6 here; the config's width, height and tripleOutput are not consulted.
// Byte strides are halved into entries.
void AlgoMiscRidez::CalcHPPGridLut(sCalcHPPGridLutConfig* cfg, int outStrideBytes, uint16_t* out, uint16_t*, float,
                                   bool useLocalCurves, bool, bool steepTop) {
    if (!cfg) return;
    float gain = cfg->unityGain ? 1.0f : static_cast<float>(cfg->gain) / 4096.0f;
    // Without the floor a gain of 0 would flatten the whole input curve to one level. It takes
    // effect for raw gains up to 16.
    if (gain < 1.0f / 255.0f) gain = 1.0f / 255.0f;
    CelvexVE_hpp_compute_ridez(out, outStrideBytes / 2, cfg->localCurves, cfg->localCurveStride / 2, cfg->middleCurve,
                               cfg->inputCurve, cfg->outputCurve, useLocalCurves, steepTop ? 1.5f : 1.0f, gain);
}
