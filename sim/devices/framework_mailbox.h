// The framework images' host link block: eight 32-bit mailbox registers
// that both sides read and write, and the doorbells in each direction.
// The firmware rings the host by writing 1 << n to the set register (the
// host side's callback sees the bits); the host rings the firmware by
// making bits pending, which holds the firmware's doorbell interrupt while
// any is pending; the firmware reads the pending word and acknowledges
// bits by writing them to the clear register. Where the three builds put
// these registers is given by the Layout.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class FrameworkMailbox {
public:
    struct Layout {
        uint64_t registers;  // eight 32-bit registers
        uint64_t set;        // firmware rings the host
        uint64_t clear;      // firmware acknowledges (equal to pending: one register)
        uint64_t pending;    // firmware reads the host's doorbells
        // Wrapper interrupt of group g's doorbell: line0 + g, or line0 for all
        // when shared.
        unsigned line0;
        bool shared_line;
    };
    static const Layout kCamera, kVideoEncoder, kNeuralEngine;
    static const Layout& layout_of_build(unsigned build);

    // `raise(line, level)` drives the firmware's interrupt lines.
    FrameworkMailbox(const Layout& layout, std::function<void(unsigned, bool)> raise);
    ~FrameworkMailbox();
    void attach(Bus& bus);
    void detach(Bus& bus);

    // The host's side.
    uint32_t reg(unsigned r) const { return r < 8 ? regs_[r] : 0; }
    void set_reg(unsigned r, uint32_t v);
    void ring_firmware(unsigned group);
    uint32_t pending() const { return pending_; }
    // Called, in the firmware's write, for every register it writes and
    // every doorbell it rings.
    std::function<void(unsigned reg, uint32_t value)> on_register;
    std::function<void(uint32_t bits)> on_doorbell;

private:
    class Window;
    void update();
    uint64_t fw_read(int which, uint64_t offset);
    void fw_write(int which, uint64_t offset, uint64_t value);

    Layout layout_;
    std::function<void(unsigned, bool)> raise_;
    std::array<uint32_t, 8> regs_{};
    uint32_t pending_ = 0;
    uint32_t raised_ = 0;
    std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace sim
