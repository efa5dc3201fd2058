/*
 * Models the controller's queues and interrupt vectors. A word written to a master's request FIFO
 * goes through push_request() and schedule() to run_front(), which runs a complete command against
 * its SpmiTarget and queues the answer or a fault. Both end in raise(), which latches a status bit
 * and lets update_line() recompute the one output line shared by all masters. Stalling and latency
 * decide when commands run, and the summary device gathers the lines of several controllers.
 */
#include "sim/devices/soc_spmi_block.h"

namespace sim {

namespace {

constexpr uint64_t kMasterNumber = 0x028;
constexpr uint32_t kRequestFull = 1u << 9, kResponseEmpty = 1u << 24, kFaultEmpty = 1u << 24;
constexpr uint32_t kNoAck = 1;  // fault error code of an absent slave

enum class Op { kExtWrite, kExtRead, kLongWrite, kLongRead, kRegWrite, kRegRead, kReg0Write, kBus, kUnknown };

struct Command {
    Op op;
    unsigned bytes;
    unsigned payload_words;
};

// Uses the low byte only. For example 0x05 is an extended write of 6 bytes with 2 payload words,
// and 0x23 an extended read of 4 bytes with none. Register writes carry their byte in the header,
// so they need no payload.
Command decode(uint32_t header) {
    const uint32_t b = header & 0xFF;
    auto words = [](unsigned n) { return (n + 3) / 4; };
    if (b <= 0x0F) return {Op::kExtWrite, (b & 0xF) + 1, words((b & 0xF) + 1)};
    if (b >= 0x10 && b <= 0x16) return {Op::kBus, 0, 0};
    if (b >= 0x20 && b <= 0x2F) return {Op::kExtRead, (b & 0xF) + 1, 0};
    if (b >= 0x30 && b <= 0x37) return {Op::kLongWrite, (b & 7) + 1, words((b & 7) + 1)};
    if (b >= 0x38 && b <= 0x3F) return {Op::kLongRead, (b & 7) + 1, 0};
    if (b >= 0x40 && b <= 0x5F) return {Op::kRegWrite, 1, 0};
    if (b >= 0x60 && b <= 0x7F) return {Op::kRegRead, 1, 0};
    if (b >= 0x80) return {Op::kReg0Write, 1, 0};
    return {Op::kUnknown, 0, 0};
}

}  // namespace

// The scheduled callbacks capture `this`, so they must not outlive the block.
SocSpmiBlock::~SocSpmiBlock() {
    for (unsigned m = 0; m < kMasters; ++m)
        if (masters_[m].scheduled) clock_.cancel(events_[m]);
    for (Clock::EventId e : late_events_) clock_.cancel(e);
}

uint64_t SocSpmiBlock::read(uint64_t offset, unsigned) {
    offset &= ~3ull;
    if (offset == kFaultStatus) {
        // The count field has three bits, so it saturates at 7.
        const uint32_t n = static_cast<uint32_t>(faults_.size() > 7 ? 7 : faults_.size());
        return (faults_.empty() ? kFaultEmpty : 0) | n << 16;
    }
    if (offset == kFaultFifo) {
        if (faults_.empty()) return 0;
        const uint32_t w = faults_.front();
        faults_.pop_front();
        return w;
    }
    // Offset 0x1108, for example, is master 1, register 0x08.
    if (offset >= kQueue && offset < kQueue + kMasters * kQueueStride) {
        Master& q = masters_[(offset - kQueue) / kQueueStride];
        const uint64_t r = (offset - kQueue) % kQueueStride;
        if (r == kStatus) {
            const uint32_t n = static_cast<uint32_t>(q.responses.size() > 0x7F ? 0x7F : q.responses.size());
            return (q.requests.size() >= kRequestDepth ? kRequestFull : 0) |
                   (q.responses.empty() ? kResponseEmpty : 0) | n << 16;
        }
        if (r == kResponse) {
            if (q.responses.empty()) return 0;
            const uint32_t w = q.responses.front();
            q.responses.pop_front();
            return w;
        }
        if (r >= kEnable && r < kEnable + 4 * kVectorWords) return q.enable[(r - kEnable) / 4];
        if (r >= kIrqStatus && r < kIrqStatus + 4 * kVectorWords) return q.status[(r - kIrqStatus) / 4];
    }
    return reg(offset);
}

void SocSpmiBlock::write(uint64_t offset, unsigned, uint64_t value) {
    offset &= ~3ull;
    // Keeps the regs_ index at the end in range.
    if (offset >= kWindowBytes) return;
    const uint32_t v = static_cast<uint32_t>(value);
    if (offset >= kQueue && offset < kQueue + kMasters * kQueueStride) {
        const unsigned m = static_cast<unsigned>((offset - kQueue) / kQueueStride);
        Master& q = masters_[m];
        const uint64_t r = (offset - kQueue) % kQueueStride;
        if (r == kRequest) return push_request(m, v);
        if (r >= kEnable && r < kEnable + 4 * kVectorWords) {
            q.enable[(r - kEnable) / 4] = v;
            return update_line();
        }
        if (r >= kIrqStatus && r < kIrqStatus + 4 * kVectorWords) {
            // Status bits are latched, not derived from the queues: clearing the response vector
            // holds even while words wait, until the next answer raises it again.
            q.status[(r - kIrqStatus) / 4] &= ~v;
            return update_line();
        }
        // An event already scheduled stays; it finds the queue empty and does nothing. Status bits
        // and the request log stay as well.
        if (r == kReset && (v & 1)) {
            q.requests.clear();
            q.responses.clear();
            ++q.resets;
            return;
        }
    }
    regs_[offset / 4] = v;
}

void SocSpmiBlock::push_request(unsigned m, uint32_t word) {
    Master& q = masters_[m];
    q.log.push_back(word);
    q.requests.push_back(word);
    schedule(m);
}

void SocSpmiBlock::schedule(unsigned m) {
    Master& q = masters_[m];
    // At most one event per master is outstanding, so its commands run one after another.
    if (stalled_ || q.scheduled) return;
    // Without latency the command runs inside the register write, and its answer is normally
    // queued when that write returns.
    if (latency_ == 0) return run_ready(m);
    q.scheduled = true;
    events_[m] = clock_.schedule_after(latency_, [this, m] {
        // Cleared first, or the schedule() below would return at once and the chain would stop.
        masters_[m].scheduled = false;
        if (run_front(m)) schedule(m);
    });
}

void SocSpmiBlock::run_ready(unsigned m) {
    // stalled_ is tested each round because a command calls out to targets and line_, which may
    // change it.
    while (!stalled_ && run_front(m)) {}
}

void SocSpmiBlock::set_stalled(bool stalled) {
    stalled_ = stalled;
    if (!stalled)
        for (unsigned m = 0; m < kMasters; ++m) schedule(m);
}

// Returns false, consuming nothing, when the front command is missing or still lacks payload
// words; the next pushed word tries again. Returns true once a command has been taken off the
// queue, even if it was unknown or met an absent slave.
bool SocSpmiBlock::run_front(unsigned m) {
    Master& q = masters_[m];
    if (q.requests.empty()) return false;
    const uint32_t h = q.requests.front();
    const Command c = decode(h);
    if (q.requests.size() < 1 + c.payload_words) return false;
    std::vector<uint32_t> payload(q.requests.begin() + 1, q.requests.begin() + 1 + c.payload_words);
    // Removed before any call to a target or line_, so a request pushed from there cannot run this
    // command twice.
    q.requests.erase(q.requests.begin(), q.requests.begin() + 1 + c.payload_words);
    const unsigned sid = (h >> 8) & 0xF;
    SpmiTarget* t = targets_[sid];
    const bool long_form = c.op == Op::kLongRead || c.op == Op::kLongWrite;
    const bool reg_form = c.op == Op::kRegRead || c.op == Op::kRegWrite;
    const uint16_t address = static_cast<uint16_t>(long_form  ? h >> 16
                                                   : reg_form ? (h >> 16) & 0x1F
                                                              : (h >> 16) & 0xFF);
    // Unknown commands vanish without a response or a fault.
    if (c.op == Op::kUnknown) return true;
    if (c.op != Op::kBus && !t) {
        // Command 0x23 to absent slave 5 at address 0x10 leaves 0x00100523, then the error word.
        faults_.push_back((h & 0xFF) | sid << 8 | uint32_t{address & 0xFFu} << 16);
        faults_.push_back(kNoAck);
        raise(m, kFaultVector);
        return true;
    }
    // A target may declare an address fixed; then every byte of the command goes to that address
    // instead of successive ones.
    const bool fixed = t && t->fixed_address(address);
    auto at = [&](unsigned i) { return static_cast<uint16_t>(fixed ? address : address + i); };
    uint32_t header = (h & 0xFF) | sid << 8;
    std::vector<uint8_t> data;
    switch (c.op) {
        case Op::kExtWrite:
        case Op::kLongWrite:
            // Byte 5 of the data, for instance, comes from bits 8-15 of payload word 1.
            for (unsigned i = 0; i < c.bytes; ++i)
                t->write(at(i), static_cast<uint8_t>(payload[i / 4] >> (8 * (i % 4))));
            break;
        case Op::kExtRead:
        case Op::kLongRead:
            for (unsigned i = 0; i < c.bytes; ++i) data.push_back(t->read(at(i)));
            break;
        case Op::kRegWrite:
            t->write(address, static_cast<uint8_t>(h >> 24));
            // The low bits are rebuilt from the address: a write with command 0x40 to address 0x12
            // answers 0x52.
            header = (0x40 | address) | sid << 8;
            break;
        case Op::kRegRead:
            data.push_back(t->read(address));
            header = (0x60 | address) | sid << 8;
            break;
        case Op::kReg0Write:
            t->write(0, static_cast<uint8_t>((h >> 24) & 0x7F));
            header = (0x80 | ((h >> 24) & 0x7F)) | sid << 8;
            break;
        default:
            header = h & 0x3FFF;  // bus commands: the command and its ids
            break;
    }
    std::vector<uint32_t> out{header};
    size_t words = (data.size() + 3) / 4;
    // Stays armed across commands without read data. A read of up to 4 bytes then answers its
    // header alone.
    if (words && truncate_next_) {
        --words;
        truncate_next_ = false;
    }
    for (size_t w = 0; w < words; ++w) {
        uint32_t packed = 0;
        for (size_t b = 0; b < 4 && 4 * w + b < data.size(); ++b) packed |= uint32_t{data[4 * w + b]} << (8 * b);
        out.push_back(packed);
    }
    // The target has already been accessed; only the answer waits, so answers to later commands
    // may overtake it.
    if (late_ticks_) {
        late_events_.push_back(clock_.schedule_after(late_ticks_, [this, m, out] { answer(m, out); }));
        late_ticks_ = 0;
        return true;
    }
    answer(m, std::move(out));
    return true;
}

void SocSpmiBlock::answer(unsigned m, std::vector<uint32_t> words) {
    // All words are queued before the interrupt, since line_ may react by reading the FIFO at
    // once.
    for (uint32_t w : words) masters_[m].responses.push_back(w);
    raise(m, kResponseVector);
}

void SocSpmiBlock::push_response(unsigned m, uint32_t word) {
    masters_.at(m).responses.push_back(word);
    raise(m, kResponseVector);
}

void SocSpmiBlock::external_interrupt(uint8_t irq) {
    // Skips the vectors used for responses and faults: irq 191 stays 191, irq 192 becomes 224.
    const unsigned vector = irq < 192 ? irq : irq + 32u;
    raise(static_cast<unsigned>(reg(kMasterNumber) & 3), vector);
}

void SocSpmiBlock::inject_fault(std::vector<uint32_t> words, unsigned vector) {
    for (uint32_t w : words) faults_.push_back(w);
    // The modulo keeps the vector within 196-223.
    raise(static_cast<unsigned>(reg(kMasterNumber) & 3), kFaultVector + (vector % 28));
}

void SocSpmiBlock::raise(unsigned m, unsigned vector) {
    // Vector 196 is bit 4 of word 6.
    masters_[m].status[vector / 32] |= 1u << (vector % 32);
    update_line();
}

void SocSpmiBlock::update_line() {
    bool level = false;
    for (const Master& q : masters_)
        for (unsigned w = 0; w < kVectorWords; ++w) level = level || (q.status[w] & q.enable[w]);
    if (level == level_) return;
    // Stored before the callback so that pending() and any nested update already see the new
    // level.
    level_ = level;
    if (line_) line_(level);
}

uint32_t SpmiSummary::bits() const {
    uint32_t b = 0;
    // A null entry leaves its bit clear. The list may hold at most 32 controllers, one per bit.
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i] && blocks_[i]->pending()) b |= 1u << i;
    return b;
}

}  // namespace sim
