/*
 * Collects command bytes in a low and a high priority FIFO and plays each complete command against
 * the attached SMBus targets. Register writes feed run(), which picks a command, has execute()
 * talk to the target and finish() record the result and raise interrupts, either at once or after
 * the bus time when a clock is set. A refused command goes back to the front and holds its FIFO
 * until a manual control write releases it.
 */
#include "sim/devices/vorod_sib.h"

namespace sim {
namespace {
constexpr uint8_t kControl = 0x00, kWatermark = 0x01, kTiming = 0x0B, kLpw = 0x11, kLpr = 0x13, kNack0 = 0x15,
                  kNack1 = 0x16, kManual = 0x17, kBusy = 0x19, kLastInt = 0x1A, kLastCommand = 0x1C, kEnd = 0x1D,
                  kError0 = 0x1F, kError1 = 0x20, kWarn = 0x21, kCmdFifo = 0xE0, kReadFifo = 0xE2;
constexpr uint8_t kRunning = 1, kFlushAll = 0xFD, kNackLine = 21, kErrorLine0 = 26;
// Indexed by priority, low first. Manual value 0x18 skips one low priority command, while 0x10
// empties that command FIFO.
constexpr uint8_t kSkip[2] = {0x10, 0x40}, kFlushRead[2] = {0x20, 0x80}, kWhole = 0x08;
constexpr uint8_t kDoneLine[2] = {30, 22};
constexpr uint8_t kBusyValue = 0x01;

struct Speed {
    uint32_t hz;
    uint8_t regs[5];
};
constexpr Speed kSpeeds[] = {{100000, {0x5A, 0x5A, 0x3A, 0x3B, 0xBA}},
                             {400000, {0x15, 0x19, 0x16, 0x3D, 0x66}},
                             {1000000, {0x08, 0x0A, 0x05, 0x37, 0x44}}};
}  // namespace

VorodSib::~VorodSib() {
    // The pending event captures this block; busy_ is set exactly while such an event is
    // outstanding.
    if (busy_ && clock_) clock_->cancel(event_);
}

// Timing registers never written read as the 1 MHz set, so a fresh block runs at that speed. A
// register written with 0 is present in the map and reads 0, not the default.
uint8_t VorodSib::reg(uint8_t offset) const {
    auto it = regs_.find(offset);
    if (it != regs_.end()) return it->second;
    if (offset >= kTiming && offset < kTiming + 5) return kSpeeds[2].regs[offset - kTiming];  // reset: 1 MHz
    return 0;
}

// All five values must match one set. While the firmware is partway through changing them, the
// result is normally the 100 kHz fallback.
uint32_t VorodSib::speed_hz() const {
    for (const Speed& s : kSpeeds) {
        bool all = true;
        for (unsigned i = 0; i < 5; ++i) all = all && reg(static_cast<uint8_t>(kTiming + i)) == s.regs[i];
        if (all) return s.hz;
    }
    return kSpeeds[0].hz;
}

// The sub-address phase of a combined read ends with a repeated START.
bool VorodSib::leaves_open(uint8_t header, uint8_t length, uint8_t address) const {
    // A read always ends with a stop, whatever its header says.
    if (address & 1) return false;
    return b0_ ? (length & 0x40) != 0 : (header & 0x04) != 0;
}

// A read command is 3 bytes long, because its length counts bytes to fetch. A write also carries
// its data: base revision length 5 makes 8 bytes, and B0 length byte 0x40 means one data byte, so
// 4 in all.
size_t VorodSib::command_size(const std::deque<uint8_t>& q) const {
    if (q.size() < 3) return 0;
    const size_t n = b0_ ? (q[1] & 0x3F) + 1u : q[1];
    const size_t size = (q[2] & 1) ? 3 : 3 + n;
    return q.size() >= size ? size : 0;
}

uint8_t VorodSib::read(uint8_t offset) {
    if (offset >= kLpw && offset < kLpw + 4) {
        // The four occupancies alternate low and high priority, commands first: 0x14 gives index 1
        // and the read FIFO.
        const Fifo& f = fifo_[(offset - kLpw) & 1];
        const size_t n = offset < kLpr ? f.cmd.size() : f.rd.size();
        return static_cast<uint8_t>(n > 0xFF ? 0xFF : n);
    }
    if (offset == kBusy) return busy_ || stuck_ ? kBusyValue : 0;
    if (offset == kReadFifo || offset == kReadFifo + 1) {
        auto& rd = fifo_[offset - kReadFifo].rd;
        if (rd.empty()) return 0;
        const uint8_t b = rd.front();
        rd.pop_front();
        return b;
    }
    return reg(offset);
}

void VorodSib::write(uint8_t offset, uint8_t value) {
    if (offset == kCmdFifo || offset == kCmdFifo + 1) {
        const unsigned prio = offset - kCmdFifo;
        // Logged before the space check, so commands() also shows bytes the full FIFO refused.
        seen_[prio].push_back(value);
        if (fifo_[prio].cmd.size() >= kCmdBytes[prio]) return fifo_error(static_cast<uint8_t>(1u << prio));
        fifo_[prio].cmd.push_back(value);
        watermarks();
        return run();
    }
    if (offset == kManual) return manual(value);
    if (offset == kError0 || offset == kError1) {
        regs_[offset] = reg(offset) & static_cast<uint8_t>(~value);
        return;
    }
    // The value is stored before run() is called, since run() reads the control register to decide
    // whether it may start.
    regs_[offset] = value;
    if (offset == kControl && value == kRunning) run();
}

void VorodSib::fifo_error(uint8_t bits) {
    regs_[kError1] = reg(kError1) | bits;
    if (raise_) raise_(static_cast<uint8_t>(kErrorLine0 + index_));
}

void VorodSib::raise_fifo_error(uint8_t bits) { fifo_error(bits); }

void VorodSib::raise_error0(uint8_t bits) {
    regs_[kError0] = reg(kError0) | bits;
    if (raise_) raise_(static_cast<uint8_t>(kErrorLine0 + index_));
}

// Warnings in HPW, LPW, HPR, LPR order against watermarks LPW, HPW, LPR, HPR.
void VorodSib::watermarks() {
    const size_t level[4] = {fifo_[1].cmd.size(), fifo_[0].cmd.size(), fifo_[1].rd.size(), fifo_[0].rd.size()};
    const uint8_t mark[4] = {reg(kWatermark + 1), reg(kWatermark), reg(kWatermark + 3), reg(kWatermark + 2)};
    for (unsigned i = 0; i < 4; ++i)
        if (mark[i] && level[i] >= mark[i]) regs_[static_cast<uint8_t>(kWarn + i)] = 1;
}

void VorodSib::skip_front(Fifo& f) {
    // Drop the front command and, when it left the bus open, the one it leads.
    for (int phases = 0; phases < 2; ++phases) {
        const size_t n = command_size(f.cmd);
        if (!n) break;
        const bool open = leaves_open(f.cmd[0], f.cmd[1], f.cmd[2]);
        f.cmd.erase(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
        if (!open) break;
    }
}

void VorodSib::manual(uint8_t value) {
    for (unsigned p = 0; p < 2; ++p) {
        Fifo& f = fifo_[p];
        // Compared as a whole value first, because 0xFD also contains the skip and read flush
        // bits. Replacing the FIFO releases a hold too.
        if (value == kFlushAll) {
            f = Fifo{};
            continue;
        }
        if (value & kFlushRead[p]) f.rd.clear();
        if (!(value & kSkip[p])) continue;
        if (value & kWhole) skip_front(f);
        else f.cmd.clear();  // without bit 3 the whole command FIFO goes
        f.held = false;
    }
    // Runs after both FIFOs are handled, so a released low priority command cannot start ahead of
    // a high priority one released by the same write.
    run();
}

void VorodSib::set_stuck(bool stuck) {
    stuck_ = stuck;
    if (!stuck) run();
}

// Without a clock this loops until no complete, unheld command is left. With one it starts a
// single command, and the event calls it again.
void VorodSib::run() {
    while (!busy_ && !stuck_ && reg(kControl) == kRunning) {
        unsigned prio = 2;
        for (unsigned p : {1u, 0u})
            if (prio == 2 && !fifo_[p].held && command_size(fifo_[p].cmd)) prio = p;
        if (prio == 2) return;
        Fifo& f = fifo_[prio];
        const size_t n = command_size(f.cmd);
        std::vector<uint8_t> c(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
        f.cmd.erase(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
        uint8_t id = 0;
        // The target is accessed now, at the start of the bus time, so read data is already in the
        // FIFO; the completion record and interrupt wait for finish().
        const bool acked = execute(prio, c, id);
        if (!acked) {
            // The command stays at the front until the firmware skips it.
            f.cmd.insert(f.cmd.begin(), c.begin(), c.end());
        }
        if (!clock_) {
            finish(prio, c, acked, id);
            continue;
        }
        // Counts the address byte plus the data in either direction. A write of 5 data bytes makes
        // 6 bytes or 54 bit times, which is 135 microseconds at 400 kHz.
        const size_t wire = 1 + ((c[2] & 1) ? (b0_ ? (c[1] & 0x3F) + 1u : c[1]) : c.size() - 3);
        const uint64_t ticks = wire * 9 * clock_->us_to_ticks(1000000) / speed_hz();
        busy_ = true;
        event_ = clock_->schedule_after(ticks ? ticks : 1, [this, prio, c, acked, id] {
            // Cleared before finish(), so an interrupt callback that reads the busy register or
            // queues a command finds the bus free.
            busy_ = false;
            finish(prio, c, acked, id);
            run();
        });
    }
}

void VorodSib::finish(unsigned prio, const std::vector<uint8_t>& c, bool acked, uint8_t id) {
    Fifo& f = fifo_[prio];
    if (!acked) {
        if (open_) open_->stop();
        open_ = nullptr;
        // Holds this priority alone; the other FIFO keeps running.
        f.held = true;
        regs_[kNack0] = 0x80;
        // Bit 7 carries the priority above the id, so high priority id 5 is recorded as 0x85.
        regs_[kNack1] = static_cast<uint8_t>(prio << 7 | id);
        nack_event_ = true;
        if (raise_) raise_(kNackLine);
        return;
    }
    executed_.emplace_back(prio, id);
    regs_[kLastCommand] = static_cast<uint8_t>(prio << 7 | id);
    if (!(c[0] & 1)) return;
    regs_[static_cast<uint8_t>(kLastInt + prio)] = id;
    regs_[static_cast<uint8_t>(kEnd + prio)] = 1;
    if (raise_) raise_(static_cast<uint8_t>(kDoneLine[prio] + index_));
}

bool VorodSib::execute(unsigned prio, const std::vector<uint8_t>& c, uint8_t& id) {
    id = static_cast<uint8_t>(b0_ ? c[0] >> 2 : c[0] >> 4);
    const bool open = leaves_open(c[0], c[1], c[2]);
    const size_t n = b0_ ? (c[1] & 0x3F) + 1u : c[1];
    auto it = targets_.find(static_cast<uint8_t>(c[2] >> 1));
    SmbusTarget* t = it == targets_.end() ? nullptr : it->second;
    // The bus is still open from a sub-address phase. The same target gets a second start()
    // without a stop, which is the repeated START; another target's command closes it first.
    if (open_ && open_ != t) open_->stop();
    open_ = nullptr;
    if (!t || !t->start(c[2])) return false;
    if (c[2] & 1) {
        auto& rd = fifo_[prio].rd;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = t->read();
            // The target is still read for every byte asked for; those that do not fit are lost,
            // and each reports 0x04 for low or 0x08 for high priority.
            if (rd.size() >= kReadBytes) fifo_error(static_cast<uint8_t>(4u << prio));
            else rd.push_back(b);
        }
        watermarks();
    } else {
        for (size_t i = 3; i < c.size(); ++i)
            if (!t->write(c[i])) return false;
    }
    if (open) open_ = t;
    else t->stop();
    return true;
}

}  // namespace sim
