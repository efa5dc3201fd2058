/*
 * Keeps the block's register words and turns some 4-byte writes into delayed work on the clock.
 * write() clears status bits, or stores the word and may then schedule a disparity or refinement
 * frame. The scheduled callback runs the frame, counts it and recomputes the line from the status
 * words. Until connect() supplies a clock, the window is plain storage.
 */
#include "sim/devices/depth_window.h"

#include "sim/core/clock.h"

namespace sim {

uint64_t DepthWindow::read(uint64_t offset, unsigned width) {
    const uint64_t word = words_[offset / 4];
    if (width == 4) return word;
    // At the last word there is no upper half, so an 8-byte read falls through and returns that
    // word alone.
    if (width == 8 && offset / 4 + 1 < kWords) return word | uint64_t{words_[offset / 4 + 1]} << 32;
    const unsigned shift = (offset & 3) * 8;
    return (word >> shift) & ((width >= 4 ? ~0ull : (1ull << (8 * width)) - 1));
}

void DepthWindow::store(uint64_t offset, unsigned width, uint64_t value) {
    uint32_t& w = words_[offset / 4];
    if (width == 4) {
        w = static_cast<uint32_t>(value);
        return;
    }
    if (width == 8) {
        w = static_cast<uint32_t>(value);
        if (offset / 4 + 1 < kWords) words_[offset / 4 + 1] = static_cast<uint32_t>(value >> 32);
        return;
    }
    // A 2-byte store at offset 6 lands in word 1 with shift 16 and mask 0xFFFF0000, so the lower
    // half survives.
    const unsigned shift = (offset & 3) * 8;
    const uint32_t mask = ((1u << (8 * width)) - 1) << shift;
    w = (w & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
}

void DepthWindow::write(uint64_t offset, unsigned width, uint64_t value) {
    ++writes_;
    if (!clock_ || width != 4) {
        store(offset, width, value);
        return;
    }
    const uint32_t v = static_cast<uint32_t>(value);
    if (clears_on_write(offset)) {
        words_[offset / 4] &= ~v;
        update_line();
        return;
    }
    store(offset, width, value);
    if (offset >= kGdrRdCtl0 && offset < kGdrRdCtl0 + kGdrRdCtlStride * kGdrRdCtlCount &&
        (offset - kGdrRdCtl0) % kGdrRdCtlStride == 0 && (v & 1) && !stall_) {
        const bool pending = refinement_started_ != 0;
        // 0x22CA8 is channel (0x22CA8 - 0x22C68) / 32 = 2, so bit 2. Only the first start
        // schedules a frame; later ones join its mask.
        refinement_started_ |= 1u << ((offset - kGdrRdCtl0) / kGdrRdCtlStride);
        if (!pending)
            clock_->schedule_after(clock_->us_to_ticks(kFrameUs), [this] {
                const uint32_t started = refinement_started_;
                // Cleared before the run, so that the next start schedules a new frame.
                refinement_started_ = 0;
                run_refinement(started);
                ++refinement_frames_;
                update_line();
            });
    }
    // A start while a frame is outstanding is stored but schedules nothing.
    if (offset == kStart && (v & 1) && !busy_ && !stall_) {
        busy_ = true;
        clock_->schedule_after(clock_->us_to_ticks(kFrameUs), [this] {
            run_frame();
            busy_ = false;
            ++frames_;
            update_line();
        });
    }
}

bool DepthWindow::clears_on_write(uint64_t offset) {
    switch (offset) {
        case kReadStatus:
        case kWriteStatus:
        case kWriteError:
        case kGdrRmaCtl + 0x34:
        case kGdrReadDone:
        case kGdrReadError:
        case kGdrRmaCtl + 0x4C:
        case kGdrRmaCtl + 0x54:
        case kGdrWriteDone:
        case kGdrWriteError:
        case kGdrWmaCtl + 0x48:
        case kGdrWmaCtl + 0x50:
        case kGdrWmaCtl + 0x58: return true;
        default: return false;
    }
}

// Must follow each change of a status word. Only the words listed here drive the line, fewer than
// clears_on_write() accepts.
void DepthWindow::update_line() {
    if (!line_) return;
    bool any = false;
    for (uint32_t o :
         {kReadStatus, kWriteStatus, kWriteError, kGdrReadDone, kGdrReadError, kGdrWriteDone, kGdrWriteError})
        any = any || words_[o / 4] != 0;
    line_(any);
}

}  // namespace sim
