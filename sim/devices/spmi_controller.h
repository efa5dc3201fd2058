// The SPMI block: seven request/response queues, the controller's
// arbitration and slave registers, and the devices on the bus
// (`SpmiTarget`, one per slave id 0-15).
//
// Register map (offsets in the block's window of 0x4000 bytes):
//   0x040            global configuration
//   0x050 + 4a       per-slave setting of slave a
//   0x0A0            controller enable
//   0x1000 + q×0x100 queue q (0-5); 0x3000 queue 6. In each queue block:
//     +0x00  status: bit 8 request FIFO empty, bit 24 response FIFO empty
//     +0x04  request FIFO (write)      +0x08  response FIFO (read; 0 when empty)
//     +0x60..+0x7C interrupt status bank (write 1 to clear); request-done is
//            bit 0 of +0x78 (queues 0-5) or of +0x60 (queue 6)
//     +0x80..+0x9C interrupt enable bank, same bit layout
//     +0xA0  arbitration priority       +0xA4  reset: write 1, reads 0 when done
//   0x20A0 + i×0x100, 0x20C0 + i×0x100, 0x30A0: the "hw" and "bl" tables and
//   the "hw" queues' enables (plain registers)
//
// Commands run when a command word with bit 15 (last of a batch) has all its
// data words; then request-done is set. Every command answers a response
// word: bits 0-11 echoed, bit 15 acknowledge (clear for an absent slave),
// for reads one status bit per byte from bit 16 (clear: parity error) and the
// data words, four bytes to a word, lowest first.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/spmi_target.h"

namespace sim {

class SpmiController : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x4000;
    static constexpr unsigned kQueues = 7, kSlaves = 16, kFifoWords = 64;
    static constexpr uint64_t kStatus = 0x00, kRequest = 0x04, kResponse = 0x08, kIrqStatus = 0x60, kIrqEnable = 0x80,
                              kPriority = 0xA0, kReset = 0xA4;
    static constexpr uint32_t kRequestEmpty = 1u << 8, kResponseEmpty = 1u << 24, kAck = 1u << 15, kLast = 1u << 15;

    static constexpr uint64_t queue_base(unsigned q) { return q < 6 ? 0x1000 + q * 0x100ull : 0x3000; }
    // Offset of the queue's request-done bank word (bit 0).
    static constexpr uint64_t done_offset(unsigned q) { return queue_base(q) + kIrqStatus + (q < 6 ? 0x18 : 0); }

    // `clock` runs delayed batches (see set_latency). The model must outlive
    // the SoC (its events sit on the SoC's clock).
    explicit SpmiController(Clock& clock) : clock_(clock) {}

    void attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }
    void add_target(unsigned sid, SpmiTarget* target) { targets_[sid & 0xF] = target; }
    // The block's interrupt line: up while any queue has an enabled status bit.
    void set_line(std::function<void(bool)> line) { line_ = std::move(line); }

    // Ticks between a batch's last command and its execution (0: at once).
    void set_latency(uint64_t ticks) { latency_ = ticks; }
    // A stalled block takes requests but runs none (request-done never comes).
    void set_stalled(bool stalled);
    // Reads of the reset register that stay 1 after a reset (~0u: stuck).
    void set_reset_busy_reads(unsigned reads) { reset_busy_reads_ = reads; }
    // Parity errors: the next read response, or every read of one byte.
    void inject_parity_error() { parity_next_ = true; }
    void inject_parity_error(unsigned sid, uint16_t address) { parity_at_.insert({sid, address}); }
    // Responses: the next command's response echoes wrongly / drops its data.
    void corrupt_next_echo() { bad_echo_next_ = true; }
    void truncate_next_response() { truncate_next_ = true; }

    uint32_t reg(uint64_t offset) const { return offset < kWindowBytes ? regs_[offset / 4] : 0; }
    void poke(uint64_t offset, uint32_t value);
    // The logs keep at least the last kLogKeep entries (a long run would grow
    // them without end); tests read short runs whole.
    static constexpr size_t kLogKeep = 1 << 16;
    // The words written to a queue's request FIFO, in order.
    const std::vector<uint32_t>& requests(unsigned q) const { return queues_[q].log; }
    unsigned resets(unsigned q) const { return queues_[q].resets; }
    // Most words the queue's request FIFO ever held (its depth is kFifoWords;
    // the model keeps what overflows so that a test can see it).
    size_t request_high_water(unsigned q) const { return queues_[q].high_water; }
    // (offset, value) of the register writes outside the queue FIFOs.
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    // A queue's response FIFO: words read from `head` on; emptied (its room
    // kept) once read out, so a steady exchange allocates nothing.
    struct ResponseFifo {
        std::vector<uint32_t> words;
        size_t head = 0;
        bool empty() const { return head == words.size(); }
        void push_back(uint32_t word) { words.push_back(word); }
        uint32_t pop_front() {
            uint32_t word = words[head++];
            if (head == words.size()) clear();
            return word;
        }
        void clear() {
            words.clear();
            head = 0;
        }
    };
    struct Queue {
        std::vector<uint32_t> pending;  // words of the batch being written
        unsigned data_expected = 0;     // data words still due for the last command word
        bool last_seen = false;
        std::deque<std::vector<uint32_t>> batches;  // complete batches waiting to run (spares keep their room)
        ResponseFifo responses;
        std::vector<uint32_t> log;
        unsigned reset_reads = 0;
        unsigned resets = 0;
        size_t waiting = 0;  // request words not yet run
        size_t high_water = 0;
    };

    static constexpr unsigned kBankWords = (kIrqEnable - kIrqStatus) / 4;
    static bool queue_of(uint64_t offset, unsigned* q, uint64_t* reg);
    void note_bank_word(unsigned q, unsigned word);
    uint32_t queue_read(unsigned q, uint64_t reg);
    bool queue_write(unsigned q, uint64_t reg, uint32_t value);
    void push_request(unsigned q, uint32_t word);
    void run_next_batch(unsigned q);
    void run_batch(unsigned q, const std::vector<uint32_t>& words);
    size_t run_command(unsigned q, const std::vector<uint32_t>& words, size_t at);
    void respond(unsigned q, uint32_t command, bool ack, const uint8_t* data, size_t bytes, uint32_t status_bits);
    uint32_t parity_bits(unsigned sid, uint16_t address, unsigned count, bool same_address);
    void reset_queue(unsigned q);
    void update_line();
    void log_write(uint64_t offset, uint32_t value);

    Clock& clock_;
    std::array<uint32_t, kWindowBytes / 4> regs_{};
    std::array<Queue, kQueues> queues_{};
    std::array<SpmiTarget*, kSlaves> targets_{};
    std::function<void(bool)> line_;
    // Bit q * kBankWords + w: word w of queue q's status bank has an enabled
    // bit set (kept at every store, so the line needs no scan of the banks).
    uint64_t live_words_ = 0;
    // Emptied batch vectors, reused for the next batches (a batch runs every
    // few register writes).
    std::vector<std::vector<uint32_t>> spare_batches_;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
    uint64_t latency_ = 0;
    unsigned reset_busy_reads_ = 0;
    bool stalled_ = false;
    bool parity_next_ = false, bad_echo_next_ = false, truncate_next_ = false;
    std::set<std::pair<unsigned, uint16_t>> parity_at_;
    bool line_level_ = false;
};

}  // namespace sim
