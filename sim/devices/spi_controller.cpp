/*
 * Runs SPI transfers behind a register window, one word out and one word in per step. Starting a
 * transfer, queuing a word and reading a received word each end in schedule(), which moves words
 * at once or through a single pending clock event. step() makes the exchange and latches the moved
 * bit, and update_line() turns that bit into line changes.
 */
#include "sim/devices/spi_controller.h"

namespace sim {

void SpiController::poke(uint64_t offset, uint32_t value) {
    if (offset < kWindowBytes) regs_[offset / 4] = value;
}

uint64_t SpiController::read(uint64_t offset, unsigned) {
    offset &= ~3ull;
    uint32_t value;
    switch (offset) {
        case kControl: value = active_ ? kStart : 0; break;
        // Three words queued and two waiting read as 0x02000300; the kFifoWords limit keeps each
        // count inside its byte.
        case kLevels: value = static_cast<uint32_t>(tx_.size() << 8 | rx_.size() << 24); break;
        case kRxFifo:
            value = rx_.empty() ? 0 : rx_.front();
            if (!rx_.empty()) rx_.pop_front();
            schedule();  // room again: a held bus moves on
            break;
        default: value = reg(offset);
    }
    log_.push_back({offset, false, value});
    return value;
}

void SpiController::write(uint64_t offset, unsigned, uint64_t value) {
    offset &= ~3ull;
    uint32_t word = static_cast<uint32_t>(value);
    log_.push_back({offset, true, word});
    switch (offset) {
        case kControl:
            if ((word & kControlReset) == kControlReset) ++resets_;
            poke(offset, word);
            control(word);
            return;
        case kStatus:
            poke(offset, reg(offset) & ~word);
            update_line();
            return;
        case kTxFifo:
            if (tx_.size() < kFifoWords) tx_.push_back(word);
            schedule();
            return;
        default: poke(offset, word);
    }
}

void SpiController::raise_error(uint32_t bits) {
    poke(kStatus, reg(kStatus) | (bits & 0x3C));
    update_line();
}

void SpiController::control(uint32_t word) {
    if ((word & kControlReset) == kControlReset) {
        active_ = false;
        return;
    }
    if (word == kStart) {
        active_ = true;
        // A count of 0 leaves the transfer open: step() then never ends it by count, and it runs
        // until a stop.
        remaining_ = reg(kTxCount);
        schedule();
    }
}

void SpiController::schedule() {
    if (!active_ || scheduled_ || tx_.empty() || rx_.size() >= kFifoWords) return;
    if (clock_ == nullptr || word_ticks_ == 0) {
        while (active_ && !tx_.empty() && rx_.size() < kFifoWords) step();
        return;
    }
    scheduled_ = true;
    clock_->schedule_after(word_ticks_, [this] {
        // Cleared first, or the schedule() below would return at its own guard and no further word
        // would be timed.
        scheduled_ = false;
        step();
        schedule();
    });
}

// One word each way.
void SpiController::step() {
    // Checked again because a stop may have come while the clock event was pending; the event is
    // not cancelled.
    if (!active_ || tx_.empty() || rx_.size() >= kFifoWords) return;
    uint32_t out = tx_.front();
    tx_.pop_front();
    sent_.push_back(out);
    rx_.push_back(peer_ ? peer_(out) : out);
    poke(kStatus, reg(kStatus) | kMoved);
    if (remaining_ > 0 && --remaining_ == 0) active_ = false;
    update_line();
}

void SpiController::update_line() {
    bool level = (reg(kStatus) & kMoved) != 0;
    if (level == line_level_) return;
    line_level_ = level;
    if (line_) line_(level);
}

}  // namespace sim
