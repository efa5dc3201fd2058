// One of the ISP's two PIO-DMA engines: it walks packet lists in DRAM and
// writes (or reads back) registers on the bus, or copies memory.
//
// Registers (32-bit, from the engine's base):
//   0x04 interrupt status; writing a value clears those bits. Bit 0 a
//        counted command completed; bits 1-4 error causes: 1 malformed
//        list (a packet runs past its command, an unknown link), 2 a
//        register-side access nobody answers, 3 a memory-side address
//        outside DRAM, 4 a zero-length command
//   0x08 interrupt enable (the line is high while status & enable != 0)
//   0x0C status: bits 0-5 free command slots, bits 16-21 completion
//        counter (commands with bit 4, modulo 64)
//   0x24 + 4i, i = 0-7: BARi, a 36-bit address shifted right by 4
//   0x44/0x48 destination, 0x4C/0x50 source (low, high)
//   0x54 command: bit 0 start, bits 1-2 kind (0 list, 1 read-back, 2 copy),
//        bit 4 count and interrupt, bits 8-29 length (words for kinds 0
//        and 1, bytes for kind 2)
//   0x90-0xAC most recent memory-side and register-side read and write
//        addresses (low, high); 0xB0, 0xBC outstanding reads (bits 0-15)
//        and writes (16-31) of each side, non-zero while a command stalls
// Any other offset is plain storage (the tunables' writes land there).
//
// A list (kind 0) holds 32-bit register-write packets (bit 0 increment,
// bits 2-17 word offset, 18-29 count - 1, 30-31 BAR0/1/2, then the values)
// and 16-byte generic packets (low nibble 0x7: buffer and target sides,
// each memory through BAR4-7 or register space through its BAR, with
// bursts incrementing or not). Two words after a generic packet are its
// link: type 3, extended type 0 and a non-zero next size continue at the
// next node; another generic packet there (type 3, extended type 1)
// follows at once, as an operation's back-to-back headers do; anything
// else ends the command. Kind 1 walks the same list
// with data going from target to buffer (a 32-bit packet reads its
// registers into its value words). Kind 2 copies length bytes from source
// to destination.
//
// Commands take a few slots and run in order, each 1 us plus 10 ns a word;
// one that meets an error stops at it, latches the cause and still
// completes. A stall holds them (nothing completes) until released.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"

namespace sim {

class IspPioDma : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x2000;
    static constexpr uint32_t kSlots = 4;
    static constexpr uint32_t kErrMalformed = 1u << 1, kErrRegister = 1u << 2, kErrMemory = 1u << 3,
                              kErrLength = 1u << 4;

    IspPioDma(Clock& clock, Bus& bus, Dram& dram, std::function<void(bool)> line)
        : clock_(clock), bus_(bus), dram_(dram), line_(std::move(line)) {}
    ~IspPioDma() override;
    void attach(uint64_t base) { bus_.map(base, kWindowBytes, this); }
    void detach() { bus_.unmap(this); }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    uint32_t reg(uint64_t offset) const;
    void set_stall(bool on);
    // Commands accepted and the lists they ran (kind 0 and 1 nodes walked).
    unsigned commands() const { return commands_; }
    unsigned nodes() const { return nodes_; }
    unsigned register_writes() const { return register_writes_; }
    // Register writes the engine's window took, of every kind.
    unsigned writes() const { return writes_; }
    size_t queued() const { return queue_.size(); }
    // A register window that a generic packet's target may start in only
    // when the whole packet ends inside it too (else a register-side error,
    // nothing written).
    void guard(uint64_t base, uint64_t bytes) { guards_.push_back({base, bytes}); }
    // Sets the completion counter, as a wrap test needs.
    void set_counter(uint32_t value) { counter_ = value & 63; }

private:
    struct Command {
        uint32_t word;
        uint64_t source, destination;
    };
    void start(uint32_t command);
    void schedule_next();
    void finish();
    uint32_t run(const Command& c);
    uint32_t walk(uint64_t address, uint32_t words, bool read_back);
    uint32_t generic(const uint32_t* w, bool read_back);
    bool mem_read(uint64_t address, void* out, size_t bytes);
    bool mem_write(uint64_t address, const void* in, size_t bytes);
    bool bus_read(uint64_t address, uint32_t& value);
    bool bus_write(uint64_t address, uint32_t value);
    uint64_t bar(unsigned i) const { return uint64_t{bars_[i]} << 4; }
    uint64_t cost(const Command& c) const;
    void update_line();

    Clock& clock_;
    Bus& bus_;
    Dram& dram_;
    std::function<void(bool)> line_;
    std::map<uint64_t, uint32_t> storage_;
    struct Guard {
        uint64_t base, bytes;
    };
    std::vector<Guard> guards_;
    uint32_t status_ = 0, enable_ = 0, counter_ = 0;
    uint32_t bars_[8] = {};
    uint64_t destination_ = 0, source_ = 0;
    uint64_t mem_read_ = 0, mem_write_ = 0, pio_read_ = 0, pio_write_ = 0;
    std::deque<Command> queue_;
    bool running_ = false, stalled_ = false, level_ = false;
    Clock::EventId event_ = 0;
    unsigned commands_ = 0, nodes_ = 0, register_writes_ = 0, writes_ = 0;
};

}  // namespace sim
