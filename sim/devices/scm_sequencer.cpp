/*
 * Runs each channel's command buffer as a timed event. An enable, a timer expiry or a pin edge
 * leads to schedule_run(), which waits for the wire time; finish_run() then fetches the commands
 * from DRAM, plays them on the bus and stores one result entry. The channels share one completion
 * word and one fault word, a bit each, and line_changed_ tells the owner to look at line() again.
 * Without a bus set, requests to run are dropped.
 */
#include "sim/devices/scm_sequencer.h"

#include <cstring>

#include "sim/devices/smbus_controller.h"

namespace sim {
namespace {

constexpr uint64_t kDone = 0x040, kFault = 0x044, kClockRate = 0x048, kAvailable = 0x080;
// Channel words of the sequencer, relative to its first one.
constexpr unsigned kCmdLow = 0, kCmdHigh = 1, kCmdWords = 2, kResLow = 3, kResHigh = 4, kResShape = 5, kControl = 6,
                   kPeriod = 7;
constexpr uint32_t kEnable = 1u << 0, kTimer = 1u << 1, kTrigger = 1u << 2, kCompletionInterrupt = 1u << 3;
constexpr unsigned kPinShift = 8, kRunsShift = 16;
constexpr uint32_t kHeaderHighMask = 0x3FFFFF;
constexpr uint32_t kMaxCommandWords = 16384;

uint64_t pair(uint32_t low, uint32_t high) { return low | static_cast<uint64_t>(high) << 32; }

}  // namespace

// ---- buses ----

bool ScmI2cBus::run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) {
    // A null target also means that no transaction is open, so after a STOP the next word has to
    // be a START.
    SmbusTarget* target = nullptr;
    bool reading = false;
    for (uint32_t word : commands) {
        if (word & kStart) {
            // The address byte holds the 7-bit address above the read bit: 0x119 is a START with
            // byte 0x19, which is address 0x0C for reading.
            target = wire_.target(static_cast<uint8_t>((word & 0xFF) >> 1));
            reading = word & 1;
            if (target == nullptr || !target->start(static_cast<uint8_t>(word & 0xFF))) {
                if (target) target->stop();
                return false;
            }
        } else if (target == nullptr) {
            return false;  // data before any START
        } else if (word & kRead) {
            if (!reading) {
                target->stop();
                return false;
            }
            for (uint32_t i = 0; i < (word & kReadLengthMask); ++i) results.push_back(target->read());
        } else if (!target->write(static_cast<uint8_t>(word))) {
            target->stop();
            return false;
        }
        if ((word & kStop) && target) {
            target->stop();
            target = nullptr;
        }
    }
    // A sequence that ends without a STOP word still releases its target.
    if (target) target->stop();
    return true;
}

bool ScmSpiBus::run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) {
    target_.select(true);
    for (uint32_t word : commands) results.push_back(target_.exchange(word));
    target_.select(false);
    return true;
}

// ---- sequencer ----

ScmSequencer::ScmSequencer(Clock& clock, Dram& dram, std::function<void()> line_changed)
    : clock_(clock), dram_(dram), line_changed_(std::move(line_changed)) {}

ScmSequencer::~ScmSequencer() {
    for (Channel& ch : channels_) {
        cancel(ch.run_event);
        cancel(ch.timer_event);
    }
}

void ScmSequencer::reset() {
    for (Channel& ch : channels_) {
        // The events go first, because overwriting the channel loses their ids and they would then
        // act on the fresh state.
        cancel(ch.run_event);
        cancel(ch.timer_event);
        ch = Channel{};
    }
    done_ = fault_ = 0;
    line_changed_();
}

void ScmSequencer::trigger(unsigned pin) {
    for (unsigned c = 0; c < kChannels; ++c) {
        uint32_t value = control(c);
        if ((value & kEnable) && (value & kTrigger) && ((value >> kPinShift) & 0xFF) == pin) schedule_run(c);
    }
}

uint32_t ScmSequencer::read_global(uint64_t offset) const {
    if (offset == kDone) return done_;
    if (offset == kFault) return fault_;
    if (offset == kClockRate) return static_cast<uint32_t>(kClockHz);
    if (offset >= kAvailable && offset < kAvailable + 4 * kChannels)
        return channels_[(offset - kAvailable) / 4].available;
    return 0;
}

void ScmSequencer::write_global(uint64_t offset, uint32_t value) {
    if (offset == kDone) {
        done_ &= ~value;
        line_changed_();
    } else if (offset == kFault) {
        fault_ &= ~value;
    } else if (offset >= kAvailable && offset < kAvailable + 4 * kChannels) {
        Channel& ch = channels_[(offset - kAvailable) / 4];
        // The count stops at zero: acknowledging 5 entries when 3 are available removes 3.
        ch.available -= value < ch.available ? value : ch.available;
    }
}

void ScmSequencer::write_channel(unsigned c, unsigned word, uint32_t value) {
    // Words are counted from the start of the channel's 128 bytes, so 0x78 is word 30 and index 6,
    // the control register.
    unsigned index = word - kFirstChannelWord;
    if (index == kControl) {
        write_control(c, value);
        return;
    }
    channels_[c].regs[index] = value;
    // A new ring starts empty.
    if (index == kResLow || index == kResHigh || index == kResShape)
        channels_[c].available = channels_[c].write_entry = 0;
}

