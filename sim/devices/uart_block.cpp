/*
 * Emulates a UART with receive and transmit FIFOs, interrupt sources and timing taken from its
 * baud settings. Incoming bytes pass through receive() into rx_ or a DMA handler; written ones go
 * from tx_ through a single shift slot, and finish_character() delivers each and starts the next.
 * Interrupt causes latch in pending_, from which update_line() drives the interrupt line. They
 * stay latched until software writes ones to the status register or the block is reset.
 */
#include "sim/devices/uart_block.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr uint64_t kLineControl = 0x00, kControl = 0x04, kFifoControl = 0x08, kModemControl = 0x0C;
constexpr uint64_t kStatus = 0x10, kErrorStatus = 0x14, kFifoStatus = 0x18;
constexpr uint64_t kTransmitHolding = 0x20, kReceiveBuffer = 0x24, kBaudDivisor = 0x28;
constexpr uint64_t kFine0 = 0x34, kFine1 = 0x38, kStatusWord = 0x3C;

constexpr uint32_t kTwoStopBits = 1u << 2;
constexpr uint32_t kModemInterrupt = 1u << 4, kLoopback = 1u << 5;
constexpr uint32_t kErrorInterrupts = (1u << 7) | (1u << 9) | (1u << 11) | (1u << 14);
constexpr uint32_t kReceiveInterrupt = 1u << 12, kTransmitInterrupt = 1u << 13, kReset = 1u << 20;
constexpr uint32_t kFifoReceiveReset = 1u << 1, kFifoTransmitReset = 1u << 2;

constexpr uint32_t kReceiveReady = 1u << 0, kTransmitEmpty = 1u << 1, kTransmitterEmpty = 1u << 2;
constexpr uint32_t kSourceModem = 1u << 3, kSourceReceive = 1u << 4, kSourceTransmit = 1u << 5, kSourceError = 1u << 6;
constexpr uint32_t kSources = kSourceModem | kSourceReceive | kSourceTransmit | kSourceError;
constexpr uint32_t kErrorBits = 0x10F, kOverrun = 1u << 0;

constexpr uint64_t kResetTicks = 20;
constexpr uint64_t kTimeoutCharacters = 3;

uint32_t receive_mode(uint32_t control) { return (control >> 2) & 3; }
constexpr uint32_t kModeDma = 3;
// Field values 0 to 3 select 4, 8, 12 or 16 bytes, while the transmit field below selects 0, 4, 8
// or 12.
unsigned receive_trigger(uint32_t fifo_control) { return (((fifo_control >> 4) & 3) + 1) * 4; }
unsigned transmit_trigger(uint32_t fifo_control) { return ((fifo_control >> 6) & 3) * 4; }

// A FIFO level as the status register shows it: 4 bits of count, 16 reads
// as 0 with the full bit.
uint32_t level_bits(size_t level, unsigned depth, unsigned shift, uint32_t full) {
    return (static_cast<uint32_t>(level % depth) << shift) | (level >= depth ? full : 0);
}
}  // namespace

UartBlock::UartBlock(WrapperIntc& intc, Clock& clock, unsigned line, uint64_t clock_hz)
    : intc_(intc), clock_(clock), line_(line), clock_hz_(clock_hz) {}

UartBlock::~UartBlock() = default;

void UartBlock::attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }

uint64_t UartBlock::character_ticks() const {
    uint64_t bits = (line_control_ & kTwoStopBits) ? 11 : 10;
    uint64_t oversampling = 16 - ((divisor_ >> 16) & 0xF);
    uint64_t divisor = (divisor_ & 0xFFFF) + 1;
    // Multiplying before dividing keeps precision. A divisor register of 25 with 10 bits gives 10
    // * 16 * 26 = 4160 UART clocks, which are then scaled to simulator ticks.
    uint64_t ticks = bits * oversampling * divisor * clock_.frequency_hz() / clock_hz_;
    return ticks ? ticks : 1;
}

// ---- host side ----

void UartBlock::host_send(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) receive(byte);
}

std::vector<uint8_t> UartBlock::host_take() {
    std::vector<uint8_t> out;
    out.swap(host_out_);
    return out;
}

void UartBlock::inject_errors(uint32_t bits) {
    errors_ |= bits & kErrorBits;
    if (control_ & kErrorInterrupts) raise(kSourceError);
}

void UartBlock::signal_modem_change() {
    if (control_ & kModemInterrupt) raise(kSourceModem);
}

// Returns stored settings without side effects; registers whose reads change state, such as the
// receive buffer, give 0 here.
uint32_t UartBlock::reg(uint64_t offset) const {
    switch (offset) {
        case kLineControl: return line_control_;
        case kControl: return control_;
        case kFifoControl: return fifo_control_;
        case kModemControl: return modem_control_;
        case kBaudDivisor: return divisor_;
        case kFine0: return fine_[0];
        case kFine1: return fine_[1];
        default: return 0;
    }
}

// ---- receiver ----

void UartBlock::receive(uint8_t byte) {
    if (receive_mode(control_) == 0) {
        ++dropped_;
        return;
    }
    // In DMA mode without a handler, bytes fall through to the FIFO.
    if (receive_mode(control_) == kModeDma && receive_dma_) {
        receive_dma_(byte);
        return;
    }
    if (rx_.size() >= capacity()) {
        ++dropped_;
        inject_errors(kOverrun);
        return;
    }
    rx_.push_back(byte);
    if (!(control_ & kReceiveInterrupt)) return;
    // Each byte restarts the timeout, so it runs from the last one received.
    clock_.cancel(timeout_event_);
    timeout_event_ = 0;
    // With a trigger of 8, five bytes followed by silence raise the interrupt three character
    // times after the fifth; with the FIFO off each byte raises it at once.
    if (!(fifo_control_ & 1) || rx_.size() >= receive_trigger(fifo_control_)) {
        raise(kSourceReceive);
        return;
    }
    timeout_event_ = clock_.schedule_after(kTimeoutCharacters * character_ticks(), [this] { receive_timeout(); });
}

