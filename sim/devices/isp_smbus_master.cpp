/*
 * Runs queued SMBus commands against simulated targets in virtual time, and models a register-file
 * target for such a bus. A command write joins the FIFO; kick() times the front entry on the
 * clock, and step() carries it out when that time is up, then starts the next. Errors go through
 * fail(), which leaves the master stopped until flush_commands() runs, by way of the control or
 * reset register. The interrupt line follows the latched status bits.
 */
#include "sim/devices/isp_smbus_master.h"

namespace sim {

namespace {

// The master's registers and bits, from its register table.
constexpr uint64_t kWindowBytes = 0x40;
constexpr uint64_t kCommand = 0x00, kReceive = 0x04, kFifoLevel = 0x08, kReset = 0x0C, kStatus = 0x10, kTransfer = 0x14,
                   kControl = 0x18, kSetup0 = 0x1C, kSetup1 = 0x20, kSetup2 = 0x24;
constexpr uint32_t kCmdStart = 1u << 8, kCmdStop = 1u << 9, kCmdRead = 3u << 9, kFifoEntries = 120;
constexpr uint32_t kReceiveEmpty = 1u << 8;
constexpr uint32_t kSdaHigh = 1u << 3, kSclHigh = 1u << 4, kMTF = 1u << 17, kMRNE = 1u << 19, kNACK = 1u << 21,
                   kMTO = 1u << 23, kJam = 1u << 24, kXferEnd = 1u << 27;
constexpr uint32_t kErrorBits = kMTF | kNACK | kMTO;
constexpr uint32_t kCtlFlushCommands = 1u << 8, kCtlFlushReceive = 1u << 9, kCtlAbort = 1u << 10, kCtlEnable = 1u << 11,
                   kResetBit = 1u << 31;
// SCL period in reference clocks: 6 + divider x (3 + the three 4-bit
// fields of setup word 0, bits 20-31); out of reset they sum to 13.
constexpr uint32_t kSetup0Reset = 0x44500000u;
constexpr uint32_t setup_field_sum(uint32_t setup0) {
    return ((setup0 >> 20) & 0xF) + ((setup0 >> 24) & 0xF) + ((setup0 >> 28) & 0xF);
}
constexpr uint32_t kReferenceHz = 24000000;

}  // namespace

namespace {
constexpr uint32_t kLineBits = kErrorBits | kJam | kXferEnd;
}  // namespace

IspSmbusMaster::IspSmbusMaster(Clock& clock, std::function<void(bool)> raise)
    : clock_(clock), raise_(std::move(raise)), setup_{kSetup0Reset, 0, 0} {}

IspSmbusMaster::~IspSmbusMaster() {
    // The scheduled callback captures this, so it must not outlive the master.
    if (event_) clock_.cancel(event_);
}

void IspSmbusMaster::attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }

bool IspSmbusMaster::enabled() const { return (control_ & kCtlEnable) != 0; }

// A byte is nine SCL periods: eight bits and the acknowledge. With the reset setup word and
// divider 15, a period is 6 + 15 x 16 = 246 reference clocks and a byte 2214 of them, 92.25 us. A
// divider of 0 counts as 1.
uint64_t IspSmbusMaster::byte_ticks() const {
    const uint64_t divider = (control_ & 0xFF) ? (control_ & 0xFF) : 1;
    const uint64_t period = 6 + divider * (3 + setup_field_sum(setup_[0]));  // reference clocks per SCL period
    return 9 * period * clock_.frequency_hz() / kReferenceHz;
}

uint32_t IspSmbusMaster::live_bits() const {
    uint32_t bits = scl_low_ ? 0 : kSclHigh;
    bits |= kSdaHigh;
    if (!rx_.empty()) bits |= kMRNE;
    return bits;
}

// raise_ hears only changes of level, so a second bit latched while the line is up makes no
// further call.
void IspSmbusMaster::update_line() {
    const bool level = (latched_ & kLineBits) != 0;
    if (level == line_) return;
    line_ = level;
    if (raise_) raise_(level);
}

