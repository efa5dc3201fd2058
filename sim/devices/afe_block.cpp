/*
 * Turns go requests and sensor frame events into completed runs, each of which may write a buffer
 * in simulated DRAM and then raises a status bit. A run is armed by go, moves into its frame at
 * frame_start and completes at frame_end; a timeout completes it if no frame starts. The optics
 * are sampled at the frame's start and carried to the end, where write_elements turns them into a
 * disparity and phase_data into bytes. The gain tables that feed that disparity arrive separately
 * through on_write.
 */
#include "sim/devices/afe_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace sim {

AfeBlock::AfeBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks)
    : clock_(clock), dram_(dram), isp_(isp), config_(config), frame_ticks_(frame_ticks) {}

bool AfeBlock::set_up(unsigned block) const {
    const uint64_t w = kWindow0 + kStride * block + kInputSize;
    return isp_.reg(w) != 0 || isp_.reg(w + kBank1) != 0;
}

void AfeBlock::go(unsigned sif) {
    for (unsigned k = 0; k < kBlocks; ++k) {
        if (!set_up(k)) continue;
        // Without an interface there is nothing to pair a frame with, so each such go schedules
        // its own completion and several may be pending at once.
        if (sif >= kSifs) {
            ++runs_[k];
            clock_.schedule_after(frame_ticks_, [this, k] { complete(k, optics()); });
            continue;
        }
        Waiting& w = waiting_[k][sif];
        if (w.armed) continue;  // the frame it waits for is this go's too
        ++runs_[k];
        w.armed = true;
        w.timeout = clock_.schedule_after(frame_ticks_, [this, k, sif] {
            // Disarmed before completing, so a later go can arm this interface again.
            waiting_[k][sif].armed = false;
            complete(k, optics());
        });
    }
}

void AfeBlock::frame_start(unsigned sif) {
    if (sif >= kSifs) return;
    for (unsigned k = 0; k < kBlocks; ++k) {
        // A slot can be armed and in a frame at once, because a go during a frame arms the next
        // one.
        Waiting& w = waiting_[k][sif];
        if (!w.armed) continue;
        clock_.cancel(w.timeout);
        // Must come before w.at is overwritten: the unfinished run completes with the optics of
        // its own frame.
        if (w.in_frame) complete(k, w.at);  // its end never came
        w.armed = false;
        w.in_frame = true;
        w.at = optics();
    }
}

void AfeBlock::frame_end(unsigned sif) {
    if (sif >= kSifs) return;
    for (unsigned k = 0; k < kBlocks; ++k) {
        Waiting& w = waiting_[k][sif];
        if (!w.in_frame) continue;
        w.in_frame = false;
        complete(k, w.at);
    }
}

AfeBlock::Optics AfeBlock::optics() const {
    const double lens = lens_ ? lens_() : 0;
    // Without a focus source P equals L, so the lens term of the disparity vanishes.
    return {lens, focus_ ? focus_() : lens};
}

void AfeBlock::complete(unsigned k, Optics at) {
    // The drop is used up by whichever block completes first. That run stays in runs_ but gets no
    // completion count, data or status bit.
    if (drop_) {
        drop_ = false;
        return;
    }
    ++completions_[k];
    // Elements are written before the status bit is raised, so whoever reacts to the bit finds the
    // data in place. The count is raised earlier still because it serves as the frame number,
    // which therefore starts at 1.
    write_elements(k, at);
    config_.raise(kPipeStatus, 1u << (kDoneBit0 + k));
}

void AfeBlock::on_write(uint64_t offset, uint32_t value) {
    if (offset < kWindow0 || offset >= kWindow0 + kStride * kBlocks) return;
    // Offset 0x17806C, for example, is block 1, bank 1 and, at 0x6C within the bank, the PDP data
    // register.
    const unsigned block = static_cast<unsigned>((offset - kWindow0) / kStride);
    const uint64_t in_block = (offset - kWindow0) % kStride;
    const unsigned bank = in_block >= kBank1 ? 1 : 0;
    const uint64_t at = in_block - (bank ? kBank1 : 0);
    uint32_t& index = pdp_index_[block][bank];
    if (at == kPdp + kPdpTableIndex) {
        index = value;
    } else if (at == kPdp + kPdpTableData) {
        // Index 1025 is table 1, word 1, stored at slot 290. Words 289 to 1023 of a table and
        // indices from 4096 on are discarded, yet the index still advances past them.
        const uint32_t t = index / kPdpTableStride, i = index % kPdpTableStride;
        if (t < kPdpTables && i < kPdpTableWords) pdp_tables_[block][bank][t * kPdpTableWords + i] = value;
        ++index;
    }
}

