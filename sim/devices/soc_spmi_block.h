// One controller of the SoC's shared SPMI block as the ISP sees it, written
// from the controller's register map (offsets from the controller window):
//   0x028 master number, 0x040 external interrupt enables, 0x050 + 4n clock
//   pause of n, 0x090 attachment: plain registers
//   0xE00 fault queue status (bit 24 empty, bits 16-18 words held), 0xE08
//   fault FIFO (read pops)
//   per master m at 0x1000 + 0x100 m: +0x00 queue status (bit 9 request FIFO
//   full, bit 24 response FIFO empty, bits 16-22 response words held),
//   +0x04 request FIFO, +0x08 response FIFO, +0x20 + 4w interrupt enable
//   word w (0-8), +0x60 + 4w interrupt status word w (write one to clear),
//   +0xA0 attach, +0xA4 reset (drops the master's FIFOs)
// Vectors: 0-191 and 224-287 the slaves' external interrupts 0-191 and
// 192-255, 192 a response is waiting, 196-223 bus faults.
// Requests: header bits 0-7 the command (0x00-0x0F extended write of
// low nibble + 1 bytes, 0x20-0x2F extended read, 0x30-0x37 / 0x38-0x3F the
// long forms, low three bits the count - 1, 0x40-0x5F register write with
// its byte in bits 24-31, 0x60-0x7F register read, 0x80 register-0 write
// with its 7 bits in 24-30, 0x10-0x16 the bus commands), slave bits 8-11,
// address bits 16-23 (16-31 long, 16-20 register forms); writes carry
// ceil(n / 4) payload words, low byte first. Every command answers one
// response header (the command byte with its count, for the register forms
// the address in bits 0-4, register-0 write its data; slave bits 8-11),
// reads followed by their data words. A command to an absent slave answers
// nothing: it leaves a two-word fault (type 0: command, slave, address;
// then error 1) and raises vector 196.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/spmi_target.h"

namespace sim {

class SocSpmiBlock : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x2000;
    static constexpr unsigned kMasters = 4, kSlaves = 16, kVectorWords = 9, kRequestDepth = 64;
    static constexpr uint64_t kFaultStatus = 0xE00, kFaultFifo = 0xE08, kQueue = 0x1000, kQueueStride = 0x100;
    static constexpr uint64_t kStatus = 0x00, kRequest = 0x04, kResponse = 0x08, kEnable = 0x20, kIrqStatus = 0x60,
                              kReset = 0xA4;
    static constexpr unsigned kResponseVector = 192, kFaultVector = 196;

    explicit SocSpmiBlock(Clock& clock) : clock_(clock) {}
    ~SocSpmiBlock() override;
    void attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }
    void detach(Bus& bus) { bus.unmap(this); }
    void add_target(unsigned sid, SpmiTarget* target) { targets_[sid & 0xF] = target; }
    // Called whenever pending() changes.
    void set_line(std::function<void(bool)> line) { line_ = std::move(line); }
    // An enabled vector of any master is raised.
    bool pending() const { return level_; }

    // A slave raises external interrupt `irq`.
    void external_interrupt(uint8_t irq);
    // A bus fault of `words` (one or two) raising fault vector 196 + `vector`.
    void inject_fault(std::vector<uint32_t> words, unsigned vector = 0);
    // Ticks each command takes on the bus (0: at once).
    void set_latency(uint64_t ticks) { latency_ = ticks; }
    // A stalled controller takes requests and runs none.
    void set_stalled(bool stalled);
    // A response word nobody asked for, to master m.
    void push_response(unsigned m, uint32_t word);
    // The next read response loses its last data word.
    void truncate_next_response() { truncate_next_ = true; }
    // The next command runs at once, its answer comes `us` later (a slave
    // that answers after its master gave up).
    void answer_next_late(uint64_t us) { late_ticks_ = clock_.us_to_ticks(us); }

    // Request words of master m, in order.
    const std::vector<uint32_t>& requests(unsigned m) const { return masters_.at(m).log; }
    unsigned resets(unsigned m) const { return masters_.at(m).resets; }
    uint32_t reg(uint64_t offset) const { return offset < kWindowBytes ? regs_[offset / 4] : 0; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Master {
        std::deque<uint32_t> requests, responses;
        std::vector<uint32_t> log;
        std::array<uint32_t, kVectorWords> enable{}, status{};
        bool scheduled = false;
        unsigned resets = 0;
    };
    void push_request(unsigned m, uint32_t word);
    void schedule(unsigned m);
    void run_ready(unsigned m);
    // Runs the command at the front when all its words are there.
    bool run_front(unsigned m);
    void raise(unsigned m, unsigned vector);
    void answer(unsigned m, std::vector<uint32_t> words);
    void update_line();

    Clock& clock_;
    std::array<uint32_t, kWindowBytes / 4> regs_{};
    std::array<Master, kMasters> masters_{};
    std::array<SpmiTarget*, kSlaves> targets_{};
    std::deque<uint32_t> faults_;
    std::function<void(bool)> line_;
    std::array<Clock::EventId, kMasters> events_{};
    std::vector<Clock::EventId> late_events_;
    uint64_t latency_ = 0, late_ticks_ = 0;
    bool stalled_ = false, truncate_next_ = false, level_ = false;
};

// The SoC's SPMI interrupt summary word: bit i pending for controller i.
class SpmiSummary : public MmioDevice {
public:
    explicit SpmiSummary(std::vector<const SocSpmiBlock*> blocks) : blocks_(std::move(blocks)) {}
    uint64_t read(uint64_t, unsigned) override { return bits(); }
    void write(uint64_t, unsigned, uint64_t) override {}
    uint32_t bits() const;

private:
    std::vector<const SocSpmiBlock*> blocks_;
};

}  // namespace sim
