/*
 * Keeps 32-bit registers in a sparse map behind two bus windows that leave a four-byte hole
 * between them. A power-state write that asks for a new state starts a countdown, and later bus
 * reads of that register run it down; the read that finds it at zero copies the requested field
 * into the current one and, on a fall to zero, runs the reset callbacks. The clock plays no part,
 * so a request that nobody polls stays unfinished.
 */
#include "sim/devices/power_manager.h"

#include "sim/core/bounded_log.h"

namespace sim {

namespace {
constexpr uint32_t kStatusFlags = 0x3u << 8;
constexpr uint32_t kRequestedMask = 0xF, kCurrentShift = 4;
constexpr uint32_t kPowerBusy = 1u << 11, kClockBusy = 1u << 30;
}  // namespace

// One bus range of the window; offsets are handed on from the window base.
class PowerManager::Window : public MmioDevice {
public:
    Window(PowerManager& owner, uint64_t start) : owner_(owner), start_(start) {}
    uint64_t read(uint64_t offset, unsigned) override { return owner_.read_reg(start_ + offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        owner_.write_reg(start_ + offset, static_cast<uint32_t>(value));
    }

private:
    PowerManager& owner_;
    uint64_t start_;
};

PowerManager::PowerManager() = default;
PowerManager::~PowerManager() = default;

void PowerManager::attach(Bus& bus, uint64_t hole) {
    uint64_t below = hole - kBase, above = below + 4;
    // For a hole at 0x23D2C0014, the first window covers offsets 0 to 0xC0013 and the second
    // starts at 0xC0018. Each window adds its start, so both address the same register map.
    windows_.push_back(std::make_unique<Window>(*this, 0));
    bus.map(kBase, below, windows_.back().get());
    windows_.push_back(std::make_unique<Window>(*this, above));
    bus.map(kBase + above, kWindowBytes - above, windows_.back().get());
}

void PowerManager::detach(Bus& bus) {
    for (auto& w : windows_) bus.unmap(w.get());
    windows_.clear();
}

uint32_t PowerManager::reg(uint64_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

unsigned PowerManager::reads_while_settling(uint64_t offset) const {
    auto it = settle_counts_.find(offset);
    return it == settle_counts_.end() ? 0 : it->second;
}

uint32_t PowerManager::read_reg(uint64_t offset) {
    uint32_t& value = regs_[offset];
    if (is_power_state(offset)) {
        auto it = settling_.find(offset);
        if (it != settling_.end()) {
            ++settle_counts_[offset];
            // With two settle reads, the first two reads still show the old state and the third
            // shows the new one.
            if (it->second == 0) {
                uint32_t was = (value >> kCurrentShift) & kRequestedMask;
                value = (value & ~(kRequestedMask << kCurrentShift)) | ((value & kRequestedMask) << kCurrentShift);
                settling_.erase(it);
                if (was != 0 && (value & kRequestedMask) == 0) domain_off(offset);
            } else {
                --it->second;
            }
        }
        return value & ~kPowerBusy;
    }
    return value & ~kClockBusy;
}

void PowerManager::domain_off(uint64_t offset) {
    auto it = domain_resets_.find(offset);
    if (it == domain_resets_.end()) return;
    for (auto& reset : it->second) reset();
}

void PowerManager::write_reg(uint64_t offset, uint32_t value) {
    writes_.emplace_back(offset, value);
    bound_log(writes_, kModelLogKeep);
    uint32_t& stored = regs_[offset];
    if (!is_power_state(offset)) {
        stored = value;
        return;
    }
    // Writing 1 clears a flag and writing 0 keeps it: stored 0x300 and written 0x100 leave 0x200.
    uint32_t flags = (stored & kStatusFlags) & ~(value & kStatusFlags);
    // The request is compared with the current state, not with the previous request, so asking for
    // the state already reached starts no countdown.
    bool requested = (value & kRequestedMask) != ((stored >> kCurrentShift) & kRequestedMask);
    stored = (value & ~kStatusFlags & ~(kRequestedMask << kCurrentShift)) |
             (stored & (kRequestedMask << kCurrentShift)) | flags;
    if (requested) {
        settling_[offset] = settle_reads_;
        settle_counts_[offset] = 0;
    }
}

}  // namespace sim
