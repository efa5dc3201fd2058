// The mailbox doorbell block: 64 doorbells, each held until cleared and
// routed to an input of the secondary interrupt controller (layout in
// powermgmt/config/core_chip.h).
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"

namespace sim {

class ZuraDoorbells : public MmioDevice {
public:
    static constexpr unsigned kUnrouted = ~0u;
    explicit ZuraDoorbells(std::function<void(unsigned, bool)> set_line) : set_line_(std::move(set_line)) {
        routes_.fill(kUnrouted);
    }

    void route(unsigned index, unsigned line);
    void ring(unsigned index);  // the host's side
    bool pending(unsigned index) const { return index < routes_.size() && (pending_ >> index) & 1; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void set(unsigned index, bool on);
    std::function<void(unsigned, bool)> set_line_;
    std::array<unsigned, 64> routes_;
    uint64_t pending_ = 0;
};

}  // namespace sim
