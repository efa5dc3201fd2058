/*
 * Fills the register words of the processing block from frame parameters, packing fields by mask
 * and shift. The default generator writes sizes, gains, offsets and clips and ends by putting
 * three stages in bypass. The full generator runs it first, then switches the engine stage back on
 * if the frame qualifies, so that order matters. Several words are changed bit by bit, so their
 * other bits keep what the record held before.
 */
#include "camera/afe/pdaf_standins.h"

#include <string.h>

#include <initializer_list>

namespace PDAF {
namespace {
constexpr uint32_t k13 = 0x1FFF, k14 = 0x3FFF, k17 = 0x1FFFF;
constexpr uint32_t kGranule = 16;

uint32_t pair(uint32_t x, uint32_t y) { return (x & k13) | (y & k13) << 16; }
}  // namespace

namespace ISP {

void FPX::GenTables(const SensorUnit* unit) {
    for (uint32_t t = 0; t < 16; ++t)
        for (uint32_t i = 0; i < 81; ++i) {
            // The same byte goes into three lanes, so 0x12 becomes 0x121212; word 0 is skipped
            // because it holds the enable bits.
            const uint32_t v = unit ? unit->crosstalk[t][i] : 0;
            w[1 + 81 * t + i] = v | v << 8 | v << 16;
        }
}

void AFE::GenBypass() {
    w[0] &= ~3u;
    for (uint32_t i : {1u, 2u}) w[i] &= ~(k13 | k13 << 16);
    w[kDmaSize] = 0;
}

void AFEProc::GenDefault(uint8_t mode, int width, int height, int cropX, int cropY, int cropWidth, int cropHeight,
                         int16_t black, uint16_t step) {
    const uint32_t size = (static_cast<uint32_t>(width) & k14) | (static_cast<uint32_t>(height) & k13) << 16;
    head[0] = (head[0] & ~3u) | (mode & 3u);
    head[1] = size;
    head[2] = size;
    head[3] = static_cast<uint32_t>(cropX) & k13;
    head[4] = static_cast<uint32_t>(cropWidth) & k13;
    head[5] = static_cast<uint32_t>(cropY) & k13;
    head[6] = static_cast<uint32_t>(cropHeight) & k13;
    head[7] |= 1;
    pdp.w[0] |= 1;
    goc[0] &= ~1u;
    goc[2] = 0;
    goc[3] = pair(static_cast<uint32_t>(cropWidth), static_cast<uint32_t>(cropHeight));
    const int64_t v = (65535 - static_cast<int64_t>(black)) * step;
    // Rounded division by 4096, saturating where the result would reach 65535. Black 1024 with
    // step 4096 gives 64511; step 8192 gives 65535. The product can exceed 32 bits, hence int64_t.
    const uint32_t clip = v > 268429311 ? 65535 : v < -2048 ? 0 : static_cast<uint32_t>((v + 2048) >> 12);
    for (uint32_t c = 0; c < 4; ++c) {
        goc[4 + c] = step;
        // Negated black level in 17-bit two's complement: 64 becomes 0x1FFC0.
        goc[8 + c] = static_cast<uint32_t>(-static_cast<int32_t>(black)) & k17;
        goc[12 + c] = goc[16 + c] = 0;
        goc[20 + c] = clip;
    }
    fpx.GenBypass();
    fpc.GenBypass();
    afe.GenBypass();
}

void AFEProc::Gen(const Sensor& sensor, const Input& in) {
    const int32_t bx = in.binX > 0 ? in.binX : 1, by = in.binY > 0 ? in.binY : 1;
    const int32_t w = in.rect.w / bx, h = in.rect.h / by;
    GenDefault(in.inputMode, in.width, in.height, 0, 0, w, h, in.black, in.step);
    const bool engine = sensor.descr && bx == 1 && by == 1 && in.afeEnable && w > 0 && h > 0;
    // Binned frames, empty crops and sensors without a descriptor keep the pass-through setup.
    if (!engine) return;
    afe.w[0] = (afe.w[0] & ~3u) | 1;
    afe.w[1] = pair(0, 0);
    afe.w[2] = pair(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // The element layout and the position's size in pixels.
    const Grid& g = sensor.descr->focusGrid;
    afe.w[3] = (static_cast<uint32_t>(sensor.descr->pixelPattern) & 7) | (static_cast<uint32_t>(g.dx) & 0xFF) << 8 |
               (static_cast<uint32_t>(g.dy) & 0xFF) << 16;
    const bool dma = in.afeDmaEnable != 0;
    // Rounded up to whole 16-byte granules: 100 bytes become 112.
    afe.w[AFE::kDmaSize] = dma ? (sensor.descr->afeBufferBytes(w, h) + kGranule - 1) / kGranule * kGranule : 0;
}

}  // namespace ISP
}  // namespace PDAF
