// The SPI controller: a register file of 32-bit registers with an access
// log, 16-word transmit and receive FIFOs and a peer on the bus.
//
// Register map (offsets in the window; the always-on one is at 0x24A850000):
//   0x00  control: 1 starts a transfer, 12 stops; reads 0 when idle. A write
//         with bits 2 and 3 (0x0C) counts as a reset
//   0x08  status (write 1 to clear): bit 1 words moved, bits 2-5 errors
//   0x10  transmit FIFO (write)        0x20  receive FIFO (read)
//   0x34, 0x4C  transmit and receive word counts of a transfer
//   0x3C  idle time / second delay in clock B cycles
//   0x10C FIFO levels: bits 8-15 transmit words queued, bits 24-31 receive
//         words waiting
// Every other register holds what is written to it. During a transfer one
// word moves every `word_ticks` (at once without a clock): the peer answers
// each transmitted word with a received one (a loopback by default); a full
// receive FIFO holds the bus. The line is up while status bit 1 is set.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class SpiController : public MmioDevice {
public:
    static constexpr uint64_t kBase = 0x24A850000ull;
    static constexpr uint64_t kWindowBytes = 0x110;
    static constexpr uint64_t kControl = 0x00, kStatus = 0x08, kTxFifo = 0x10, kRxFifo = 0x20, kTxCount = 0x34,
                              kIdleTime = 0x3C, kRxCount = 0x4C, kLevels = 0x10C;
    static constexpr uint32_t kControlReset = 0x0C, kStart = 1, kMoved = 1u << 1;
    static constexpr unsigned kFifoWords = 16;

    struct Access {
        uint64_t offset;
        bool write;
        uint32_t value;
        bool operator==(const Access&) const = default;
    };

    SpiController() = default;
    // Timed transfers on `clock`; the model must outlive the SoC.
    SpiController(Clock& clock, uint64_t word_ticks) : clock_(&clock), word_ticks_(word_ticks) {}

    void attach(Bus& bus, uint64_t base = kBase) { bus.map(base, kWindowBytes, this); }
    void set_line(std::function<void(bool)> line) { line_ = std::move(line); }
    // The peer's answer to each word sent.
    void set_peer(std::function<uint32_t(uint32_t)> peer) { peer_ = std::move(peer); }
    // Latches status error bits (2-5) as a bus fault would.
    void raise_error(uint32_t bits);

    uint32_t reg(uint64_t offset) const { return offset < kWindowBytes ? regs_[offset / 4] : 0; }
    void poke(uint64_t offset, uint32_t value);
    unsigned resets() const { return resets_; }
    const std::vector<Access>& log() const { return log_; }
    // Every word that went out on the bus, in order.
    const std::vector<uint32_t>& sent() const { return sent_; }
    bool busy() const { return active_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void control(uint32_t word);
    void step();
    void schedule();
    void update_line();

    std::array<uint32_t, kWindowBytes / 4> regs_{};
    unsigned resets_ = 0;
    std::vector<Access> log_;
    Clock* clock_ = nullptr;
    uint64_t word_ticks_ = 0;
    std::function<void(bool)> line_;
    std::function<uint32_t(uint32_t)> peer_;
    std::deque<uint32_t> tx_, rx_;
    std::vector<uint32_t> sent_;
    uint32_t remaining_ = 0;
    bool active_ = false, scheduled_ = false, line_level_ = false;
};

}  // namespace sim
