// Cross-core doorbell and acknowledge registers: the block through which
// one coprocessor rings another (two images in one simulation). Each core
// sees its own window:
//   0x00 ring (write): the bits written are raised on the peer's side
//   0x04 pending (read): this core's raised bits
//   0x08 acknowledge (write): clears the bits written from pending
// This core's interrupt line is high while any bit is pending. What is rung
// leaves through take_rung(); the peer's rings arrive through deliver().
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"

namespace sim {

class CrossDoorbell : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x1000;
    static constexpr uint64_t kRing = 0x00, kPending = 0x04, kAcknowledge = 0x08;

    explicit CrossDoorbell(std::function<void(bool level)> line) : line_(std::move(line)) {}

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    // Bits this core rang since the last call.
    uint32_t take_rung();
    // The peer rang `bits`.
    void deliver(uint32_t bits);
    uint32_t pending() const { return pending_; }
    uint32_t rings() const { return rings_; }
    uint32_t acknowledges() const { return acknowledges_; }

private:
    void update();
    std::function<void(bool)> line_;
    uint32_t pending_ = 0, rung_ = 0;
    uint32_t rings_ = 0, acknowledges_ = 0;
};

}  // namespace sim
