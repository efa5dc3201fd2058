/*
 * Models two registers as separate bus devices that share one ForceWakeup's state. Writes to the
 * force register go through write_force, which acts on changes of the DRAM bit and starts or
 * cancels a clock event; update_dram then merges that result with the host's own hold into the
 * value the status register reads.
 */
#include "sim/devices/force_wakeup.h"

#include "sim/core/bounded_log.h"

namespace sim {

// One 32-bit register of the model on the bus.
class ForceWakeup::Register : public MmioDevice {
public:
    enum Which { Force, DramStatus };
    Register(ForceWakeup& owner, Which which) : owner_(owner), which_(which) {}
    uint64_t read(uint64_t, unsigned) override {
        return which_ == Force ? owner_.force_ : (owner_.dram_on_ ? kDramOn : 0);
    }
    void write(uint64_t, unsigned, uint64_t value) override {
        if (which_ == Force) owner_.write_force(static_cast<uint32_t>(value));
    }

private:
    ForceWakeup& owner_;
    Which which_;
};

ForceWakeup::ForceWakeup(Clock& clock) : clock_(clock) {}

// The board stops the SoC (and its clock) before its devices go away, so a
// pending power-up event never fires into a destroyed model.
ForceWakeup::~ForceWakeup() = default;

void ForceWakeup::attach(Bus& bus) {
    registers_.push_back(std::make_unique<Register>(*this, Register::Force));
    bus.map(kForceAddress, 4, registers_.back().get());
    registers_.push_back(std::make_unique<Register>(*this, Register::DramStatus));
    bus.map(kDramStatusAddress, 4, registers_.back().get());
}

void ForceWakeup::detach(Bus& bus) {
    // The bus was handed raw pointers, so the windows are unmapped before registers_ frees them.
    for (auto& r : registers_) bus.unmap(r.get());
    registers_.clear();
}

void ForceWakeup::set_host_holds_dram(bool held) {
    host_holds_dram_ = held;
    update_dram();
}

void ForceWakeup::write_force(uint32_t value) {
    bool was_forced = force_ & kDramBit;
    force_ = value;
    force_writes_.push_back(value);
    bound_log(force_writes_, kModelLogKeep);
    bool forced = force_ & kDramBit;
    // Only a rising bit starts the delay: with 240 ticks, writing 1 at tick 1000 shows DRAM on at
    // 1240, and writing 5 at 1100 does not restart it.
    if (forced && !was_forced) {
        if (dram_on_delay_ == 0) {
            dram_powered_ = true;
        } else {
            power_up_ = clock_.schedule_after(dram_on_delay_, [this] {
                // Zero means no event is pending, so a later release does not try to cancel one
                // that has already fired.
                power_up_ = 0;
                dram_powered_ = true;
                update_dram();
            });
        }
    } else if (!forced && was_forced) {
        if (power_up_) clock_.cancel(power_up_);
        power_up_ = 0;
        dram_powered_ = false;
    }
    update_dram();
}

void ForceWakeup::update_dram() { dram_on_ = host_holds_dram_ || dram_powered_; }

}  // namespace sim
