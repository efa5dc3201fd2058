// The performance-state driver's register banks and the request registers.
//
// Bank b at kPstateBankBase + b * kPstateBankStride:
//   status  (+0x00, read): bit 31 busy, bits 16-19 current encoding
//   request (+0x04): low 4 bits, the wanted encoding; a write starts a
//            transition that ends after the transition time
//   ack     (+0x08, write 1): drops the bank's completion line
//   mirror  (+0x10, bank 0 only): every value written is recorded
// A bank with a completion line raises it when its transition ends.
//
// Request registers: 32-bit words at kRequestRegisterBase, plain storage.
// Their doorbell register at kRequestDoorbellBase: ring (+0, write 1s),
// clear (+4, write 1s), pending (+8); bit b held raises line 32 + b.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class PstateBanks : public MmioDevice {
public:
    PstateBanks(Clock& clock, std::function<void(unsigned, bool)> set_line);
    void attach(Bus& bus);
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    void set_transition_us(uint64_t us) { transition_us_ = us; }
    // The bank's encoding as if the block had reset to it.
    void set_encoding(unsigned bank, uint32_t encoding);
    uint32_t encoding(unsigned bank) const;
    bool busy(unsigned bank) const;
    // Every encoding written to a bank's request register, in order (these
    // logs keep at least the latest kModelLogKeep).
    const std::vector<uint32_t>& requests(unsigned bank) const;
    const std::vector<uint32_t>& mirror_writes() const { return mirror_; }

private:
    struct Bank {
        uint32_t encoding = 0;
        uint32_t request = 0;
        bool busy = false;
        Clock::EventId done = 0;
        std::vector<uint32_t> requests;
    };
    void start(unsigned bank, uint32_t value);
    void finish(unsigned bank);

    Clock& clock_;
    std::function<void(unsigned, bool)> set_line_;
    std::vector<Bank> banks_;
    std::vector<uint32_t> mirror_;
    uint64_t transition_us_;
};

class RequestRegisters : public MmioDevice {
public:
    ~RequestRegisters() override;
    explicit RequestRegisters(std::function<void(unsigned, bool)> set_line);
    void attach(Bus& bus);
    void detach(Bus& bus);
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;
    // What an agent writes (byte offset of the word in the window).
    void put(uint64_t offset, uint32_t value);
    uint32_t get(uint64_t offset) const;
    // An agent's request: the word for register n of bank 0, then its doorbell.
    void request(uint32_t n, uint32_t value);
    void ring(uint32_t bits);
    uint32_t pending() const { return pending_; }

private:
    class Doorbell;
    void clear(uint32_t bits);

    std::function<void(unsigned, bool)> set_line_;
    std::vector<uint32_t> words_;
    std::unique_ptr<Doorbell> doorbell_;
    uint32_t pending_ = 0;
};

// The set make_zura_pstate_models returns.
class PstateModels : public BoardExtension {
public:
    PstateModels(Clock& clock, Bus& bus, std::function<void(unsigned, bool)> set_line);
    ~PstateModels() override;
    PstateBanks& banks() { return banks_; }
    RequestRegisters& requests() { return requests_; }

private:
    Bus& bus_;
    PstateBanks banks_;
    RequestRegisters requests_;
};

}  // namespace sim
