/*
 * Queues DMA commands written to a register window and carries each out in one go when its
 * simulated time has passed. A command write captures its addresses in the queue, schedule_next
 * arms one clock event for the front entry, and finish runs it, latches status and arms the next.
 * Lists go through walk and generic, which move data with four small memory and bus helpers.
 * Errors travel back as status bits, with 0 for success, and update_line turns status and enable
 * into the interrupt level.
 */
#include "sim/devices/isp_piodma.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint64_t kIntStatus = 0x04, kIntEnable = 0x08, kStatus = 0x0C, kBar0 = 0x24, kBar7 = 0x40, kDestLo = 0x44,
                   kDestHi = 0x48, kSrcLo = 0x4C, kSrcHi = 0x50, kCommand = 0x54, kMemReadLo = 0x90, kMemWriteLo = 0x98,
                   kPioReadLo = 0xA0, kPioWriteLo = 0xA8, kMemOutstanding = 0xB0, kPioOutstanding = 0xBC;
constexpr uint32_t kCmdStart = 1u << 0, kCmdCount = 1u << 4, kDone = 1u << 0;
constexpr unsigned kMaxNodes = 1u << 16;  // a list that loops is malformed
constexpr uint64_t kAddressMask = (uint64_t{1} << 36) - 1;

uint32_t kind_of(uint32_t command) { return (command >> 1) & 3; }
uint32_t length_of(uint32_t command) { return (command >> 8) & 0x3FFFFF; }
uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

}  // namespace

IspPioDma::~IspPioDma() {
    // The pending callback holds this object's pointer, so it must not outlive the engine.
    if (event_) clock_.cancel(event_);
}

uint32_t IspPioDma::reg(uint64_t offset) const {
    switch (offset) {
        case kIntStatus: return status_;
        case kIntEnable: return enable_;
        // The running command stays in the queue until it finishes, so it still takes a slot. One
        // queued command and a counter of 3 read as 0x00030003.
        case kStatus: return (kSlots - static_cast<uint32_t>(queue_.size())) | counter_ << 16;
        case kDestLo: return lo(destination_);
        case kDestHi: return hi(destination_);
        case kSrcLo: return lo(source_);
        case kSrcHi: return hi(source_);
        case kMemReadLo: return lo(mem_read_);
        case kMemReadLo + 4: return hi(mem_read_);
        case kMemWriteLo: return lo(mem_write_);
        case kMemWriteLo + 4: return hi(mem_write_);
        case kPioReadLo: return lo(pio_read_);
        case kPioReadLo + 4: return hi(pio_read_);
        case kPioWriteLo: return lo(pio_write_);
        case kPioWriteLo + 4: return hi(pio_write_);
        case kMemOutstanding:
        // One read and one write are shown on either side, and only while a stall holds a queued
        // command.
        case kPioOutstanding: return stalled_ && !queue_.empty() ? 0x00010001u : 0;
        default: break;
    }
    if (offset >= kBar0 && offset <= kBar7) return bars_[(offset - kBar0) / 4];
    auto it = storage_.find(offset);
    return it == storage_.end() ? 0 : it->second;
}

uint64_t IspPioDma::read(uint64_t offset, unsigned width) {
    if (width == 8) return reg(offset) | uint64_t{reg(offset + 4)} << 32;
    return reg(offset);
}

void IspPioDma::write(uint64_t offset, unsigned width, uint64_t value) {
    if (width == 8) {
        // The low half goes first, so an 8-byte write at 0x50 sets the source's high word before
        // the command at 0x54 starts. Each half counts as a write of its own.
        write(offset, 4, lo(value));
        write(offset + 4, 4, hi(value));
        return;
    }
    const uint32_t v = lo(value);
    ++writes_;
    switch (offset) {
        case kIntStatus:
            // Clearing status may drop the line, so the level is worked out again at once.
            status_ &= ~v;
            update_line();
            return;
        case kIntEnable:
            enable_ = v;
            update_line();
            return;
        // Each address half is replaced alone and the other one kept, so the two may be written in
        // either order.
        case kDestLo: destination_ = (destination_ & ~uint64_t{0xFFFFFFFF}) | v; return;
        case kDestHi: destination_ = lo(destination_) | uint64_t{v} << 32; return;
        case kSrcLo: source_ = (source_ & ~uint64_t{0xFFFFFFFF}) | v; return;
        case kSrcHi: source_ = lo(source_) | uint64_t{v} << 32; return;
        case kCommand: start(v); return;
        default: break;
    }
    if (offset >= kBar0 && offset <= kBar7) {
        bars_[(offset - kBar0) / 4] = v;
        return;
    }
    storage_[offset] = v;
}

