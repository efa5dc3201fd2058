/*
 * Runs queued command words one byte at a time as clock events. A register write queues a word and
 * kick() takes it up if the engine is free; schedule_byte() times each byte and step() carries it
 * out at the end of that time, then either times the next byte or moves on to the next word.
 * Errors meet in fail(), which halts the engine until flush() clears stopped_. Changes to the
 * latched status or mask are followed by update_line(), which keeps the interrupt line in step.
 */
#include "sim/devices/smbus_controller.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr uint32_t kByteMask = 0xFF;
constexpr unsigned kTimingWords = 5;
}  // namespace

SmbusController::SmbusController(Clock& clock, WrapperIntc& intc, unsigned line)
    : clock_(clock), intc_(intc), line_(line) {}

// Pending events die with the clock; a model outlives the SoC it sits on.
SmbusController::~SmbusController() = default;

uint32_t SmbusController::reg(uint64_t offset) const {
    switch (offset) {
        case kFifoStatus: return static_cast<uint32_t>((command_count() & kByteMask) | ((rx_.size() & kByteMask) << 8));
        case kSaved: return saved_;
        case kEnable: return enable_;
        // The two live bits are added only for the reader. They are not in status_, so they cannot
        // raise the interrupt line.
        case kStatus: return status_ | (active_ ? kBusHeld : 0) | (data_low_ ? kDataLow : 0);
        case kMask: return mask_;
        case kControl: return control_;
        default:
            if (offset >= kTiming && offset < kTiming + 4 * kTimingWords) return timing_[(offset - kTiming) / 4];
            return 0;
    }
}

void SmbusController::poke(uint64_t offset, uint32_t value) {
    if (offset == kSaved) saved_ = value;
    if (offset == kStatus) {
        // Unlike a bus write, which clears the bits given as 1, this sets the whole latched
        // status.
        status_ = value;
        update_line();
    }
}

uint64_t SmbusController::read(uint64_t offset, unsigned) {
    // The reset is applied before the access, so a read right after the pulse sees cleared
    // registers and a write is not wiped by it later.
    if (reset_watch_ && reset_watch_()) reset();
    if (offset != kReceive) return reg(offset);
    if (rx_.empty()) return 0;
    uint8_t byte = rx_.front();
    rx_.pop_front();
    return byte;
}

void SmbusController::write(uint64_t offset, unsigned, uint64_t value) {
    if (reset_watch_ && reset_watch_()) reset();
    uint32_t word = static_cast<uint32_t>(value);
    switch (offset) {
        case kCommand: queue(word); return;
        case kSaved: saved_ = word; return;
        case kEnable:
            enable_ = word;
            // Words queued while the engine was disabled start here. Clearing the enable bit lets
            // the word on the bus finish, since only kick() tests it.
            kick();
            return;
        case kStatus:
            status_ &= ~word;
            update_line();
            return;
        case kMask:
            mask_ = word;
            update_line();
            return;
        case kControl:
            control_ = word;
            if (word & (kFlushCommands | kFlushReceive)) flush(word);
            return;
        default:
            if (offset >= kTiming && offset < kTiming + 4 * kTimingWords) timing_[(offset - kTiming) / 4] = word;
    }
}

void SmbusController::raise_status(uint32_t bits) {
    status_ |= bits;
    update_line();
}

void SmbusController::hold_data_low(bool held) { data_low_ = held; }

void SmbusController::reset() {
    flush(kFlushCommands | kFlushReceive);
    // flush() counts itself, but flushes() reports register writes only, so the reset takes its
    // own back.
    --flushes_;
    status_ = mask_ = enable_ = control_ = saved_ = 0;
    for (uint32_t& t : timing_) t = 0;
    ++resets_;
    update_line();
}

// ---- FIFOs ----

void SmbusController::queue(uint32_t word) {
    // The log takes the word even when the full FIFO refuses it below.
    commands_.push_back(word);
    if (command_count() >= kFifoDepth) {
        raise_status(kOverrun);
        return;
    }
    tx_.push_back(word);
    if (!stopped_) status_ &= ~kDone;  // the engine has work again
    update_line();
    kick();
}

void SmbusController::flush(uint32_t which) {
    ++flushes_;
    if (which & kFlushReceive) rx_.clear();
    if (!(which & kFlushCommands)) return;
    tx_.clear();
    // Without the cancel, the pending step() would later run for a word that has been abandoned.
    if (event_) clock_.cancel(event_);
    event_ = 0;
    in_progress_ = false;
    reads_left_ = 0;
    pending_fault_ = 0;
    stopped_ = false;
    end_transfer();
}

