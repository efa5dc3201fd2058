// A power manager's block of power-domain registers: u32 at base + 8 *
// domain. Writing 0x3FF asks for on, 0x3F0 for off; reads follow writes
// (the low byte 0xFF on, 0x00 off) once the domain has settled,
// `settle_ticks` after the write. The domains are on out of reset. A
// stuck domain (fault injection) ignores writes, so a switch never ends.
// Each chip's block is one of these at its own base with its own count.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Clock;

class PmuDomains : public MmioDevice {
public:
    static constexpr uint64_t kStride = 8;
    static constexpr uint32_t kOn = 0x3FF, kOff = 0x3F0;

    PmuDomains(Clock& clock, uint64_t base, unsigned domains);
    ~PmuDomains() override;
    void attach(Bus& bus) { bus.map(base_, domains_ * kStride, this); }
    void detach(Bus& bus) { bus.unmap(this); }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    uint64_t base() const { return base_; }
    unsigned domains() const { return domains_; }
    // The domain's settled state now (a pending write that has settled counts).
    bool on(unsigned domain);
    void set_settle_ticks(uint64_t ticks) { settle_ticks_ = ticks; }
    void set_stuck(unsigned domain, bool stuck) { stuck_.at(domain) = stuck; }
    // The domain reads `value` from now on, whatever was written.
    void force(unsigned domain, uint32_t value) {
        value_.at(domain) = value;
        pending_.at(domain) = false;
    }
    // Called when a domain's settled state changes (domain, on).
    void set_on_change(std::function<void(unsigned, bool)> fn) { on_change_ = std::move(fn); }
    // Domain numbers in the order they were written, with the value.
    struct Write {
        unsigned domain;
        uint32_t value;
        bool operator==(const Write&) const = default;
    };
    const std::vector<Write>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }

private:
    void settle(unsigned d);
    bool reads_on(unsigned d) const { return (value_[d] & 0xFF) == 0xFF; }

    Clock& clock_;
    uint64_t base_;
    unsigned domains_;
    std::vector<uint32_t> value_;     // what reads give
    std::vector<uint32_t> target_;    // the last write
    std::vector<uint64_t> ready_at_;  // when reads follow it
    std::vector<bool> pending_;
    std::vector<bool> stuck_;
    std::vector<bool> notified_;  // the state last reported to on_change_
    std::vector<uint64_t> events_;
    std::function<void(unsigned, bool)> on_change_;
    uint64_t settle_ticks_ = 24;
    std::vector<Write> writes_;
};

}  // namespace sim
