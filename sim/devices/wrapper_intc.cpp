/*
 * Holds input levels, software triggers, masks and timer enables as separate state and derives the
 * cores' IRQ inputs from them. Input changes and register accesses that can alter what is pending
 * end in update(), which recomputes the IRQ of each target. A next-pending read goes through
 * acknowledge(), which picks one source by priority and silences it where it has a mask or enable.
 * FIQ stands apart: it is set and dropped directly on target 0 and update() never touches it.
 */
#include "sim/devices/wrapper_intc.h"

#include "sim/core/bounded_log.h"
#include "sim/core/cpu.h"
#include "sim/soc.h"

namespace sim {

namespace {
constexpr uint64_t kResetControl = 0x808;
constexpr uint64_t kNextPending = 0x818;
constexpr uint64_t kFastAcknowledge = 0x820;
constexpr uint64_t kSoftTrigger = 0x900, kPendingClear = 0x980;
constexpr uint64_t kMaskSet = 0xA00, kMaskClear = 0xA80;
constexpr uint64_t kConfig0 = 0x1000, kConfig1 = 0x1004;
constexpr uint64_t kFailure = 0x100C;
constexpr uint64_t kTimerDisable = 0x1010, kTimerEnable = 0x1018;
constexpr uint32_t kTimerGroupBit = 2;

constexpr uint32_t kKindExternal = 1u << 16, kKindInternal = 4u << 16, kKindTimer = 7u << 16;

struct RangeSpan {
    uint64_t offset, size;
};
// The + 8 takes in both timer enable words, so the second range is 0x1020 - 0x818 = 0x808 bytes.
constexpr RangeSpan kRanges[] = {{kResetControl, 4}, {kNextPending, kTimerEnable + 8 - kNextPending}};

// Index of a register word in a block of `words` 32-bit registers at `base`.
bool word_in(uint64_t offset, uint64_t base, unsigned words, unsigned* index) {
    // In the mask-set block 0xA04 gives index 1 and 0xA02 is refused. On false the index is not
    // written, so callers may use it only after true.
    if (offset < base || offset >= base + 4ull * words || (offset - base) % 4) return false;
    *index = static_cast<unsigned>((offset - base) / 4);
    return true;
}
}  // namespace

// One claimed range of the wrapper window; it hands accesses on with their
// offset in the whole window.
class WrapperIntc::Range : public MmioDevice {
public:
    Range(WrapperIntc& owner, uint64_t offset) : owner_(owner), offset_(offset) {}
    uint64_t read(uint64_t offset, unsigned width) override { return owner_.read(offset_ + offset, width); }
    void write(uint64_t offset, unsigned width, uint64_t value) override {
        owner_.write(offset_ + offset, width, value);
    }

private:
    WrapperIntc& owner_;
    uint64_t offset_;
};

// The first target takes slot 0 whatever its own index, and reset() drives its IRQ and FIQ inputs
// at once.
WrapperIntc::WrapperIntc(Cpu& target) : targets_{&target} { reset(); }

void WrapperIntc::add_target(Cpu& target) {
    // Skipped core numbers become null slots, which update() passes over and timer_route() sends
    // to core 0.
    if (target.index() >= targets_.size()) targets_.resize(target.index() + 1, nullptr);
    targets_[target.index()] = &target;
    // The new core may take over its timer group from core 0, so a pending timer has to move to
    // the other IRQ input now.
    update();
}
WrapperIntc::~WrapperIntc() = default;

void WrapperIntc::attach(Bus& bus, uint64_t wrapper_base) {
    for (const RangeSpan& span : kRanges) {
        ranges_.push_back(std::make_unique<Range>(*this, span.offset));
        bus.map(wrapper_base + span.offset, span.size, ranges_.back().get());
    }
}

void WrapperIntc::set_line(unsigned n, bool level) {
    if (n >= kExternalLines) return;
    uint32_t bit = 1u << (n % 32);
    level_[n / 32] = level ? (level_[n / 32] | bit) : (level_[n / 32] & ~bit);
    update();
}

void WrapperIntc::set_internal_line(unsigned n, bool level) {
    if (n >= kInternalLines) return;
    internal_level_ = level ? (internal_level_ | (1u << n)) : (internal_level_ & ~(1u << n));
    update();
}

void WrapperIntc::set_timer_group(unsigned group, bool level) {
    if (group >= kTimerGroups) return;
    timer_level_[group] = level;
    update();
}

void WrapperIntc::inject_failure(uint32_t word) {
    failure_ = word;
    // The FIQ stays up until the fast acknowledge is read or the controller is reset.
    targets_[0]->set_fiq(true);
}

void WrapperIntc::reset() {
    // Input levels belong to the sources; a reset clears only the
    // controller's own state.
    soft_.fill(0);
    // With everything masked, an external line still held high raises nothing until software
    // unmasks it.
    mask_.fill(0xFFFFFFFFu);
    timer_enabled_.fill(false);
    failure_ = 0;
    targets_[0]->set_fiq(false);
    // Internal lines have no mask here, so one that is still high keeps core 0's IRQ up through a
    // reset.
    update();
}

void WrapperIntc::power_off() {
    // These words survive a plain reset(). Clearing reset_control_ also means the next write of 1
    // counts as a change and resets again.
    config_.fill(0);
    reset_control_ = 0;
    reset();
}

// Priority: timer groups, internal lines, external lines by number, self.
// Only core 0 sees the sources other than timer groups.
uint32_t WrapperIntc::acknowledge(unsigned cpu) {
    for (unsigned g = 0; g < kTimerGroups; ++g) {
        if (!timer_level_[g] || !timer_enabled_[g] || timer_route(g) != cpu) continue;
        // Dropping the enable is the timer's form of masking: the group stays silent until
        // software writes its enable register.
        timer_enabled_[g] = false;
        return kKindTimer | (g << 3);
    }
    if (cpu != 0) return 0;
    // Nothing is masked here, so the lowest raised line is returned on each read until its source
    // lowers it.
    if (internal_level_) return kKindInternal | static_cast<uint32_t>(__builtin_ctz(internal_level_));
    for (unsigned k = 0; k < kExternalLines / 32; ++k) {
        uint32_t live = (level_[k] | soft_[k]) & ~mask_[k];
        if (!live) continue;
        unsigned bit = static_cast<unsigned>(__builtin_ctz(live));
        mask_[k] |= 1u << bit;  // a software trigger stays latched until its pending clear
        return kKindExternal | (k * 32 + bit);
    }
    if (soft_[kSelfWord] & ~mask_[kSelfWord] & 1) {
        // Unlike an external trigger, the self trigger is used up by the acknowledge; only its
        // mask remains for software to clear.
        soft_[kSelfWord] &= ~1u;
        mask_[kSelfWord] |= 1u;
        return kSelfIdentifier;
    }
    return 0;
}

// Bit i of the mask: core i's IRQ input is up (no allocation: this runs at
// every access to the controller).
void WrapperIntc::update() {
    uint64_t up = internal_level_ != 0 ? 1 : 0;
    for (unsigned g = 0; g < kTimerGroups; ++g)
        if (timer_level_[g] && timer_enabled_[g]) up |= 1ull << timer_route(g);
    // Stops once core 0 is known to be up. Unlike the loop in acknowledge(), it includes the self
    // word.
    for (unsigned k = 0; k < kWords && !(up & 1); ++k)
        if ((level_[k] | soft_[k]) & ~mask_[k]) up |= 1;
    for (size_t i = 0; i < targets_.size(); ++i)
        if (targets_[i]) targets_[i]->set_irq((up >> i) & 1);
}

uint64_t WrapperIntc::read(uint64_t offset, unsigned) {
    unsigned k;
    switch (offset) {
        case kResetControl: return reset_control_;
        case kNextPending: {
            // The host side (no current core) reads core 0's view.
            const Cpu* reader = Soc::current();
            // The read has side effects: it masks the source and logs the identifier, so even a
            // host-side read takes the interrupt away from core 0.
            uint32_t id = acknowledge(reader ? reader->index() : 0);
            if (id) {
                acknowledged_.push_back(id);
                bound_log(acknowledged_, kAcknowledgedKeep);
            }
            update();
            return id;
        }
        // Only the FIQ drops; the failure word stays readable until a reset.
        case kFastAcknowledge: targets_[0]->set_fiq(false); return failure_;
        case kConfig0: return config_[0];
        case kConfig1: return config_[1];
        case kFailure: return failure_;
        default: break;
    }
    if (word_in(offset, kMaskSet, kWords, &k) || word_in(offset, kMaskClear, kWords, &k)) return mask_[k];
    return 0;
}

void WrapperIntc::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned k;
    if (offset == kResetControl) {
        // Only a change to 1 resets: repeating the 1 does nothing until another value has been
        // stored in between.
        if (v == 1 && reset_control_ != 1) {
            ++resets_;
            reset();
        }
        reset_control_ = v;
    } else if (offset == kConfig0) {
        config_[0] = v;
    } else if (offset == kConfig1) {
        config_[1] = v;
    } else if (word_in(offset, kSoftTrigger, kWords, &k)) {
        // Triggers accumulate, and the self word keeps only bit 0, the one acknowledge() looks at.
        soft_[k] |= k == kSelfWord ? (v & 1u) : v;
    } else if (word_in(offset, kPendingClear, kWords, &k)) {
        soft_[k] &= ~v;
    } else if (word_in(offset, kMaskSet, kWords, &k)) {
        mask_[k] |= v;
    } else if (word_in(offset, kMaskClear, kWords, &k)) {
        mask_[k] &= ~v;
    } else if (word_in(offset, kTimerDisable, kTimerGroups, &k)) {
        // A value without bit 1 is ignored, so writing 1 changes nothing.
        if (v & kTimerGroupBit) timer_enabled_[k] = false;
    } else if (word_in(offset, kTimerEnable, kTimerGroups, &k)) {
        if (v & kTimerGroupBit) timer_enabled_[k] = true;
    }
    update();
}

}  // namespace sim
