// The rate-control table of the parameter-set builder: the bits-per-pixel
// range of each format class and depth, the buffer thresholds, and the
// minimum and maximum QP of each range by half bit per pixel.
#include <stdlib.h>

#include "display/blocks/dsc/pps_handler.h"
#include "display/blocks/dsc/pps_internal.h"

namespace GLB {

namespace {

constexpr uint32_t kPairs[dsc::kClasses][dsc::kDepths][2] = {
    {{6, 24}, {6, 30}, {6, 36}}, {{6, 16}, {6, 20}, {6, 24}}, {{4, 12}, {4, 15}, {4, 18}}};
constexpr uint32_t kBufThresh[dsc::kThresholds] = {896,  1792, 2688, 3584, 4480, 5376, 6272,
                                                   6720, 7168, 7616, 7744, 7872, 8000, 8064};
// The standard's first two rows of the 8-bit 4:4:4 minimum table.
constexpr uint32_t kFirstRows[2][dsc::kRanges] = {{0, 1, 3, 3, 5, 5, 5, 5, 5, 6, 6, 6, 6, 9, 14},
                                                  {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 9, 14}};

}  // namespace

// The standard's recommended QP tables are not part of this build:
// placeholder tables of their shape stand in. Each row keeps the quoted
// first rows' profile, lowered by one every four rows (more bits per
// pixel, finer quantisation), raised by 4 per depth step of 2 bits; the
// maximum is the minimum plus 4, within 2 x depth - 1.
PPSHandler::RcTable* make_rc_table() {
    auto* t = static_cast<PPSHandler::RcTable*>(calloc(1, sizeof(PPSHandler::RcTable)));
    if (!t) return nullptr;
    for (uint32_t c = 0; c < dsc::kClasses; ++c)
        for (uint32_t d = 0; d < dsc::kDepths; ++d) {
            t->pairs[c][d][0] = kPairs[c][d][0], t->pairs[c][d][1] = kPairs[c][d][1];
            const int32_t limit = int32_t(2 * (8 + 2 * d) - 1);
            for (uint32_t r = 0; r < dsc::kRows; ++r)
                for (uint32_t i = 0; i < dsc::kRanges; ++i) {
                    const int32_t base = int32_t(kFirstRows[r == 0 ? 0 : 1][i]) - int32_t(r < 2 ? 0 : (r - 1) / 4);
                    const int32_t lo = (base < 0 ? 0 : base) + int32_t(4 * d);
                    const int32_t hi = lo + 4 > limit ? limit : lo + 4;
                    t->minQp[c][d][r][i] = uint32_t(lo > limit ? limit : lo);
                    t->maxQp[c][d][r][i] = uint32_t(hi);
                }
        }
    for (uint32_t i = 0; i < dsc::kThresholds; ++i) t->bufThresh[i] = kBufThresh[i];
    return t;
}

}  // namespace GLB
