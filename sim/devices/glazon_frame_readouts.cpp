/*
 * Turns each shown frame into histogram and mean registers through the store_ callback, then
 * latches a status bit that stays until the host writes it back.
 */
#include "sim/devices/glazon_frame_readouts.h"

#include <array>

namespace sim {

void GlazonFrameReadouts::frame_shown(const std::vector<uint32_t>& rgb, uint64_t picture) {
    if (!(read_(kControl) & 1)) return;
    // Picture 0 is always counted; a repeated number reuses the bins, but the registers and
    // interrupt below still follow.
    if (!picture || picture != counted_picture_) {
        bins_ = {};
        std::array<uint64_t, 3> sums = {};
        for (uint32_t p : rgb)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = p >> (16 - 8 * c) & 0xFF;
                ++bins_[c][v];
                sums[c] += v;
            }
        const uint64_t n = rgb.empty() ? 1 : rgb.size();
        // Adding half of n rounds to nearest: sum 5 over 2 pixels gives 3. An empty frame divides
        // by 1 and yields 0.
        for (int c = 0; c < 3; ++c) means_[c] = uint32_t((sums[c] + n / 2) / n) & 0xFF;
        counted_picture_ = picture;
    }
    for (int c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < 256; ++i) store_(kHistogram + kChannelStep * c + 4 * i, bins_[c][i] & kCountMask);
        store_(kSummary + 4 * c, means_[c]);
    }
    status_ |= kStatisticsReady;
    ++interrupts_;
}

bool GlazonFrameReadouts::read(uint64_t offset, uint32_t* value) const {
    if (offset != kIrqStatus) return false;
    *value = status_;
    return true;
}

void GlazonFrameReadouts::written(uint64_t offset, uint32_t value) {
    if (offset == kIrqStatus) status_ &= ~value;
}

}  // namespace sim
