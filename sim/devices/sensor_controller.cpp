/*
 * Moves words from per-channel queues into rings in DRAM, one word per timed event, and drives one
 * interrupt line. Feeds, control writes and finished pointer updates call kick(), which schedules
 * transfer() when can_transfer() allows it; transfer() checks again, stores the word and kicks for
 * the next. Register accesses are divided between this block and the sequencer, which shares the
 * interrupt line. Code that changes an interrupt cause has to call update_line() afterwards, since
 * the level is computed only there.
 */
#include "sim/devices/sensor_controller.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {
namespace {

// Global registers.
constexpr uint64_t kControl = 0x000, kInterruptControl = 0x008, kConfig = 0x00C, kCounterLow = 0x010,
                   kCounterHigh = 0x014, kChannelStatus = 0x020, kErrorChannel = 0x030;
constexpr uint32_t kEnable = 1u << 0, kEnabledStatus = 1u << 4, kPowerRequest = 1u << 8;
constexpr uint32_t kGate = 1u << 0;
constexpr unsigned kAckShift = 16;
constexpr uint32_t kErrorValid = 1u << 31;

// Channel registers, as word indices of the channel's 128 bytes.
constexpr uint64_t kChannelBase = 0x100, kChannelStride = 128;
constexpr unsigned kChControl = 0x00 / 4, kChThreshold = 0x20 / 4, kChRingLow = 0x2C / 4, kChRingHigh = 0x30 / 4,
                   kChRingSize = 0x34 / 4, kChPointerUpdate = 0x48 / 4, kChWriteLow = 0x4C / 4, kChWriteHigh = 0x50 / 4,
                   kChReadLow = 0x54 / 4, kChReadHigh = 0x58 / 4, kChHardwareSize = 0x5C / 4;
constexpr uint32_t kRun = 1u << 0, kStopped = 1u << 1, kBusy = 1u << 4, kDataInterrupt = 1u << 6,
                   kThresholdInterrupt = 1u << 8, kFull = 1u << 11;
constexpr uint32_t kHardwareBits = kStopped | kBusy | kFull;
constexpr uint32_t kThresholdEnable = 1u << 31, kThresholdValue = 0x3FFFFFFF;
constexpr uint32_t kSizeMask = 0xFFFFF;
constexpr uint32_t kUpdatePending = 1u << 20;
constexpr uint64_t kWordBytes = 4;

uint64_t pair(uint32_t low, uint32_t high) { return low | static_cast<uint64_t>(high) << 32; }

}  // namespace

SensorController::SensorController(Clock& clock, Dram& dram, WrapperIntc& intc, unsigned line)
    : clock_(clock), dram_(dram), intc_(intc), line_(line), sequencer_(clock, dram, [this] { update_line(); }) {}

// Events still queued are never fired: the SoC is stopped before a test's
// models go away, and the window is given back so nothing reaches them.
SensorController::~SensorController() {
    if (bus_) bus_->unmap(this);
}

void SensorController::attach(Bus& bus, uint64_t base) {
    bus_ = &bus;
    bus.map(base, kWindowBytes, this);
}

// ---- peripheral side ----

void SensorController::feed(unsigned c, const std::vector<uint32_t>& words) {
    if (c >= kChannels) return;
    // Words are accepted even while the channel is stopped or the block disabled, and wait here
    // until a kick finds it ready.
    channels_[c].queue.insert(channels_[c].queue.end(), words.begin(), words.end());
    kick(c);
}

void SensorController::inject_error(unsigned c) {
    if (c >= kChannels) return;
    // The flag stops the channel's transfers until its run bit is written as 0. The shared
    // register names only the latest channel to fail, while each channel keeps its own flag.
    channels_[c].error = true;
    error_channel_ = kErrorValid | c;
    update_line();
}

void SensorController::lose_power() {
    for (Channel& ch : channels_) {
        // Cancelled before the channel is overwritten, which would lose the ids and leave old
        // events to act on the new state.
        cancel(ch.stop_event);
        cancel(ch.busy_event);
        cancel(ch.update_event);
        cancel(ch.transfer_event);
        std::deque<uint32_t> queue = std::move(ch.queue);  // the peripheral keeps its words
        uint64_t stop_ticks = ch.stop_ticks;
        ch = Channel{};
        ch.queue = std::move(queue);
        // The stop delay is carried over like the queue; the channel's registers, flags and
        // pointers start afresh.
        ch.stop_ticks = stop_ticks;
    }
    cancel(status_event_);
    control_ = gate_ = config_ = error_channel_ = 0;
    enabled_status_ = false;
    // The reset calls update_line() itself, so the channels and the error register have to be
    // clear by now.
    sequencer_.reset();
    update_line();
}

