// The scaler's nine filter sets: a ratio threshold (dst/src in 13.19) and a
// 9-tap, 32-phase polyphase kernel each. The kernels are Keys' cubic
// (a = -1/2), widened by the reduction for the sets that shrink so that
// they low-pass before decimating; each phase sums to 1.0 (0x4000, signed
// 2.14), so flat areas come out unchanged at any ratio.
#include "display/blocks/genpipe/gen_pipe.h"

namespace GLB {

namespace {

struct FilterSet {
    uint32_t threshold, inverse, taps;
};
constexpr FilterSet kSets[9] = {
    {0x80001, 0x7FFFF, 5},  {0x80000, 0x80000, 5},  {0x70000, 0x92492, 9},
    {0x6F4DE, 0x93334, 9},  {0x60000, 0xAAAAA, 9},  {0x50000, 0xCCCCC, 9},
    {0x40000, 0x100000, 9}, {0x30000, 0x155555, 9}, {0x20000, 0x200000, 9},
};

double cubic(double x) {
    if (x < 0) x = -x;
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

struct Tables {
    uint32_t words[9][UPBlock_GenPipe_v12::kCoefWords];
    Tables() {
        constexpr uint32_t T = UPBlock_GenPipe_v12::kTaps, P = UPBlock_GenPipe_v12::kPhases;
        for (uint32_t s = 0; s < 9; ++s) {
            // Sets 0 and 1 keep the kernel's own width; the others widen it by src/dst.
            double widen = s < 2 ? 1.0 : double(0x80000) / kSets[s].threshold;
            for (uint32_t p = 0; p < P; ++p) {
                double w[T], sum = 0;
                for (uint32_t t = 0; t < T; ++t) sum += w[t] = cubic((double(t) - 4 - double(p) / P) / widen);
                int32_t fixed[T], total = 0;
                for (uint32_t t = 0; t < T; ++t)
                    total += fixed[t] = int32_t(w[t] / sum * 0x4000 + (w[t] < 0 ? -0.5 : 0.5));
                fixed[4] += 0x4000 - total;  // the centre tap takes the rounding
                for (uint32_t t = 0; t < T; ++t) {
                    uint32_t c = uint32_t(fixed[t]) & 0xFFFF;
                    words[s][t * P + p] = c | c << 16;
                }
            }
        }
    }
};

}  // namespace

const uint32_t* UPBlock_GenPipe_v12::filter_words(uint32_t set) {
    static const Tables tables;
    return tables.words[set < 9 ? set : 8];
}

uint32_t UPBlock_GenPipe_v12::select_filter_set(uint32_t source, uint32_t destination) {
    if (destination > source) return 0;
    if (destination == source) return 1;
    uint32_t r = uint32_t((((uint64_t(destination) << 20) / source) + 1) >> 1);
    for (uint32_t k = 2; k <= 8; ++k)
        if (kSets[k - 1].threshold > r && r >= kSets[k].threshold) return k;
    return 8;
}

}  // namespace GLB
