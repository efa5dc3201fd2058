// The SBM mixing weights carried through the inverse of the tone mapping:
// the tuning gives a weight per input level, the hardware looks it up by
// the tone-mapped level. All integer, with the interpolation templates.
#include <initializer_list>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/algo_templates.h"

namespace {

constexpr int kNodes = 257, kToneNodes = 33, kTop = 32768;

}  // namespace

int AlgoMisc::CalcSBMwMixLut(uint32_t* p, uint32_t* q, uint16_t* tone, uint16_t* weights, uint16_t* out) {
    if (!tone || (out && !weights)) return 0;
    int toneY[kToneNodes], grid[kNodes], c[kNodes], t[kNodes];
    for (int k = 0; k < kToneNodes; ++k) toneY[k] = tone[k];
    for (int j = 0; j < kNodes; ++j) grid[j] = 256 * j;
    LinearInterpolate<int>(0, 2048, 65536, toneY, 0, 256, 65536, c);
    for (uint32_t* curve : {p, q}) {
        if (!curve) continue;
        int y[kNodes];
        for (int j = 0; j < kNodes; ++j) y[j] = static_cast<int>(curve[j]);
        LinearInterpolate<int, int>(kNodes, grid, y, kNodes, c, t);
        for (int j = 0; j < kNodes; ++j) c[j] = t[j];
    }
    // The inverse needs a non-decreasing curve: a dip is held at the level
    // before it.
    for (int j = 1; j < kNodes; ++j)
        if (c[j] < c[j - 1]) c[j] = c[j - 1];
    int keptX[kNodes], keptY[kNodes], count = 1;
    keptX[0] = 0, keptY[0] = c[0];
    for (int j = 1; j < kNodes; ++j)
        if (c[j] != c[j - 1]) keptX[count] = grid[j], keptY[count++] = c[j];
    if (!out) return count;
    int d[kNodes], w[kNodes], e[kNodes];
    LinearInterpolate<int, int>(count, keptX, keptY, kNodes, grid, d);
    for (int j = 0; j < kNodes; ++j) w[j] = weights[j];
    LinearInterpolate<int, int>(kNodes, d, w, kNodes, grid, e);
    for (int j = 0; j < kNodes; ++j) out[j] = static_cast<uint16_t>(e[j] < 0 ? 0 : e[j] > kTop ? kTop : e[j]);
    return 0;
}

void AlgoMisc::CalcSBMwMixCSCOffset(int* a, int* b, int* outB, int* outA) {
    if (!a || !b || !outB || !outA) return;
    for (int i = 0; i < 3; ++i) outB[i] = -b[i], outA[i] = -a[i];
}
