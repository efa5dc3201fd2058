/*
 * Creates the parameter-maths object and holds its general helpers: the HLG-to-PQ conversion, a
 * histogram percentile, bilinear interpolation and two sets of fixed settings. CreateInstance must
 * run before mpInstance is used; it stores an AlgoMiscRidez, whose inherited constructor fills the
 * PQ table entry by entry through HLG2PQ. HLG2PQ undoes the HLG curve, applies the display's gamma
 * and peak, and encodes the luminance for PQ. The other helpers work from their arguments and
 * constants alone.
 */
#include "camera/foundation/parammaths/algo_misc.h"

#include "camera/foundation/parammaths/ms_fe_color.h"

#include <math.h>

#include <algorithm>

#include "framework/heap/ruz_heap.h"

AlgoMisc* AlgoMisc::mpInstance = nullptr;

namespace {

constexpr float kPQPeakNits = 1000.0f, kPQBlackNits = 0.0f;

// BT.2100 HLG's inverse OETF.
float HlgInverseOetf(float e) {
    // Both branches give 1/12 at e = 0.5, so the curve has no step there.
    if (e <= 0.5f) return e * e / 3.0f;
    return (expf((e - 0.55991073f) / 0.17883277f) + 0.28466892f) / 12.0f;
}

// ST 2084's encoding of a luminance normalised to 10,000 cd/m2.
float PqEncode(float y) {
    const float t = powf(y, 0.1593017578125f);
    const float n = std::max(0.0f, (0.8359375f + 18.8515625f * t) / (1.0f + 18.6875f * t));
    return static_cast<float>(pow(static_cast<double>(n), 78.84375));
}

int64_t QuotientOrZero(int64_t num, int64_t den) { return den == 0 ? 0 : num / den; }

}  // namespace

AlgoMisc::AlgoMisc() {
    // Dividing by 255 puts signal 1.0 in the last entry: 1000 of 10,000 cd/m2, a PQ value of about
    // 0.75.
    for (int i = 0; i < kPQEntries; ++i)
        mPQTable[i] = HLG2PQ(static_cast<float>(i) / 255.0f, kPQPeakNits, kPQBlackNits);
}

// Being noexcept, a null return skips the constructor and makes the new expression null, so
// CreateInstance can leave mpInstance null.
void* AlgoMisc::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void AlgoMisc::operator delete(void* pointer) { _ruzFree(pointer); }

float AlgoMisc::HLG2PQ(float x, const float& peak, const float& black) {
    const float gamma = peak > 400.0f && peak < 2000.0f ? 1.2f + 0.42f * log10f(peak / 1000.0f)
                                                        : 1.2f * powf(1.111f, log2f(peak / 1000.0f));
    // A black level of 0 makes beta 0, so the signal passes through unlifted.
    const float beta = sqrtf(3.0f * powf(black / peak, 1.0f / gamma));
    const float e = static_cast<float>(std::max(0.0, static_cast<double>(beta + (1.0f - beta) * x)));
    const float r = HlgInverseOetf(e);
    const float y = std::max(0.0f, peak * powf(r, gamma - 1.0f) * r / 10000.0f);
    return PqEncode(y);
}

AlgoMisc* AlgoMisc::CreateInstance() { return mpInstance = CreateAlgoMisc(); }

AlgoMisc* CreateAlgoMisc() { return new AlgoMiscRidez(); }

float AlgoMisc::histogramPercentile(const float* hist, int n, float p) {
    float total = 0.0f;
    for (int i = 0; i < n; ++i) total += hist[i];
    const float target = total * p;
    float before = 0.0f;
    int i = 0;
    while (i < n && before + hist[i] < target) before += hist[i++];
    if (i >= n) return static_cast<float>(n - 1);
    // An empty bin where the walk stops (a target of 0) is the answer itself.
    if (hist[i] == 0.0f) return static_cast<float>(i);
    // The fraction assumes an even spread within the bin: {2, 4, 2} at p = 0.5 has target 4 and
    // gives 1 + (4 - 2) / 4 = 1.5.
    return static_cast<float>(i) + (target - before) / hist[i];
}

int CInterpolation::BilinearInterpolate(const _BIDataPoints* P, const _BIDataPointsCoord* C, int x, int y) const {
    // Each distance weights the opposite corner: x = 1 between 0 and 4 gives (3 x P0 + 1 x P2) /
    // 4. The products are 64-bit because 32-bit ones could overflow.
    const int64_t hx = llabs(static_cast<int64_t>(x) - C->x0), lx = llabs(static_cast<int64_t>(C->x1) - x);
    const int64_t v = QuotientOrZero(lx * P->P0 + hx * P->P2, lx + hx);
    const int64_t t = QuotientOrZero(lx * P->P1 + hx * P->P3, lx + hx);
    const int64_t hy = llabs(static_cast<int64_t>(y) - C->y0), ly = llabs(static_cast<int64_t>(C->y1) - y);
    return static_cast<int>(QuotientOrZero(hy * v + ly * t, hy + ly));
}

const uint8_t* GetPixelFilterSeletionConfig(unsigned long, e3AControlPixelFilterUsage) {
    static const uint8_t kSelections[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return kSelections;
}

void AlgoMiscRidez::GetMsFeNonFusionColorSetting(sMsFeColorSetting* s) {
    if (!s) return;
    // The pedestal of the luma and the centre of the chroma, a 4.12
    // YCbCr-to-YCbCr matrix, open clips, the luma scale of 0.8711 and its
    // inverse 1.148 in the first converter.
    static constexpr int16_t kCsc2[9] = {1067, 2094, 407, -691, -1357, 2048, 2048, -1715, -333};
    static constexpr int16_t kCsc1[9] = {4702, 0, 0, 0, 4702, 0, 0, 0, 4702};
    for (uint32_t i = 0; i < 3; ++i) s->csc2In[i] = 0, s->csc2ClipMin[i] = 0;
    s->csc2Out[0] = 8448, s->csc2Out[1] = s->csc2Out[2] = 32768;
    for (uint32_t i = 0; i < 9; ++i) s->csc2[i] = kCsc2[i], s->csc1[i] = kCsc1[i];
    s->reserved = s->reserved2 = s->reserved3 = 0;
    s->clipWide = 0xFFFFFFFFu;
    s->csc2ClipMax = 0xFFFF;
    s->y2In = 0, s->y2Out = 8448;
    // This equals the sum of the first csc2 row (1067 + 2094 + 407), while the other two rows sum
    // to 0; keep them in step.
    s->y2Scale = 3568;
    s->y2ClipMin = 0;
    s->y2ClipMax = 0xFFFF;
}
