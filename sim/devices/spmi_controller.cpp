/*
 * Models a block of request and response queues that carries register reads and writes to bus
 * devices. push_request() collects words into a batch, which runs at once, after a latency, or
 * when a stall ends. run_command() then decodes each command, calls the addressed target and
 * queues its response, and run_batch() sets the queue's done bit once the whole batch is through.
 * Stores to the interrupt banks go through poke(), which keeps live_words_ current; update_line()
 * must follow to pass a change on to the interrupt line.
 */
#include "sim/devices/spmi_controller.h"

#include <algorithm>

#include "sim/core/bounded_log.h"

namespace sim {

namespace {

constexpr uint64_t kQueueBlock = 0x100;
constexpr uint32_t kEcho = 0xFFF, kSlaveShift = 8, kAddressShift = 16, kStatusShift = 16;
constexpr uint32_t kEchoCorruption = 1u << kSlaveShift;

template <typename T>
void bound(std::vector<T>& log) {
    bound_log(log, SpmiController::kLogKeep);
}

// A present slave acknowledges kWakeup, but none of its registers is touched. kUnknown is never
// acknowledged, yet still gets a response word.
enum class Kind : uint8_t { kWrite, kRead, kReg0Write, kRegWrite, kWakeup, kUnknown };

struct Decoded {
    Kind kind;
    uint8_t count;       // bytes moved
    uint8_t data_words;  // request data words after the command word
};

constexpr uint8_t words_for(unsigned bytes) { return static_cast<uint8_t>((bytes + 3) / 4); }

// The count is coded in the low bits, less one: code 0x04 writes five bytes and so takes
// words_for(5) = 2 data words. Reads and the one-byte writes take none, since a short write
// carries its byte in the command word itself.
constexpr Decoded decode_code(uint32_t code) {
    auto bytes = [](uint32_t n) { return static_cast<uint8_t>(n); };
    if (code <= 0x0F) return {Kind::kWrite, bytes(code + 1), words_for(code + 1)};
    if (code == 0x13) return {Kind::kWakeup, 0, 0};
    if (code >= 0x20 && code <= 0x2F) return {Kind::kRead, bytes(code - 0x20 + 1), 0};
    if (code >= 0x30 && code <= 0x37) return {Kind::kWrite, bytes(code - 0x30 + 1), words_for(code - 0x30 + 1)};
    if (code >= 0x38 && code <= 0x3F) return {Kind::kRead, bytes(code - 0x38 + 1), 0};
    if (code >= 0x40 && code <= 0x5F) return {Kind::kRegWrite, 1, 0};
    if (code >= 0x60 && code <= 0x7F) return {Kind::kRead, 1, 0};
    if (code >= 0x80) return {Kind::kReg0Write, 1, 0};
    return {Kind::kUnknown, 0, 0};
}

// Every request word is decoded (as it arrives and as it runs): a table
// of the 256 command codes.
constexpr std::array<Decoded, 256> kDecoded = [] {
    std::array<Decoded, 256> table{};
    for (uint32_t code = 0; code < 256; ++code) table[code] = decode_code(code);
    return table;
}();

Decoded decode(uint32_t word) { return kDecoded[word & 0xFF]; }

// Matches codes 0x60 to 0x7F, the range decode_code() maps to one-byte reads; the two must stay in
// step.
bool same_address_read(uint32_t word) { return (word & 0xE0) == 0x60; }

}  // namespace

bool SpmiController::queue_of(uint64_t offset, unsigned* q, uint64_t* reg) {
    constexpr uint64_t first = queue_base(0), last = queue_base(kQueues - 1);
    // The division below relies on queues 0 to 5 lying back to back. Offset 0x1278 then gives
    // queue 2, register 0x78; the last queue sits apart and is matched on its own.
    static_assert(queue_base(kQueues - 2) + kQueueBlock == first + (kQueues - 1) * kQueueBlock);
    if (offset >= first && offset < first + (kQueues - 1) * kQueueBlock) {
        *q = static_cast<unsigned>((offset - first) / kQueueBlock);
        *reg = offset % kQueueBlock;
        return true;
    }
    if (offset >= last && offset < last + kQueueBlock) {
        *q = kQueues - 1;
        *reg = offset - last;
        return true;
    }
    return false;
}

void SpmiController::poke(uint64_t offset, uint32_t value) {
    if (offset >= kWindowBytes) return;
    regs_[offset / 4] = value;
    unsigned q;
    uint64_t r;
    // The modulo folds an enable word onto its status word: 0x98 and 0x78 both give word 6, so a
    // store to either bank refreshes the same bit.
    if (queue_of(offset, &q, &r) && r >= kIrqStatus && r < kPriority)
        note_bank_word(q, static_cast<unsigned>((r - kIrqStatus) / 4) % kBankWords);
}

void SpmiController::note_bank_word(unsigned q, unsigned word) {
    const uint32_t* status = &regs_[(queue_base(q) + kIrqStatus) / 4];
    uint64_t bit = 1ull << (q * kBankWords + word);
    // Seven queues of eight words use 56 of the 64 bits; word 6 of queue 2 is bit 22.
    live_words_ = (status[word] & status[word + kBankWords]) ? live_words_ | bit : live_words_ & ~bit;
}

uint64_t SpmiController::read(uint64_t offset, unsigned) {
    offset &= ~3ull;
    unsigned q;
    uint64_t r;
    if (queue_of(offset, &q, &r)) return queue_read(q, r);
    return reg(offset);
}

void SpmiController::write(uint64_t offset, unsigned, uint64_t value) {
    offset &= ~3ull;
    uint32_t word = static_cast<uint32_t>(value);
    unsigned q;
    uint64_t r;
    if (queue_of(offset, &q, &r) && queue_write(q, r, word)) return;
    log_write(offset, word);
    poke(offset, word);
}

void SpmiController::log_write(uint64_t offset, uint32_t value) {
    writes_.push_back({offset, value});
    bound(writes_);
}

uint32_t SpmiController::queue_read(unsigned q, uint64_t r) {
    Queue& queue = queues_[q];
    switch (r) {
        case kStatus: {
            bool request_empty = queue.pending.empty() && queue.batches.empty();
            return (request_empty ? kRequestEmpty : 0) | (queue.responses.empty() ? kResponseEmpty : 0);
        }
        case kResponse: {
            if (queue.responses.empty()) return 0;
            return queue.responses.pop_front();
        }
        case kReset:
            if (queue.reset_reads == 0) return 0;
            // A setting of 3 reads as 1 three times and then 0; ~0u is not counted down, so it
            // stays 1.
            if (queue.reset_reads != ~0u) --queue.reset_reads;
            return 1;
        default: return reg(queue_base(q) + r);
    }
}

// True when the write was a FIFO or bank access the model handled itself.
bool SpmiController::queue_write(unsigned q, uint64_t r, uint32_t value) {
    uint64_t at = queue_base(q) + r;
    if (r == kRequest) {
        push_request(q, value);
        return true;
    }
    if (r >= kIrqStatus && r < kIrqEnable) {  // write 1 to clear
        log_write(at, value);
        // The clear goes through poke() before update_line(), because the line is worked out from
        // live_words_, which poke() refreshes.
        poke(at, reg(at) & ~value);
        update_line();
        return true;
    }
    if (r >= kIrqEnable && r < kPriority) {
        log_write(at, value);
        poke(at, value);
        update_line();
        return true;
    }
    if (r == kReset && (value & 1)) {
        log_write(at, value);
        reset_queue(q);
        return true;
    }
    return false;
}

void SpmiController::push_request(unsigned q, uint32_t word) {
    Queue& queue = queues_[q];
    queue.log.push_back(word);
    bound(queue.log);
    queue.pending.push_back(word);
    queue.high_water = std::max(queue.high_water, ++queue.waiting);
    // A word that is due as data is only counted, never decoded, so a set bit 15 in it does not
    // end the batch.
    if (queue.data_expected > 0) {
        --queue.data_expected;
    } else {
        queue.data_expected = decode(word).data_words;
        queue.last_seen = (word & kLast) != 0;
    }
    // A last command still waits for its data: a five-byte write closes the batch on the third
    // word, not the first.
    if (!queue.last_seen || queue.data_expected > 0) return;
    queue.last_seen = false;
    if (!stalled_ && latency_ == 0 && queue.batches.empty()) {
        // Nothing waits ahead of it: the batch runs where it was written.
        queue.waiting -= queue.pending.size();
        run_batch(q, queue.pending);
        queue.pending.clear();
        return;
    }
    queue.batches.push_back(std::move(queue.pending));
    // A moved-from vector has unspecified contents, so it is emptied before it takes new words.
    queue.pending.clear();
    if (!spare_batches_.empty()) {
        queue.pending = std::move(spare_batches_.back());
        spare_batches_.pop_back();
    }
    if (stalled_) return;
    // This runs the oldest batch, not necessarily the one just queued. If the latency was set to 0
    // while batches were waiting, order is kept and their pending events run the rest.
    if (latency_ == 0) {
        run_next_batch(q);
    } else {
        clock_.schedule_after(latency_, [this, q] { run_next_batch(q); });
    }
}

void SpmiController::set_stalled(bool stalled) {
    // Stored before the loop, since run_next_batch() does nothing while stalled_ is set and the
    // queues would never drain. The backlog runs at once, without regard to latency_.
    stalled_ = stalled;
    if (stalled) return;
    for (unsigned q = 0; q < kQueues; ++q)
        while (!queues_[q].batches.empty()) run_next_batch(q);
}

void SpmiController::run_next_batch(unsigned q) {
    Queue& queue = queues_[q];
    if (stalled_ || queue.batches.empty()) return;  // a reset dropped it
    // The batch is taken off the queue before it runs, and its vector goes back to the spares
    // afterwards with its room kept.
    std::vector<uint32_t> words = std::move(queue.batches.front());
    queue.batches.pop_front();
    queue.waiting -= words.size();
    run_batch(q, words);
    words.clear();
    if (spare_batches_.size() < kQueues) spare_batches_.push_back(std::move(words));
}

void SpmiController::run_batch(unsigned q, const std::vector<uint32_t>& words) {
    for (size_t at = 0; at < words.size();) at = run_command(q, words, at);
    // Set once per batch, after all its responses are queued, so whoever sees the done bit finds
    // them ready to read.
    poke(done_offset(q), reg(done_offset(q)) | 1);
    update_line();
}

uint32_t SpmiController::parity_bits(unsigned sid, uint16_t address, unsigned count, bool same_address) {
    uint32_t bad = 0;
    // The one-shot error marks only the first byte, and is used up by the next read that a present
    // slave acknowledges.
    if (parity_next_) {
        bad |= 1;
        parity_next_ = false;
    }
    for (unsigned i = 0; i < count && !parity_at_.empty(); ++i) {
        uint16_t a = same_address ? address : static_cast<uint16_t>(address + i);
        // With an error injected at 0x102, a four-byte read from 0x100 gives 0b100, and the
        // response status becomes 0xF & ~4 = 0xB.
        if (parity_at_.count({sid, a})) bad |= 1u << i;
    }
    return bad;
}

// Runs the command at words[at]; answers the index of the next one.
size_t SpmiController::run_command(unsigned q, const std::vector<uint32_t>& words, size_t at) {
    uint32_t word = words[at];
    Decoded d = decode(word);
    unsigned sid = (word >> kSlaveShift) & 0xF;
    uint16_t address = static_cast<uint16_t>(word >> kAddressShift);
    SpmiTarget* target = targets_[sid];
    bool ack = target != nullptr && d.kind != Kind::kUnknown;
    // This step must match the data words push_request() waited for, or data would be decoded as
    // commands.
    size_t next = at + 1 + d.data_words;
    if (d.kind == Kind::kRead) {
        uint8_t data[16] = {};  // a read moves at most 16 bytes
        bool same = same_address_read(word);
        if (ack) target->read_burst(address, d.count, same, data);
        // At most 16 bytes are read, so the shift stays in range and the status bits fit the upper
        // half of the response word.
        uint32_t all = (1u << d.count) - 1;
        uint32_t status = ack ? all & ~parity_bits(sid, address, d.count, same) : 0;
        // An absent slave still yields zeroed data words, so the length of a read's response does
        // not depend on the acknowledge.
        respond(q, word, ack, data, d.count, status);
        return next;
    }
    if (ack && d.kind == Kind::kWrite) {
        // Bytes are taken lowest first: byte 5 comes from bits 8-15 of the second data word.
        for (unsigned i = 0; i < d.count && at + 1 + i / 4 < words.size(); ++i)
            target->write(static_cast<uint16_t>(address + i),
                          static_cast<uint8_t>(words[at + 1 + i / 4] >> (8 * (i % 4))));
    } else if (ack && d.kind == Kind::kRegWrite) {
        target->write(address & 0xFF, static_cast<uint8_t>(word >> 24));
    } else if (ack && d.kind == Kind::kReg0Write) {
        target->write(0, static_cast<uint8_t>(word & 0x7F));
    }
    respond(q, word, ack, nullptr, 0, 0);
    return next;
}

void SpmiController::respond(unsigned q, uint32_t command, bool ack, const uint8_t* data, size_t bytes,
                             uint32_t status_bits) {
    Queue& queue = queues_[q];
    uint32_t echo = command & kEcho;
    if (bad_echo_next_) {
        // Flips the lowest slave id bit, so the echo names a neighbouring slave while the command
        // code stays intact.
        echo ^= kEchoCorruption;
        bad_echo_next_ = false;
    }
    queue.responses.push_back(echo | (ack ? kAck : 0) | (status_bits << kStatusShift));
    if (data == nullptr) return;
    // Tested after the return above, so a write's response does not use up the flag; it waits for
    // the next read.
    if (truncate_next_) {
        truncate_next_ = false;
        return;
    }
    for (size_t i = 0; i < bytes; i += 4) {
        uint32_t packed = 0;
        // Bytes 11 22 33 44 55 (hex) become 0x44332211 and 0x00000055; unused high bytes are zero.
        for (size_t b = 0; b < 4 && i + b < bytes; ++b) packed |= uint32_t{data[i + b]} << (8 * b);
        queue.responses.push_back(packed);
    }
}

// Drops all queued words and responses but leaves the request log, the high-water mark and the
// interrupt banks, so a done bit already set stays set.
void SpmiController::reset_queue(unsigned q) {
    Queue& queue = queues_[q];
    queue.pending.clear();
    queue.batches.clear();
    queue.responses.clear();
    queue.data_expected = 0;
    queue.last_seen = false;
    queue.waiting = 0;
    queue.reset_reads = reset_busy_reads_;
    ++queue.resets;
}

void SpmiController::update_line() {
    bool level = live_words_ != 0;
    if (level == line_level_) return;
    // Stored before the callback, so a register access made from inside it compares against the
    // new level and does not report it twice.
    line_level_ = level;
    if (line_) line_(level);
}

}  // namespace sim