void UartBlock::receive_timeout() {
    timeout_event_ = 0;
    // The FIFO may have been drained or the interrupt disabled since the timeout was set.
    if (!rx_.empty() && (control_ & kReceiveInterrupt)) raise(kSourceReceive);
}

// ---- transmitter ----

void UartBlock::transmit_source() {
    unsigned trigger = (fifo_control_ & 1) ? transmit_trigger(fifo_control_) : 0;
    if ((control_ & kTransmitInterrupt) && tx_.size() <= trigger) raise(kSourceTransmit);
}

void UartBlock::start_next() {
    if (shifting_ || tx_.empty()) return;
    shift_byte_ = tx_.front();
    tx_.pop_front();
    shifting_ = true;
    // The byte being shifted has already left tx_, so a single byte written to an idle transmitter
    // raises the transmit interrupt at once if it is enabled.
    transmit_source();
    shift_event_ = clock_.schedule_after(character_ticks(), [this] { finish_character(); });
}

void UartBlock::finish_character() {
    shift_event_ = 0;
    shifting_ = false;
    // Delivered before start_next() overwrites shift_byte_.
    send_out(shift_byte_);
    start_next();
}

void UartBlock::send_out(uint8_t byte) {
    // Loopback goes through receive(), so the receive mode, overrun and trigger rules apply to it
    // too.
    if (control_ & kLoopback) receive(byte);
    else if (line_sink_) line_sink_(byte);
    else host_out_.push_back(byte);
}

// DMA bytes skip the FIFO and the shift slot and leave without waiting a character time.
void UartBlock::dma_transmit(uint8_t byte) {
    if ((control_ & 3) != kModeDma) {
        ++dropped_;
        return;
    }
    send_out(byte);
}

// ---- interrupt line ----

void UartBlock::raise(uint32_t source) {
    pending_ |= source;
    update_line();
}

void UartBlock::update_line() { intc_.set_line(line_, (pending_ & kSources) != 0); }

// ---- registers ----

uint32_t UartBlock::fifo_status() const {
    return level_bits(rx_.size(), kFifoDepth, 0, 1u << 8) | level_bits(tx_.size(), kFifoDepth, 4, 1u << 9);
}

uint64_t UartBlock::read(uint64_t offset, unsigned) {
    switch (offset) {
        case kStatus:
            return (rx_.empty() ? 0 : kReceiveReady) | (tx_.empty() ? kTransmitEmpty : 0) |
                   (tx_.empty() && !shifting_ ? kTransmitterEmpty : 0) | pending_;
        case kErrorStatus: {
            uint32_t errors = errors_;
            // Reading clears the errors but leaves the error source latched in pending_.
            errors_ = 0;
            return errors;
        }
        case kFifoStatus: return fifo_status();
        case kReceiveBuffer: {
            if (rx_.empty()) return 0;
            uint8_t byte = rx_.front();
            rx_.pop_front();
            return byte;
        }
        case kStatusWord: return status_word_;
        default: return reg(offset);
    }
}

void UartBlock::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    writes_.emplace_back(offset, v);
    switch (offset) {
        case kLineControl: line_control_ = v; break;
        case kControl: write_control(v); break;
        case kFifoControl: write_fifo_control(v); break;
        case kModemControl: modem_control_ = v; break;
        // Writing 0x30 clears the receive and transmit sources and leaves the modem and error
        // ones.
        case kStatus: pending_ &= ~(v & kSources); break;
        case kTransmitHolding:
            if (tx_.size() < capacity()) tx_.push_back(static_cast<uint8_t>(v));
            start_next();
            break;
        case kBaudDivisor: divisor_ = v; break;
        case kFine0: fine_[0] = v; break;
        case kFine1: fine_[1] = v; break;
        default: break;
    }
    update_line();
}

void UartBlock::write_control(uint32_t value) {
    // The old value must be compared before it is replaced, since only a switch from off to on may
    // raise the source here.
    bool transmit_enabled = !(control_ & kTransmitInterrupt) && (value & kTransmitInterrupt);
    control_ = value;
    if (transmit_enabled) transmit_source();
    // The reset bit reads back as written until reset() runs 20 ticks later; a repeated request
    // meanwhile does not schedule another.
    if ((value & kReset) && reset_event_ == 0) reset_event_ = clock_.schedule_after(kResetTicks, [this] { reset(); });
}

void UartBlock::write_fifo_control(uint32_t value) {
    if (value & kFifoReceiveReset) rx_.clear();
    // Clearing tx_ does not stop the byte already in the shift slot. The two reset bits are not
    // stored, so they read back as 0.
    if (value & kFifoTransmitReset) tx_.clear();
    fifo_control_ = value & ~(kFifoReceiveReset | kFifoTransmitReset);
}

void UartBlock::reset() {
    reset_event_ = 0;
    // Scheduled events are cancelled first, or finish_character() would later deliver a byte from
    // before the reset.
    clock_.cancel(shift_event_);
    clock_.cancel(timeout_event_);
    shift_event_ = timeout_event_ = 0;
    shifting_ = false;
    line_control_ = control_ = fifo_control_ = modem_control_ = 0;
    pending_ = errors_ = divisor_ = 0;
    fine_[0] = fine_[1] = 0;
    rx_.clear();
    tx_.clear();
    update_line();
}

}  // namespace sim