// ---- engine ----

void SmbusController::kick() {
    if (!enabled() || stopped_ || in_progress_ || tx_.empty()) return;
    current_ = tx_.front();
    tx_.pop_front();
    // The word has left tx_, so this flag is what keeps it in command_count() and the FIFO status
    // until it ends.
    in_progress_ = true;
    reads_left_ = (current_ & kRead) ? (current_ & kByteMask) : 0;
    if ((current_ & kRead) && reads_left_ == 0) {  // a read of nothing ends at once
        event_ = clock_.schedule_after(0, [this] { step(); });
        return;
    }
    schedule_byte((current_ & kStart) != 0);
}

// One byte on the bus: nine clocks, plus what the addressed device stretches.
void SmbusController::schedule_byte(bool address_byte) {
    uint64_t delay = byte_ticks_;
    pending_fault_ = 0;
    if (!address_byte && active_) {
        uint64_t stretch = active_->stretch_ticks();
        // A stretch over the limit is cut to it and the fault waits for that moment: with a limit
        // of 1000 ticks and a byte time of 540, a stretch of 5000 fails after 1540.
        if (stretch > stretch_limit_) {
            stretch = stretch_limit_;
            pending_fault_ = kStretchTimeout;
        }
        delay += stretch;
    }
    event_ = clock_.schedule_after(delay, [this] { step(); });
}

void SmbusController::step() {
    event_ = 0;
    if (pending_fault_) return fail(pending_fault_);
    bool ok = (current_ & kStart)  ? run_address()
              : (current_ & kRead) ? reads_left_ == 0 || run_read_byte()
                                   : run_write();
    if (!ok) return;
    // A read word stays current for all its bytes: a count of 3 passes through here with 2 and
    // then 1 left, and the third byte ends the word.
    if (reads_left_ > 0) return schedule_byte(false);
    after_read_ = (current_ & kRead) && !(current_ & kStop);
    if (current_ & kStop) {
        end_transfer();
    } else if (after_read_ && tx_.empty()) {
        // No line update is needed here, as the empty queue makes finish_word() go idle, which
        // does it.
        status_ |= kPaused;
    }
    finish_word();
}

bool SmbusController::run_address() {
    uint8_t byte = current_ & kByteMask;
    auto found = targets_.find(byte >> 1);
    SmbusTarget* target = found == targets_.end() ? nullptr : found->second;
    // A START after a read that ended without STOP begins a new transfer.
    if (active_ && (active_ != target || after_read_)) end_transfer();
    if (data_low_) {
        fail(kDataStuck);
        return false;
    }
    // Set before start() is tried, so a device that refuses its address still gets stop() through
    // fail().
    active_ = target;
    if (!target || !target->start(byte)) {
        fail(kAddressNak);
        return false;
    }
    return true;
}

bool SmbusController::run_write() {
    if (!active_) {
        fail(kBusError);
        return false;
    }
    if (uint32_t bits = active_->fault_bits()) {
        fail(bits);
        return false;
    }
    if (!active_->write(current_ & kByteMask)) {
        fail(kDataNak);
        return false;
    }
    return true;
}

bool SmbusController::run_read_byte() {
    if (!active_) {
        fail(kBusError);
        return false;
    }
    if (uint32_t bits = active_->fault_bits()) {
        fail(bits);
        return false;
    }
    uint8_t byte = active_->read();
    if (rx_.size() >= kFifoDepth) {
        fail(kOverrun);
        return false;
    }
    rx_.push_back(byte);
    --reads_left_;
    return true;
}

void SmbusController::end_transfer() {
    // With no active device this does nothing, so paths that end a transfer twice send a single
    // stop().
    if (active_) active_->stop();
    active_ = nullptr;
    after_read_ = false;
}

void SmbusController::finish_word() {
    in_progress_ = false;
    if (tx_.empty()) return go_idle();
    kick();
}

void SmbusController::fail(uint32_t bits) {
    if (event_) clock_.cancel(event_);
    event_ = 0;
    in_progress_ = false;
    reads_left_ = 0;
    pending_fault_ = 0;
    // Set before anything can call kick() again; the words left in tx_ stay there and still count
    // as pending.
    stopped_ = true;
    end_transfer();
    status_ |= bits | kDone;
    update_line();
}

void SmbusController::go_idle() {
    status_ |= kDone;
    update_line();
}

void SmbusController::update_line() { intc_.set_line(line_, (status_ & mask_) != 0); }

}  // namespace sim