void AfeBlock::write_elements(unsigned block, Optics at) {
    // Bank 0 is tried first and the first enabled bank ends the search, so bank 1 writes only
    // while bank 0's DMA is disabled.
    for (uint64_t bank : {uint64_t{0}, kBank1}) {
        const uint64_t d = kDma[block] + bank;
        if (!(isp_.reg(d + kDmaEnable) & 1)) continue;
        const uint64_t address = isp_.reg(d + kDmaAddress) & 0xFFFFFFC0u;
        const uint64_t bytes = uint64_t{isp_.reg(d + kDmaSize) & 0x3FFFFFF} * 4;
        uint8_t* out = bytes ? dram_.master_view(address, bytes) : nullptr;
        if (!out) {
            // A zero size ends the run's output without counting a fault; only a non-empty range
            // that yields no view counts.
            if (bytes) ++dma_faults_;
            return;
        }
        const uint64_t w = kWindow0 + kStride * block + bank;
        const uint32_t control = isp_.reg(w + kAfeControl);
        // Joins bits 24-25 with bit 28 as the top bit: 0x13000000 gives 7 and 0x10000000 gives 4.
        const uint32_t code = (control >> 24 & 3) | (control >> 28 & 1) << 2;
        if ((code != 4 && code != 7) || !(control >> 22 & 3)) {
            for (uint64_t i = 0; i + kElementBytes <= bytes; i += kElementBytes) {
                const uint32_t words[2] = {runs_[block], static_cast<uint32_t>(i / kElementBytes)};
                std::memcpy(out + i, words, sizeof words);
            }
            return;
        }
        const uint32_t from = isp_.reg(w + kWindowRegister), to = isp_.reg(w + kWindowRegister + 4);
        const uint32_t x0 = from & 0x1FFF, x1 = to & 0x1FFF;
        const uint32_t width = kPositionPixels;
        // A window from 0 to 64 gives 8 columns. An empty or reversed one gives 0, and the whole
        // buffer is then filled with excluded elements.
        const uint32_t cols = x1 > x0 ? (x1 - x0) / width : 0;
        const double lens = at.lens, focus = at.focus;
        // With the lens at 10 and the focus at 20 this is 0.428 + 0.8 = 1.228 pixels.
        double disparity = kSharpDisparity + kPixelsPerStep * (focus - lens);
        if (!(isp_.reg(w + kPdp + kPdpControl) & 1)) {
            const auto& t = pdp_tables_[block][bank ? 1 : 0];
            const double left = t[kCentreNode] & 0x3FF, right = t[kPdpTableWords + kCentreNode] & 0x3FF;
            // Gains of 288 and 256 add 4 * 32 / 256 = 0.5 pixel. The clamp follows, so it limits
            // the sum of both effects.
            disparity += kGainDisparity * (left - right) / 256.0;
        }
        disparity = std::max(-kMaxDisparity, std::min(kMaxDisparity, disparity));
        last_disparity_ = disparity;
        phase_data(out, bytes, code == 7 ? 2 : 1, cols, width, disparity, completions_[block]);
        if (on_written_) on_written_({block, completions_[block], out, bytes, code == 7 ? 2u : 1u, cols, disparity});
        return;
    }
}