void IspPioDma::start(uint32_t command) {
    if (!(command & kCmdStart)) return;
    // A start with every slot taken is lost, as a full hardware queue drops it.
    if (queue_.size() >= kSlots) return;
    // The addresses are copied in, so the registers can be set up for the next command while this
    // one waits.
    queue_.push_back({command, source_, destination_});
    ++commands_;
    schedule_next();
}

uint64_t IspPioDma::cost(const Command& c) const {
    // A copy gives its length in bytes and a list in words. At 24 MHz, 100 words add 100 x
    // 24000000 / 100000000 = 24 ticks to the fixed microsecond.
    const uint64_t words = kind_of(c.word) == 2 ? length_of(c.word) / 4 : length_of(c.word);
    return clock_.us_to_ticks(1) + words * clock_.frequency_hz() / 100000000;
}

void IspPioDma::schedule_next() {
    // At most one event is pending: running_ keeps a second start from arming another for the same
    // front entry.
    if (running_ || stalled_ || queue_.empty()) return;
    running_ = true;
    event_ = clock_.schedule_after(cost(queue_.front()), [this] {
        // The event has fired, so its id is dropped first and the destructor will not cancel a
        // stale one.
        event_ = 0;
        finish();
    });
}

void IspPioDma::set_stall(bool on) {
    stalled_ = on;
    // schedule_next does nothing while stalled, so the release has to restart the queue itself.
    if (!on) schedule_next();
}

void IspPioDma::finish() {
    running_ = false;
    if (queue_.empty()) return;
    // The entry is copied because the pop destroys it, and the slot is already free when run
    // touches the bus.
    const Command c = queue_.front();
    queue_.pop_front();
    // A command that met an error stops there but still completes (and
    // counts), with the cause latched beside its completion.
    status_ |= run(c);
    if (c.word & kCmdCount) {
        // Six bits wide: after 63 comes 0.
        counter_ = (counter_ + 1) & 63;
        status_ |= kDone;
    }
    update_line();
    schedule_next();
}

uint32_t IspPioDma::run(const Command& c) {
    const uint32_t length = length_of(c.word);
    if (length == 0) return kErrLength;
    switch (kind_of(c.word)) {
        case 0: return walk(c.source, length, false);
        case 1: return walk(c.source, length, true);
        case 2: {
            if (length % 4) return kErrMalformed;
            // The whole source is read before the destination is touched, so overlapping ranges
            // copy correctly and a bad source leaves the destination unchanged.
            std::vector<uint8_t> bytes(length);
            if (!mem_read(c.source, bytes.data(), length)) return kErrMemory;
            return mem_write(c.destination, bytes.data(), length) ? 0 : kErrMemory;
        }
        default: return kErrMalformed;
    }
}

uint32_t IspPioDma::walk(uint64_t address, uint32_t words, bool read_back) {
    unsigned nodes = 0;
    // words is what is left of the current node, and address is where its next packet starts.
    while (words > 0) {
        uint32_t head = 0;
        if (!mem_read(address, &head, 4)) return kErrMemory;
        if ((head & 0xF) == 0x7) {  // a generic packet, maybe a node with its link
            uint32_t w[6] = {};
            if (words < 4) return kErrMalformed;
            // The two words after the packet are read only if the node still holds them; with four
            // or five words left, this packet is the last.
            const uint32_t n = words >= 6 ? 6 : 4;
            if (!mem_read(address, w, n * 4)) return kErrMemory;
            if (const uint32_t e = generic(w, read_back)) return e;
            ++nodes_;
            if (n < 6) return 0;
            const uint32_t type = w[4] & 3, ext = (w[4] >> 2) & 3, next = (w[4] >> 4) & 0x3FFFFF;
            // Type 3 with extended type 1 makes the low nibble 0x7, so w[4] is already the next
            // packet's header and only the 16 bytes before it are skipped.
            if (type == 3 && ext == 1) {  // no link: the next generic packet follows at once
                address += 16;
                words -= 4;
                continue;
            }
            if (type != 3 || ext != 0 || next == 0) return 0;
            // Only followed links are counted, which ends a list that points back to itself.
            if (++nodes > kMaxNodes) return kErrMalformed;
            // The link's top four bits are address bits 32-35. A link word of 0x10000063 has type
            // 3, extended type 0 and next size 6, and continues at 0x100000000 plus w[5].
            address = (uint64_t{w[4] >> 28} << 32) | w[5];
            words = next;
            continue;
        }
        // The count field holds one less than the number of values, so 0 means one value.
        const uint32_t count = ((head >> 18) & 0xFFF) + 1, select = head >> 30;
        if (words < count + 1 || select > 2) return kErrMalformed;
        const uint64_t target = bar(select) + ((head >> 2) & 0xFFFF) * 4;
        const bool increment = head & 1;
        for (uint32_t i = 0; i < count; ++i) {
            // Without increment each value goes to the same register; the value words in memory
            // always advance.
            const uint64_t reg = target + (increment ? 4 * i : 0), at = address + 4 * (i + 1);
            uint32_t v = 0;
            if (read_back) {
                if (!bus_read(reg, v)) return kErrRegister;
                // Read-back overwrites the value word in the list itself, so the list can be
                // replayed to restore the registers.
                if (!mem_write(at, &v, 4)) return kErrMemory;
            } else {
                if (!mem_read(at, &v, 4)) return kErrMemory;
                if (!bus_write(reg, v)) return kErrRegister;
            }
        }
        address += 4 * (count + 1);
        words -= count + 1;
    }
    return 0;
}

