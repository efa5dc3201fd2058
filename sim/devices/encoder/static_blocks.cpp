// The pipe's coded-block-pattern-0 flags: in a P or B slice a 16x16
// block whose luma equals the same block of the picture in reference slot
// 0 codes without residual. The run leaves them as a map (a bit per
// block, ceil(blocks/32) words a row) in a unit's data memory, and counts
// the blocks the firmware's lower-QP map (same layout) flags that still
// had residual.
#include <cstring>

#include "sim/devices/encoder/encoder_blocks.h"

namespace sim {

bool EncoderBlocks::still_block(const uint8_t* block, uint32_t stride, uint64_t ref, uint32_t refStride) {
    uint8_t row[16];
    for (uint32_t y = 0; y < 16; ++y)
        if (!dram_.read(ref + uint64_t{y} * refStride, row, 16) || std::memcmp(row, block + y * stride, 16) != 0)
            return false;
    return true;
}

void EncoderBlocks::report_static_blocks(const StaticBlocks& b) {
    const uint32_t wpr = (b.blocksW + 31) / 32;
    uint32_t coded = 0;
    for (uint32_t r = 0; r < b.rows; ++r)
        for (uint32_t j = 0; j < wpr; ++j) {
            const uint32_t at = (b.firstRow + r) * wpr + j;
            if (uint64_t{at} * 4 >= b.mapBytes) return;
            uint32_t word = 0;
            for (uint32_t k = 0; k < 32 && 32 * j + k < b.blocksW; ++k)
                if (b.still[uint64_t{r} * b.blocksW + 32 * j + k]) word |= 1u << k;
            regs_.poke(b.mapAt + 4 * uint64_t{at}, word);
            uint32_t lower = regs_.reg(b.lowerQpAt + 4 * uint64_t{at}) & ~word;
            if (32 * j + 32 > b.blocksW) lower &= (1u << (b.blocksW - 32 * j)) - 1;
            for (; lower; lower &= lower - 1) ++coded;
        }
    regs_.poke(b.countAt, coded);
}

}  // namespace sim
