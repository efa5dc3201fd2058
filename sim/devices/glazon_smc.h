// Glazon's system management controller on its own mailbox pair: one
// mailbox window (layout of the wrapper's mailbox, channel 0, 128-bit
// messages {payload, endpoint}) on wrapper-internal interrupt lines 6
// (inbox not empty, unmasked) and 7 (outbox not full, unmasked), a key
// store, and a 120-byte shared window in DRAM whose address the SMC
// reports.
//
// Register map (offsets in the window):
//   0x100 / 0x108  interrupt mask set / clear (write 1s; read: the mask)
//   0x110 / 0x114  inbox / outbox control (bit 0 enable, bit 16 full,
//                  bit 17 empty)
//   0x810          inbox read pair (the firmware reads; the second word pops)
//   0x820          outbox send pair (the firmware writes; the second word
//                  pushes, and the SMC answers at once into the inbox)
// Interrupt bits: 4 inbox not empty, 8 outbox not full (masked out of reset).
//
// Commands (8 bytes, little-endian): byte 0 opcode (0x10 read key, 0x11
// write key, 0x17 shared-window address), byte 2 length, bytes 4-7 key.
// Answers: 0x17 the window's 64-bit address; read {0, 0, size, 0, value
// bytes when size <= 4}, a longer value copied to the window; write takes
// `length` bytes from the window. Unknown keys answer result 0x84, another
// opcode 0x85; a write longer than the window 0x86. Every key write is
// logged with its time once the model is given the SoC's clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Clock;
class Dram;
class WrapperIntc;

class GlazonSmc : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x4000;
    static constexpr uint32_t kSharedBytes = 120;
    static constexpr unsigned kInboxLine = 6, kOutboxLine = 7;
    static constexpr uint32_t kInboxNotEmpty = 1u << 4, kOutboxNotFull = 1u << 8;
    static constexpr uint8_t kRead = 0x10, kWrite = 0x11, kSharedAddress = 0x17;
    static constexpr uint8_t kUnknownKey = 0x84, kBadOpcode = 0x85, kTooLong = 0x86;

    struct Command {
        uint32_t endpoint;
        uint64_t payload;
    };
    struct KeyWrite {
        uint64_t time_us;
        uint32_t key;
        std::vector<uint8_t> value;
    };

    GlazonSmc(WrapperIntc& intc, Dram& dram, uint64_t shared_phys);

    // The key store (tests preset and inspect it).
    void set_key(uint32_t key, std::vector<uint8_t> value) { keys_[key] = std::move(value); }
    const std::vector<uint8_t>* key(uint32_t key) const;
    uint64_t shared_phys() const { return shared_phys_; }
    const std::vector<Command>& commands() const { return commands_; }
    void set_clock(const Clock* clock) { clock_ = clock; }
    const std::vector<KeyWrite>& key_writes() const { return key_writes_; }
    // Told of every accepted key write (the board's supplies follow their keys).
    void on_key_write(std::function<void(uint32_t key, const std::vector<uint8_t>& value)> fn) {
        on_key_write_ = std::move(fn);
    }
    // While set, writes of `key` answer this result and change nothing.
    void fail_writes(uint32_t key, uint8_t result) { failing_[key] = result; }
    // While held, answers wait until release() (a slow SMC).
    void hold(bool on);
    size_t inbox_count() const { return inbox_.size(); }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint64_t answer(uint64_t payload);
    void push(uint32_t endpoint, uint64_t payload);
    void update();

    WrapperIntc& intc_;
    Dram& dram_;
    uint64_t shared_phys_;
    std::map<uint32_t, std::vector<uint8_t>> keys_;
    std::vector<Command> commands_;
    const Clock* clock_ = nullptr;
    std::vector<KeyWrite> key_writes_;
    std::function<void(uint32_t, const std::vector<uint8_t>&)> on_key_write_;
    std::map<uint32_t, uint8_t> failing_;
    std::deque<Command> inbox_, held_;
    bool holding_ = false;
    uint32_t mask_ = kInboxNotEmpty | kOutboxNotFull;  // masked out of reset
    uint32_t enable_[2] = {0, 0};
    uint64_t pending_word0_ = 0;
};

}  // namespace sim