uint64_t IspSmbusMaster::read(uint64_t offset, unsigned) {
    switch (offset) {
        case kReceive: {
            // Bit 8 tells an empty FIFO from a received byte of 0.
            if (rx_.empty()) return kReceiveEmpty;
            const uint8_t b = rx_.front();
            rx_.pop_front();
            return b;
        }
        case kFifoLevel: return fifo_.size() & 0xFF;
        case kStatus: return status();
        case kTransfer: return (bytes_done_ & 0xFFFF) | (busy_ ? 1u << 16 : 0) | (stopped_ ? 2u << 16 : 0);
        case kControl: return control_;
        case kSetup0: return setup_[0];
        case kSetup1: return setup_[1];
        case kSetup2: return setup_[2];
        default: return plain(offset);
    }
}

void IspSmbusMaster::write(uint64_t offset, unsigned, uint64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (offset) {
        case kCommand: push(v); break;
        case kReset:
            if (v & kResetBit) reset();
            break;
        case kStatus:
            // Ones clear latched bits; the line drops only once none of kLineBits is left.
            latched_ &= ~(v & ~(kSdaHigh | kSclHigh | kMRNE));
            update_line();
            break;
        case kControl:
            // Flush and abort are strobes and are not kept: 0x900 empties the command FIFO, then
            // stores 0x800. They act before kick(), so old entries cannot start under the new
            // control word.
            if (v & (kCtlFlushCommands | kCtlAbort)) flush_commands();
            if (v & kCtlFlushReceive) rx_.clear();
            control_ = v & ~(kCtlFlushCommands | kCtlFlushReceive | kCtlAbort);
            kick();
            break;
        case kSetup0: setup_[0] = v; break;
        case kSetup1: setup_[1] = v; break;
        case kSetup2: setup_[2] = v; break;
        default: plain_[offset] = v; break;
    }
}

void IspSmbusMaster::push(uint32_t entry) {
    // The log takes the word even when the FIFO is full. An entry on the bus still holds its slot,
    // since step() pops it only after success.
    commands_.push_back(entry);
    if (fifo_.size() >= kFifoEntries) return;  // a full FIFO takes nothing
    fifo_.push_back(entry);
    kick();
}

// Does nothing while an entry runs, after an error or when disabled, so callers need no checks of
// their own. The duration is fixed here: a later divider change affects the next entry.
void IspSmbusMaster::kick() {
    if (busy_ || stopped_ || fifo_.empty() || !enabled()) return;
    busy_ = true;
    const uint32_t entry = fifo_.front();
    // A read entry's bytes each take a byte time; the others one.
    const bool read = (entry & kCmdRead) == kCmdRead;
    const uint64_t bytes = read ? ((entry & 0xFF) ? (entry & 0xFF) : 1) : 1;
    event_ = clock_.schedule_after(bytes * byte_ticks(), [this] {
        // Cleared first, because step() may start the next entry and store its event here.
        event_ = 0;
        step();
    });
}

void IspSmbusMaster::step() {
    busy_ = false;
    if (fifo_.empty() || stopped_) return;
    const uint32_t entry = fifo_.front();
    if (!run_entry(entry)) return;  // failed: the entry stays with the rest
    fifo_.pop_front();
    if (fifo_.empty()) {
        latched_ |= kXferEnd;
        update_line();
        return;
    }
    kick();
}