namespace {

// Shifting as unsigned keeps negative values well defined. The value gets 13 bits, -4096 to 4095,
// above three flag bits: -1 with flags 2 packs to 0xFFFA.
uint16_t word(int32_t value, uint32_t low_bits) {
    return static_cast<uint16_t>((static_cast<uint32_t>(value) << 3) | (low_bits & 7));
}

// A fixed hash of the frame and the position: -2..+2.
int32_t noise(uint32_t frame, uint64_t position) {
    // No state is kept, so the same frame and position give the same noise each time and a buffer
    // can be reproduced from its arguments.
    uint64_t h = (uint64_t{frame} << 32 ^ position) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<int32_t>(h % 5) - 2;
}

// Bytes are placed one by one, low byte first, so the result does not depend on the host's byte
// order.
void put_element(uint8_t* p, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    const uint16_t w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
        p[2 * i] = static_cast<uint8_t>(w[i]);
        p[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
}

}  // namespace

void AfeBlock::phase_data(uint8_t* out, uint64_t bytes, uint32_t layout, uint32_t cols, uint32_t width,
                          double disparity, uint32_t frame) {
    const bool paired = layout == 2 || layout == 5 || layout == 6;
    const uint64_t z = paired ? 16 : 8;
    const uint64_t row_bytes = uint64_t{cols} * z;
    // No columns means no rows, which also avoids dividing by zero.
    const uint64_t rows = row_bytes ? bytes / row_bytes : 0;
    // Half the shift for each image, converted from pixels to columns: a disparity of 8 at width 8
    // moves each by 0.5 column.
    const double pi = 3.14159265358979323846, half = disparity / (2.0 * width);
    auto t = [&](double x) { return 2000.0 + 1500.0 * std::sin(2 * pi * x / 8); };
    auto slope = [&](double x) { return 1500.0 * 2 * pi / 8 * std::cos(2 * pi * x / 8); };
    // The signal, its slope and the shift depend on the column alone: worked
    // out once a column, not once an element (a frame's rows repeat them).
    struct Column {
        int32_t l, r, A, D;
    };
    std::vector<Column> column(cols);
    for (uint32_t x = 0; x < cols; ++x) {
        Column& c = column[x];
        c.l = static_cast<int32_t>(std::lround(t(x - half)));
        c.r = static_cast<int32_t>(std::lround(t(x + half)));
        // At x = 0 the slope is about 1178, so A = 295, and a disparity of 0.428 gives D = 32. At
        // x = 2 the sine peaks, A rounds to 0 and the element is marked flat.
        c.A = static_cast<int32_t>(std::lround(2 * slope(x) / width));
        c.D = static_cast<int32_t>(std::lround(c.A * disparity / 4));
    }
    for (uint64_t r = 0; r < rows; ++r)
        for (uint32_t x = 0; x < cols; ++x) {
            const uint64_t at = r * row_bytes + x * z;
            const uint64_t position = r * cols + x;
            // Left takes the even and right the odd noise positions, so the two differ in noise
            // within a pair.
            const int32_t l = column[x].l + noise(frame, 2 * position);
            const int32_t rr = column[x].r + noise(frame, 2 * position + 1);
            const int32_t A = column[x].A, D = column[x].D;
            // Without a gradient the element is a flat gain sample.
            const uint32_t flags = A == 0 ? 2 : 0;
            const uint16_t w2 = static_cast<uint16_t>(2048 << 4 | 15);
            if (paired) {
                // Layout 5 flags the left element and takes the reference from the
                // right (P - D); layouts 2 and 6 the other way round.
                const int32_t ref = (l + rr) / 2;
                // The integer mean rounds down here: l = 2000 and rr = 2005 give ref 2002, so
                // layout 5 stores 3 on the right while the others store 2 on the left.
                if (layout == 5) {
                    put_element(out + at, word(D, flags), word(A, 1), w2, static_cast<uint16_t>(l));
                    put_element(out + at + 8, word(rr - ref, 0), word(0, 0), 0, static_cast<uint16_t>(rr));
                } else {
                    put_element(out + at, word(ref - l, 0), word(0, 0), 0, static_cast<uint16_t>(l));
                    put_element(out + at + 8, word(D, flags), word(A, 1), w2, static_cast<uint16_t>(rr));
                }
                continue;
            }
            // Alternating left (even) and right (odd) elements, each with the
            // pair's reference and the same D.
            put_element(out + at, word(D, flags), word(A, 1), w2, static_cast<uint16_t>(x % 2 == 0 ? l : rr));
        }
    // Past the last whole row: excluded elements.
    for (uint64_t i = rows * row_bytes; i + kElementBytes <= bytes; i += kElementBytes)
        put_element(out + i, 4, 0, 0, 0);
}

}  // namespace sim
