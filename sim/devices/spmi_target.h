// A device on the simulated SPMI bus, addressed by the controller model
// through its slave id: byte registers on a 16-bit address.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

class SpmiTarget {
public:
    virtual ~SpmiTarget() = default;
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;
    // The bytes of one read command: `count` registers from `address` on, or
    // `count` reads of `address` itself (`same_address`). A device answers a
    // whole command in one call (a telemetry read moves eight bytes).
    virtual void read_burst(uint16_t address, unsigned count, bool same_address, uint8_t* out) {
        for (unsigned i = 0; i < count; ++i) out[i] = read(same_address ? address : static_cast<uint16_t>(address + i));
    }
    // A port register (a FIFO) that a burst does not step past.
    virtual bool fixed_address(uint16_t) const { return false; }
};

// A slave of plain byte registers, each reading what was last written
// (`fill` before that).
class SpmiRegisterSlave : public SpmiTarget {
public:
    explicit SpmiRegisterSlave(uint8_t fill) { regs_.fill(fill); }
    uint8_t read(uint16_t address) override { return regs_[address]; }
    void write(uint16_t address, uint8_t value) override { regs_[address] = value; }

private:
    std::array<uint8_t, 0x10000> regs_;
};

}  // namespace sim