uint32_t IspPioDma::generic(const uint32_t* w, bool read_back) {
    const uint64_t w0 = w[0] | uint64_t{w[1]} << 32, w1 = w[2] | uint64_t{w[3]} << 32;
    const bool buf_inc = (w0 >> 14) & 1, tgt_inc = (w0 >> 15) & 1, buf_pio = (w0 >> 16) & 1, tgt_pio = (w0 >> 17) & 1;
    const uint64_t buffer = bar((w0 >> 18) & 7) + ((w0 >> 24) & kAddressMask);
    // The target offset straddles the two 64-bit words: its low four bits are the top of w0, the
    // other 32 the low half of w1. A top nibble of 4 and w[2] of 0x10 give 0x104.
    const uint64_t target = bar((w0 >> 21) & 7) + (((w0 >> 60) | (w1 & 0xFFFFFFFF) << 4) & kAddressMask);
    const uint32_t bytes = hi(w1);
    if (bytes == 0 || bytes % 4) return kErrMalformed;
    // Checked before the first word moves. With a guard at 0x1000 of 0x100 bytes, 16 bytes to
    // 0x10F8 would end at 0x1108 and are refused.
    if (tgt_pio && tgt_inc)
        for (const Guard& g : guards_)
            if (target >= g.base && target < g.base + g.bytes && target + bytes > g.base + g.bytes) return kErrRegister;
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        const uint64_t b = buffer + (buf_inc ? 4 * i : 0), t = target + (tgt_inc ? 4 * i : 0);
        // Read-back swaps the two sides, and each side keeps its own increment and memory or
        // register choice.
        const uint64_t from = read_back ? t : b, to = read_back ? b : t;
        const bool from_pio = read_back ? tgt_pio : buf_pio, to_pio = read_back ? buf_pio : tgt_pio;
        uint32_t v = 0;
        // Words move one at a time, so those before a failing one stay written.
        if (from_pio ? !bus_read(from, v) : !mem_read(from, &v, 4)) return from_pio ? kErrRegister : kErrMemory;
        if (to_pio ? !bus_write(to, v) : !mem_write(to, &v, 4)) return to_pio ? kErrRegister : kErrMemory;
    }
    return 0;
}

bool IspPioDma::mem_read(uint64_t address, void* out, size_t bytes) {
    // Latched before the check, so after an error the address registers show the access that
    // failed.
    mem_read_ = address;
    const uint8_t* p = dram_.host(address, bytes);
    if (!p) return false;
    std::memcpy(out, p, bytes);
    return true;
}

bool IspPioDma::mem_write(uint64_t address, const void* in, size_t bytes) {
    mem_write_ = address;
    uint8_t* p = dram_.host(address, bytes);
    if (!p) return false;
    std::memcpy(p, in, bytes);
    return true;
}

bool IspPioDma::bus_read(uint64_t address, uint32_t& value) {
    pio_read_ = address;
    uint64_t v = 0;
    if (!bus_.read(address, 4, &v)) return false;
    value = lo(v);
    return true;
}

bool IspPioDma::bus_write(uint64_t address, uint32_t value) {
    pio_write_ = address;
    // Counts attempts, including those the bus refuses.
    ++register_writes_;
    return bus_.write(address, 4, value);
}

void IspPioDma::update_line() {
    const bool level = (status_ & enable_) != 0;
    // The callback hears level changes only, not each status update.
    if (level == level_) return;
    level_ = level;
    if (line_) line_(level);
}

}  // namespace sim
