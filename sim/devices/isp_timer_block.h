// The ISP's six hardware timers, 0x18 bytes apart, each raising its own
// interrupt line while an enabled status bit is set:
//   +0x00 CONFIG: clock divisor bits 0-7 (ticks of clock / (divisor + 1)),
//         auto-reload bit 8, external trigger bit 16 (an enabled timer
//         counts only from an edge of the input bits 20-24 select: rising
//         with bit 25 set, falling without)
//   +0x04 CONTROL: bit 0 enable (counting from 0), bit 4 clear (restarts
//         the count; reads 0)
//   +0x08 TIMER VAL: ticks counted   +0x0C TARGET
//   +0x10 INT EN: bits 0, 4, 8, 12   +0x14 INT STATUS, write one to clear;
//         bit 4 is set when the count reaches the target
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class IspTimerBlock : public MmioDevice {
public:
    static constexpr unsigned kTimers = 6;
    static constexpr uint64_t kStride = 0x18, kWindowBytes = kTimers * kStride;
    static constexpr uint64_t kConfig = 0x00, kControl = 0x04, kValue = 0x08, kTarget = 0x0C, kIntEnable = 0x10,
                              kIntStatus = 0x14;
    static constexpr uint32_t kTargetReached = 1u << 4;

    // line(i, level) drives timer i's interrupt line.
    IspTimerBlock(Clock& clock, std::function<void(unsigned, bool)> line) : clock_(clock), line_(std::move(line)) {}
    ~IspTimerBlock() override;
    void attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }
    void detach(Bus& bus) { bus.unmap(this); }

    uint32_t reg(unsigned timer, uint64_t offset) const;
    // Drives external trigger input `source` (0-31).
    void set_trigger_input(unsigned source, bool level);
    unsigned expiries(unsigned timer) const { return timers_.at(timer).expiries; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Timer {
        uint32_t config = 0, control = 0, target = 0, enable = 0, status = 0;
        uint64_t start = 0;  // clock tick the count started at
        Clock::EventId event{};
        bool scheduled = false;
        bool line = false;
        bool triggered = false;  // the external edge came
        unsigned expiries = 0;
    };
    uint64_t period(const Timer& t) const { return (uint64_t{t.config & 0xFF} + 1); }
    uint32_t count(const Timer& t) const;
    void restart(unsigned i);
    void expire(unsigned i);
    void update_line(unsigned i);

    Clock& clock_;
    std::function<void(unsigned, bool)> line_;
    std::array<Timer, kTimers> timers_{};
    uint32_t inputs_ = 0;
};

}  // namespace sim