bool ScmSequencer::line() const {
    // A completion is latched even with its interrupt off, so turning the interrupt on later
    // raises the line at once.
    for (unsigned c = 0; c < kChannels; ++c)
        if ((done_ & (1u << c)) && (control(c) & kCompletionInterrupt)) return true;
    return false;
}

uint32_t ScmSequencer::control(unsigned c) const { return channels_[c].regs[kControl]; }

void ScmSequencer::write_control(unsigned c, uint32_t value) {
    Channel& ch = channels_[c];
    bool was_enabled = ch.regs[kControl] & kEnable;
    ch.regs[kControl] = value;
    // Disabling drops a run under way: it writes no entry and counts towards no completion.
    if (!(value & kEnable)) {
        cancel(ch.run_event);
        cancel(ch.timer_event);
    } else if (!was_enabled) {
        // Only the step from disabled to enabled starts anything; rewriting the control word of an
        // enabled channel just changes its settings. With both the timer and trigger bits set, the
        // timer is armed and pin edges still start runs.
        ch.since_completion = 0;
        if (value & kTimer) arm_timer(c);
        else if (!(value & kTrigger)) schedule_run(c);
    }
    line_changed_();
}

void ScmSequencer::arm_timer(unsigned c) {
    Channel& ch = channels_[c];
    cancel(ch.timer_event);
    // The register holds the period less one, so 0 means one tick. Widening first keeps 0xFFFFFFFF
    // from wrapping to 0.
    ch.timer_event = clock_.schedule_after(uint64_t(ch.regs[kPeriod]) + 1, [this, c] {
        channels_[c].timer_event = 0;
        schedule_run(c);
        // The next period counts from this expiry and not from the end of the run, so expiries
        // during a long run are absorbed by it.
        arm_timer(c);
    });
}

std::vector<uint32_t> ScmSequencer::commands(const Channel& ch) {
    // A count of 16384 or more is treated like 0. The empty list that results makes finish_run()
    // report a fault without touching the bus.
    uint32_t words = ch.regs[kCmdWords] < kMaxCommandWords ? ch.regs[kCmdWords] : 0;
    std::vector<uint32_t> out(words);
    const uint8_t* source =
        words ? dram_.master_view(pair(ch.regs[kCmdLow], ch.regs[kCmdHigh]), 4ull * words) : nullptr;
    if (source == nullptr) return {};
    memcpy(out.data(), source, 4ull * words);
    return out;
}

// A run already under way absorbs the request (as a busy engine would).
void ScmSequencer::schedule_run(unsigned c) {
    Channel& ch = channels_[c];
    if (ch.run_event || bus_ == nullptr) return;
    // An empty buffer still waits one word's time before its fault. Ten I2C words take 2160 ticks,
    // or 90 microseconds. The buffer's contents are read only when the wait ends.
    uint64_t words = ch.regs[kCmdWords] ? ch.regs[kCmdWords] : 1;
    ch.run_event = clock_.schedule_after(words * bus_->word_ticks(), [this, c] {
        // Cleared before the run finishes, so a new request made from line_changed_ is not
        // mistaken for one already under way.
        channels_[c].run_event = 0;
        finish_run(c);
    });
}

void ScmSequencer::finish_run(unsigned c) {
    Channel& ch = channels_[c];
    std::vector<uint32_t> words = commands(ch);
    std::vector<uint32_t> results;
    bool ok = !words.empty() && bus_->run(words, results);
    // After a bus error write_entry() is not called, so partial answers stay out of the ring.
    if (!ok || !write_entry(ch, results)) fault_ |= 1u << c;
    ++ch.runs;
    uint32_t per_completion = (control(c) >> kRunsShift) & 0xFF;
    // Failed runs count here too. With 4 runs per completion, every fourth run sets the done bit.
    if (++ch.since_completion >= (per_completion ? per_completion : 1)) {
        ch.since_completion = 0;
        done_ |= 1u << c;
    }
    line_changed_();
}

bool ScmSequencer::write_entry(Channel& ch, const std::vector<uint32_t>& results) {
    uint32_t entry_words = ch.regs[kResShape] & 0xFFFF;
    uint32_t entries = ch.regs[kResShape] >> 16;
    if (entries == 0 || ch.available >= entries) return false;
    // Two header words come first; answers shorter than the entry leave zeros behind them.
    std::vector<uint32_t> entry(2 + entry_words, 0);
    uint64_t now = clock_.now();
    entry[0] = static_cast<uint32_t>(now >> 32) & kHeaderHighMask;
    entry[1] = static_cast<uint32_t>(now);
    for (size_t i = 0; i < entry_words && i < results.size(); ++i) entry[2 + i] = results[i];
    // With 6 words per entry an entry takes 32 bytes, so entry 3 starts 96 bytes into the ring.
    uint64_t address = pair(ch.regs[kResLow], ch.regs[kResHigh]) + 4ull * entry.size() * ch.write_entry;
    uint8_t* target = dram_.master_view(address, 4 * entry.size());
    if (target == nullptr) return false;
    memcpy(target, entry.data(), 4 * entry.size());
    ch.write_entry = (ch.write_entry + 1) % entries;
    ++ch.available;
    // A short answer is stored and counted as available, yet it is reported as a fault. Words
    // beyond the entry size are dropped without one.
    return results.size() >= entry_words;
}

void ScmSequencer::cancel(Clock::EventId& id) {
    if (id) clock_.cancel(id);
    id = 0;
}

}  // namespace sim