// Carries out one entry at the end of its bus time. On false, fail() has already ended the
// transaction and latched the status. A read needs both of its bits, as bit 9 alone is STOP.
bool IspSmbusMaster::run_entry(uint32_t entry) {
    if (scl_low_) {
        fail(kMTO);
        return false;
    }
    if ((entry & kCmdRead) == kCmdRead) {
        if (!active_) {
            fail(kMTF);
            return false;
        }
        for (uint32_t i = 0; i < (entry & 0xFF); ++i) {
            rx_.push_back(active_->read());
            ++bytes_done_;
        }
        end_transaction();
        return true;
    }
    const uint8_t byte = static_cast<uint8_t>(entry);
    if (entry & kCmdStart) {
        auto it = targets_.find(byte >> 1);
        SmbusTarget* target = it == targets_.end() ? nullptr : it->second;
        if (active_ && active_ != target) active_->stop();
        writing_ = false;  // a repeated START: those bytes chose what to read
        active_ = target;
        // Set up before the address is acknowledged; if it is refused, the byte count is still 0
        // and write_ends() reports nothing.
        write_begins(byte);
        if (!target || !target->start(byte)) {
            fail(kNACK);
            return false;
        }
    } else if (!active_) {
        fail(kMTF);
        return false;
    } else if (!active_->write(byte)) {
        fail(kNACK);
        return false;
    } else if (writing_) {
        // Only acknowledged data bytes count, so a write cut short by a NACK is reported with
        // those that got through.
        ++write_.bytes;
        write_.end = clock_.now();
    }
    ++bytes_done_;
    if (entry & kCmdStop) end_transaction();
    return true;
}

void IspSmbusMaster::end_transaction() {
    if (active_) active_->stop();
    active_ = nullptr;
    write_ends();
}

// A START entry runs at the end of its byte time: the write began one byte before.
void IspSmbusMaster::write_begins(uint8_t address_byte) {
    if (address_byte & 1) return;  // a read
    const uint64_t now = clock_.now(), byte = byte_ticks();
    write_ = {static_cast<uint8_t>(address_byte >> 1), now > byte ? now - byte : 0, now, 0};
    writing_ = true;
}

void IspSmbusMaster::write_ends() {
    if (!writing_) return;
    writing_ = false;
    if (on_write_ && write_.bytes) on_write_(write_);
}

void IspSmbusMaster::fail(uint32_t bits) {
    end_transaction();
    stopped_ = true;
    latched_ |= bits | kXferEnd;
    update_line();
}

// Also the way out of the stopped state. A pending event left alive would run step() on a later
// entry before its time.
void IspSmbusMaster::flush_commands() {
    if (event_) clock_.cancel(event_);
    event_ = 0;
    busy_ = false;
    fifo_.clear();
    end_transaction();
    stopped_ = false;
}

// Control, setup and tuning words survive, as does a held clock.
void IspSmbusMaster::reset() {
    ++resets_;
    flush_commands();
    rx_.clear();
    latched_ = 0;
    bytes_done_ = 0;
    update_line();
}

uint8_t SmbusRegisterFile16::reg(uint16_t r) const {
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

// A repeated START comes without stop(), so the earlier write is logged here. pointer_ is kept,
// which lets a read begin at the register just addressed.
bool SmbusRegisterFile16::start(uint8_t address_byte) {
    if (writing_ && !current_.empty()) writes_.push_back(current_);
    current_.clear();
    writing_ = (address_byte & 1) == 0;
    pointer_bytes_ = 0;
    return true;
}

// Bytes 0x01, 0x23, 0xAB after a START store 0xAB at 0x0123 and leave the pointer at 0x0124; it
// wraps from 0xFFFF to 0.
bool SmbusRegisterFile16::write(uint8_t byte) {
    current_.push_back(byte);
    if (pointer_bytes_ < 2) {
        pointer_ = static_cast<uint16_t>(pointer_bytes_ == 0 ? byte << 8 : (pointer_ & 0xFF00) | byte);
        ++pointer_bytes_;
        return true;
    }
    const uint16_t r = pointer_++;
    regs_[r] = byte;
    if (on_write_) on_write_(r, byte);
    return true;
}

uint8_t SmbusRegisterFile16::read() {
    // The pointer moves on whether on_read_ or the stored registers answer.
    const uint16_t at = pointer_++;
    uint8_t value = 0;
    if (on_read_ && on_read_(at, value)) return value;
    return reg(at);
}

void SmbusRegisterFile16::stop() {
    if (writing_ && !current_.empty()) writes_.push_back(current_);
    current_.clear();
    writing_ = false;
}

}  // namespace sim
