// What the display pipe's statistics stage measures of each frame shown,
// from the composed picture: while its control word (0xFC004) has bit 0,
// every frame's end writes a 256-bin histogram per channel (red, green,
// blue at 0xFE000, 0xFE400 and 0xFE800, one 26-bit count per bin of the
// 8-bit value), the three summary words (0xFC018-0xFC020: this model's
// choice, each channel's mean, rounded). Each such frame also raises the
// stage's interrupt status bit 0 (0xFFF88, write one to clear), which
// drives the pipe's line while its enable word (0xFFF8C) shares the bit.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sim {

class GlazonFrameReadouts {
public:
    using Read = std::function<uint32_t(uint64_t offset)>;
    using Write = std::function<void(uint64_t offset, uint32_t value)>;
    static constexpr uint64_t kControl = 0xFC004, kSummary = 0xFC018, kHistogram = 0xFE000, kChannelStep = 0x400;
    static constexpr uint32_t kCountMask = 0x3FFFFFF;
    static constexpr uint64_t kDone = 0xFFF80, kIrqStatus = 0xFFF88, kIrqEnable = 0xFFF8C;
    static constexpr uint32_t kStatisticsReady = 1;

    GlazonFrameReadouts(Read read, Write store) : read_(std::move(read)), store_(std::move(store)) {}

    // A frame's pixels (0x00RRGGBB, row by row) as it ends; `picture`
    // numbers its pixels (equal numbers, equal pixels; 0 for none), so a
    // frame that shows the last one again is not counted again by the host.
    void frame_shown(const std::vector<uint32_t>& rgb, uint64_t picture = 0);
    // The interrupt status register's reads and writes.
    bool read(uint64_t offset, uint32_t* value) const;
    void written(uint64_t offset, uint32_t value);
    bool line_level() const { return (status_ & read_(kIrqEnable)) != 0; }
    // Status bits raised as the stage's other sources would (bit 0 is each
    // counted frame's).
    void raise(uint32_t bits) { status_ |= bits; }
    uint64_t interrupts() const { return interrupts_; }

private:
    Read read_;
    Write store_;
    uint32_t status_ = 0;
    uint64_t interrupts_ = 0;
    uint64_t counted_picture_ = 0;
    std::array<std::array<uint32_t, 256>, 3> bins_ = {};
    std::array<uint32_t, 3> means_ = {};
};

}  // namespace sim