// ---- bus ----

uint64_t SensorController::read(uint64_t offset, unsigned width) {
    if (width == 8) return pair(read32(offset), read32(offset + 4));
    return read32(offset);
}

void SensorController::write(uint64_t offset, unsigned width, uint64_t value) {
    // The low half goes first. A 64-bit write to the read pointer depends on this, because its
    // high half is what commits the pair.
    write32(offset, static_cast<uint32_t>(value));
    if (width == 8) write32(offset + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t SensorController::reg(uint64_t offset) { return read32(offset); }

uint32_t SensorController::read32(uint64_t offset) {
    if (offset >= kChannelBase && offset < kChannelBase + kChannelStride * kChannels) {
        // Offset 0x1C8 is 200 bytes past the channel base: channel 1, byte 72, word 18, the
        // pointer update register.
        uint64_t rel = offset - kChannelBase;
        return read_channel(static_cast<unsigned>(rel / kChannelStride),
                            static_cast<unsigned>(rel % kChannelStride / 4));
    }
    if (sequencer_.owns_global(offset)) return sequencer_.read_global(offset);
    switch (offset) {
        // The status bit comes from the delayed flag, so it can lag behind the enable bit beside
        // it.
        case kControl: return (control_ & ~kEnabledStatus) | (enabled_status_ ? kEnabledStatus : 0);
        case kInterruptControl: {
            // Channel c's data event shows at bit 16 + c, whether or not its interrupt is enabled;
            // writing 1 to that bit acknowledges it.
            uint32_t pending = 0;
            for (unsigned c = 0; c < kChannels; ++c)
                if (channels_[c].data_event) pending |= 1u << (kAckShift + c);
            return gate_ | pending;
        }
        case kConfig: return config_;
        case kCounterLow: return static_cast<uint32_t>(clock_.now());
        case kCounterHigh: return static_cast<uint32_t>(clock_.now() >> 32);
        case kChannelStatus: {
            uint32_t status = 0;
            for (unsigned c = 0; c < kChannels; ++c) {
                // Each channel has two bits: for channel 2, the threshold is bit 4 and the error
                // is bit 5.
                if (channels_[c].threshold_hit) status |= 1u << (2 * c);
                if (channels_[c].error) status |= 2u << (2 * c);
            }
            return status;
        }
        case kErrorChannel: return error_channel_;
        default: return 0;
    }
}

void SensorController::write32(uint64_t offset, uint32_t value) {
    if (offset >= kChannelBase && offset < kChannelBase + kChannelStride * kChannels) {
        uint64_t rel = offset - kChannelBase;
        write_channel(static_cast<unsigned>(rel / kChannelStride), static_cast<unsigned>(rel % kChannelStride / 4),
                      value);
        return;
    }
    if (sequencer_.owns_global(offset)) {
        sequencer_.write_global(offset, value);
        return;
    }
    switch (offset) {
        case kControl: write_control(value); return;
        case kInterruptControl:
            gate_ = value & kGate;
            for (unsigned c = 0; c < kChannels; ++c)
                if (value & (1u << (kAckShift + c))) channels_[c].data_event = false;
            update_line();
            return;
        case kConfig: config_ = value; return;
        default: return;  // read-only or unused
    }
}

// The enabled status follows (enable | power request) after the status delay.
void SensorController::write_control(uint32_t value) {
    bool was_enabled = control_ & kEnable;
    control_ = value & ~kEnabledStatus;
    // Each control write restarts the delay, and the event looks at control_ when it fires, so
    // only the latest value counts.
    cancel(status_event_);
    status_event_ = clock_.schedule_after(status_delay_, [this] {
        status_event_ = 0;
        enabled_status_ = (control_ & (kEnable | kPowerRequest)) != 0;
    });
    // Words may have queued up while the block was disabled, and they need a kick to start moving.
    // Disabling cancels nothing: a transfer already scheduled is turned away by its own check.
    if (!was_enabled && (control_ & kEnable))
        for (unsigned c = 0; c < kChannels; ++c) kick(c);
}

// ---- channels ----

uint32_t SensorController::read_channel(unsigned c, unsigned word) {
    // The last 32 bytes of each channel, words 24 to 31, belong to the sequencer.
    if (word >= ScmSequencer::kFirstChannelWord) return sequencer_.read_channel(c, word);
    const Channel& ch = channels_[c];
    switch (word) {
        case kChControl:
            return (ch.regs[kChControl] & ~kHardwareBits) | (ch.stopped ? kStopped : 0) | (ch.busy ? kBusy : 0) |
                   (ch.full ? kFull : 0);
        // The event id doubles as the pending flag, so the bit reads 1 until the update is done.
        case kChPointerUpdate: return ch.regs[word] | (ch.update_event ? kUpdatePending : 0);
        case kChWriteLow: return static_cast<uint32_t>(ch.write);
        case kChWriteHigh: return static_cast<uint32_t>(ch.write >> 32);
        default: return ch.regs[word];
    }
}

void SensorController::write_channel(unsigned c, unsigned word, uint32_t value) {
    if (word >= ScmSequencer::kFirstChannelWord) {
        sequencer_.write_channel(c, word, value);
        return;
    }
    Channel& ch = channels_[c];
    switch (word) {
        case kChControl: write_channel_control(c, value); return;
        case kChThreshold:
            ch.regs[word] = value;
            // Writing this register also acknowledges a hit. The fill level is compared again only
            // after the next word is stored, even if the ring is already above the threshold.
            ch.threshold_hit = false;
            update_line();
            return;
        case kChPointerUpdate: pointer_update(c, value); return;
        case kChWriteLow:
        case kChWriteHigh: return;  // the hardware's own
        // The low half alone neither clears the full flag nor restarts transfers, so software has
        // to write it before the high half.
        case kChReadLow: ch.regs[word] = value; return;
        case kChReadHigh:
            // The pair is complete: the consumer has taken words, so even a read
            // pointer back at the write pointer leaves room (an emptied ring).
            ch.regs[word] = value;
            ch.full = false;
            kick(c);
            return;
        default: ch.regs[word] = value; return;
    }
}

void SensorController::write_channel_control(unsigned c, uint32_t value) {
    Channel& ch = channels_[c];
    // Read before the register is overwritten, because starts and stops act on a change of the run
    // bit.
    bool was_running = ch.regs[kChControl] & kRun;
    bool runs = value & kRun;
    ch.regs[kChControl] = value & ~kHardwareBits;
    // Writing the busy bit as 1 starts one busy period; writing 1 again does not extend it, and
    // writing 0 ends it early.
    if ((value & kBusy) && !ch.busy) {
        ch.busy = true;
        ch.busy_event = clock_.schedule_after(update_ticks_, [this, c] {
            channels_[c].busy_event = 0;
            channels_[c].busy = false;
        });
    } else if (!(value & kBusy)) {
        cancel(ch.busy_event);
        ch.busy = false;
    }
    if (!runs) clear_error(c);  // a stop request clears the channel's error
    // A restart overtakes a stop still in progress, whose event would otherwise mark the running
    // channel as stopped.
    if (runs && !was_running) {
        cancel(ch.stop_event);
        ch.stopped = false;
    } else if (!runs && was_running) {
        ch.data_event = false;
        // The stopped bit appears only after the stop delay, or not at all with kNeverStops. No
        // word moves in the meantime, since can_transfer() already sees the run bit clear.
        if (ch.stop_ticks != kNeverStops)
            ch.stop_event = clock_.schedule_after(ch.stop_ticks, [this, c] {
                channels_[c].stop_event = 0;
                channels_[c].stopped = true;
            });
    }
    update_line();
    kick(c);
}

void SensorController::pointer_update(unsigned c, uint32_t value) {
    Channel& ch = channels_[c];
    ch.regs[kChPointerUpdate] = value & ~kUpdatePending;
    // Without the pending bit the value is only stored. With it, a new request replaces one still
    // waiting.
    if (!(value & kUpdatePending)) return;
    cancel(ch.update_event);
    ch.update_event = clock_.schedule_after(update_ticks_, [this, c] {
        Channel& done = channels_[c];
        done.update_event = 0;
        // The write pointer jumps to the read pointer as it stands now, which empties the ring and
        // drops unread words. can_transfer() refuses while the update is pending, so no word lands
        // at the old pointer.
        done.write = read_pointer(done);
        done.full = false;
        kick(c);
    });
}

uint64_t SensorController::ring(const Channel& ch) const { return pair(ch.regs[kChRingLow], ch.regs[kChRingHigh]); }

uint32_t SensorController::ring_words(const Channel& ch) const {
    // A nonzero hardware size takes precedence over the ring size register. Both count words, and
    // 0 in both keeps the channel from transferring.
    uint32_t hardware = ch.regs[kChHardwareSize] & kSizeMask;
    return hardware ? hardware : ch.regs[kChRingSize] & kSizeMask;
}

uint64_t SensorController::read_pointer(const Channel& ch) const {
    return pair(ch.regs[kChReadLow], ch.regs[kChReadHigh]);
}

uint32_t SensorController::filled_words(const Channel& ch) const {
    uint32_t size = ring_words(ch);
    if (size == 0) return 0;
    // Equal pointers can mean empty or full, and only this flag tells them apart.
    if (ch.full) return size;
    // In a ring of 8 words with write at word 2 and read at word 6, (2 + 8 - 6) % 8 gives 4.
    // Adding the size keeps the unsigned difference from going below zero, and r % size folds a
    // read pointer at the ring's end back to its start.
    uint64_t w = (ch.write - ring(ch)) / kWordBytes, r = (read_pointer(ch) - ring(ch)) / kWordBytes;
    return static_cast<uint32_t>((w + size - r % size) % size);
}

bool SensorController::can_transfer(const Channel& ch) const {
    return (control_ & kEnable) && (ch.regs[kChControl] & kRun) && !ch.full && !ch.error && !ch.queue.empty() &&
           ring_words(ch) != 0 && !ch.update_event;
}

void SensorController::kick(unsigned c) {
    Channel& ch = channels_[c];
    // One event per channel at a time keeps the pace at one word per word_ticks_, however often
    // kick() is called.
    if (ch.transfer_event || !can_transfer(ch)) return;
    ch.transfer_event = clock_.schedule_after(word_ticks_, [this, c] {
        channels_[c].transfer_event = 0;
        transfer(c);
    });
}

void SensorController::transfer(unsigned c) {
    Channel& ch = channels_[c];
    // The channel may have been stopped or disabled since this was scheduled; the word then stays
    // queued for a later kick.
    if (!can_transfer(ch)) return;
    uint32_t word = ch.queue.front();
    // The word leaves the queue only after DRAM has taken it, so a failed write is tried again
    // once the error is cleared.
    if (!dram_.write(ch.write, &word, sizeof word)) {
        inject_error(c);
        return;
    }
    ch.queue.pop_front();
    ch.write += kWordBytes;
    // A 4-word ring at 0x1000 ends at 0x1010, so after the word at 0x100C the pointer returns to
    // 0x1000.
    if (ch.write >= ring(ch) + kWordBytes * ring_words(ch)) ch.write = ring(ch);
    // Meeting the read pointer just after storing a word means that the ring has no room left.
    // Transfers then pause until software writes the high half of the read pointer or a pointer
    // update finishes.
    if (ch.write == read_pointer(ch)) {
        ch.full = true;
        ch.data_event = true;
    }
    uint32_t threshold = ch.regs[kChThreshold];
    // Tested after the full flag is set, so a full ring counts as its whole size and not as 0, and
    // a threshold equal to the size can be reached.
    if ((threshold & kThresholdEnable) && filled_words(ch) >= (threshold & kThresholdValue)) ch.threshold_hit = true;
    update_line();
    kick(c);
}

void SensorController::clear_error(unsigned c) {
    channels_[c].error = false;
    // The shared register is cleared only if it names this channel, so another channel's error
    // stays visible.
    if ((error_channel_ & kErrorValid) && (error_channel_ & 0xF) == c) error_channel_ = 0;
}

void SensorController::cancel(Clock::EventId& id) {
    if (id) clock_.cancel(id);
    id = 0;
}

void SensorController::update_line() {
    // A recorded error raises the line without any enable bit, while data and threshold events
    // need their channel's interrupt bit.
    bool level = (error_channel_ & kErrorValid) || sequencer_.line();
    for (const Channel& ch : channels_) {
        uint32_t control = ch.regs[kChControl];
        level = level || (ch.data_event && (control & kDataInterrupt)) ||
                (ch.threshold_hit && (control & kThresholdInterrupt));
    }
    // Only changes of level are passed on, so calling this more often than needed does no harm.
    if (level == line_level_) return;
    line_level_ = level;
    intc_.set_line(line_, level);
}

}  // namespace sim
