/*
 * Models a set of FIFO channels between the CPU and byte-wide peripherals, with interrupt lines
 * derived from their state. Sent bytes go from port_write() into a ring in the transmit bank, and
 * a clock event per byte time hands them to the peripheral; received bytes wait in the channel's
 * source queue, enter the receive bank the same way and leave through port_read(). Any change that
 * could allow a transfer calls schedule_byte(), and changes to interrupt conditions end in
 * update_lines(). Clock callbacks hold a pointer to the shim, so they must be cancelled before it
 * goes.
 */
#include "sim/devices/dma_shim.h"

#include "sim/core/bounded_log.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {

constexpr uint64_t kBlockEnd = DmaShim::kBlockBase + DmaShim::kBlocks * DmaShim::kBlockStride;
constexpr uint32_t kLengthShift = 16, kLengthMask = 0x3FFF, kOffsetMask = 0xFFFF;
constexpr uint32_t kExponentShift = 8, kExponentMask = 0x3, kMantissaMask = 0xF;
constexpr uint32_t kLevelMask = 0xFFFF;

// Register roles inside a block: {disable, enable, status} of each kind,
// transmit at the offset, receive 4 bytes above.
struct KindOffsets {
    uint64_t disable, enable, status;
};
// The row order must match the values of Kind, because the controller code casts the row index to
// Kind.
constexpr KindOffsets kKinds[] = {{0x08, 0x10, 0x18}, {0x48, 0x50, 0x58}, {0x88, 0x90, 0x98}};

unsigned width_mask_bits(unsigned width) { return width >= 4 ? 32 : 8 * width; }
// Full width is handled apart because shifting a 32-bit 1 by 32 is undefined. Width 1 keeps value
// & 0xFF.
uint32_t truncate(uint64_t value, unsigned width) {
    unsigned bits = width_mask_bits(width);
    return bits >= 32 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value & ((1u << bits) - 1));
}

}  // namespace

// Forwards bus accesses to the shim without the width, so controller registers are handled as
// whole words whatever the access size.
class DmaShim::ControllerWindow : public MmioDevice {
public:
    explicit ControllerWindow(DmaShim& owner) : owner_(owner) {}
    uint64_t read(uint64_t offset, unsigned) override { return owner_.controller_read(offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override { owner_.controller_write(offset, value); }

private:
    DmaShim& owner_;
};

// Carries the channel index, which the offset inside the window does not tell.
class DmaShim::ChannelWindow : public MmioDevice {
public:
    ChannelWindow(DmaShim& owner, unsigned index) : owner_(owner), index_(index) {}
    uint64_t read(uint64_t offset, unsigned width) override { return owner_.channel_read(index_, offset, width); }
    void write(uint64_t offset, unsigned width, uint64_t value) override {
        owner_.channel_write(index_, offset, width, value);
    }

private:
    DmaShim& owner_;
    unsigned index_;
};

DmaShim::DmaShim(Clock& clock, WrapperIntc& intc)
    : DmaShim(clock, intc, Lines{kCompletionLine, kTimeoutLine, kUnavailableLine}, kTransmitBankBytes,
              kReceiveBankBytes) {}

DmaShim::DmaShim(Clock& clock, WrapperIntc& intc, Lines lines, uint32_t tx_bank_bytes, uint32_t rx_bank_bytes)
    : clock_(clock), intc_(intc), lines_(lines), tx_bank_(tx_bank_bytes), rx_bank_(rx_bank_bytes) {}

// A test's model may go before the board: nothing of it stays on the bus or
// in the clock.
DmaShim::~DmaShim() {
    // Pending callbacks capture this and would run on a destroyed object if they stayed in the
    // clock.
    for (auto& direction : channels_)
        for (Channel& c : direction) stop_events(c);
    for (Bus* bus : buses_)
        for (auto& window : windows_) bus->unmap(window.get());
}

void DmaShim::attach_controller(Bus& bus, uint64_t base) {
    windows_.push_back(std::make_unique<ControllerWindow>(*this));
    bus.map(base, kControllerBytes, windows_.back().get());
    // Kept so the destructor can unmap the window, which means the bus must outlive the shim.
    buses_.push_back(&bus);
}

void DmaShim::attach_channels(Bus& bus, uint64_t base, unsigned index) {
    if (index >= kChannels) return;
    windows_.push_back(std::make_unique<ChannelWindow>(*this, index));
    bus.map(base, kChannelWindowBytes, windows_.back().get());
    buses_.push_back(&bus);
}

// ---- peripheral side and tests ----

void DmaShim::peripheral_send(unsigned index, const std::vector<uint8_t>& bytes) {
    if (index >= kChannels) return;
    Channel& c = channel(kReceive, index);
    // Bytes queue on the peripheral's side first and enter the FIFO one per byte time, so a burst
    // larger than the FIFO waits here instead of overflowing.
    c.source.insert(c.source.end(), bytes.begin(), bytes.end());
    schedule_byte(kReceive, index);
}

void DmaShim::peripheral_discard(unsigned index) {
    // Bytes already in the FIFO stay readable. A byte event still pending finds the queue empty
    // and moves nothing.
    if (index < kChannels) channel(kReceive, index).source.clear();
}

size_t DmaShim::peripheral_pending(unsigned index) const {
    return index < kChannels ? channel(kReceive, index).source.size() : 0;
}

const std::vector<uint8_t>& DmaShim::peripheral_received(unsigned index) const {
    // Static because the function returns a reference, which must stay valid after the call for a
    // bad index too.
    static const std::vector<uint8_t> kNothing;
    return index < kChannels ? channel(kTransmit, index).sink : kNothing;
}

void DmaShim::set_unavailable(Direction direction, unsigned index) {
    if (index >= kChannels) return;
    // The flag latches: stopping the channel or writing a new placement leaves it set, and
    // power_off() resets it.
    channel(direction, index).unavailable = true;
    update_lines();
}

void DmaShim::power_off() {
    for (auto& direction : channels_) {
        for (Channel& c : direction) {
            // Must come before the channel is overwritten, since the event ids needed for
            // cancelling are stored in it.
            stop_events(c);
            std::deque<uint8_t> source = std::move(c.source);
            std::vector<uint8_t> sink = std::move(c.sink);
            std::function<void(uint8_t)> peripheral = std::move(c.peripheral);
            c = Channel{};
            c.source = std::move(source);  // the peripheral keeps its side
            c.sink = std::move(sink);
            c.peripheral = std::move(peripheral);
        }
    }
    // With all enables gone, update_lines() finds no status bit and drops the three lines. The
    // bank memory is not wiped, but the reset counts make its old bytes unreachable.
    blocks_ = {};
    update_lines();
}

uint32_t DmaShim::channel_register(Direction direction, unsigned index, uint64_t offset) const {
    if (index >= kChannels) return 0;
    const Channel& c = channel(direction, index);
    switch (offset) {
        case kConfiguration: return c.configuration;
        case kTimeout: return c.timeout;
        case kPlacement: return c.placement;
        case kWatermark: return c.watermark;
        case kRun: return c.run;
        case kInterruptRequest: return c.request;
        // Computed on each read, unlike the other registers, which return what was last stored.
        case kLevel: return level(direction, c);
        default: return 0;
    }
}

uint32_t DmaShim::fifo_bytes(Direction direction, unsigned index) const {
    return index < kChannels ? channel(direction, index).count : 0;
}

uint32_t DmaShim::enables(unsigned block, Kind kind, Direction direction) const {
    return block < kBlocks ? blocks_[block].enable[kind][direction] : 0;
}

// ---- FIFO geometry ----

// Bytes of the placement, or 0 when it leaves the bank (the FIFO is unusable).
uint32_t DmaShim::capacity(Direction direction, const Channel& c) const {
    // Placement 0x00400010 means offset 0x10 * 4 = 64 and length 0x40 * 4 = 256 bytes, so the bank
    // needs at least 320. A length of zero also yields 0, which callers treat as unusable.
    uint64_t offset = (c.placement & kOffsetMask) * 4ull;
    uint64_t bytes = ((c.placement >> kLengthShift) & kLengthMask) * 4ull;
    const std::vector<uint8_t>& memory = direction == kTransmit ? tx_bank_ : rx_bank_;
    return offset + bytes <= memory.size() ? static_cast<uint32_t>(bytes) : 0;
}

uint32_t DmaShim::level(Direction direction, const Channel& c) const {
    // Transmit reports free space and receive reports held bytes, so one "level >= watermark" test
    // suits both. The subtraction cannot wrap: a new placement empties the FIFO and push() stops
    // at the capacity. The largest length, 0x3FFF words or 65,532 bytes, still fits the mask.
    uint32_t bytes = direction == kTransmit ? capacity(direction, c) - c.count : c.count;
    return bytes & kLevelMask;
}

uint32_t DmaShim::timeout_bytes(const Channel& c) const {
    // The result is in byte times: 0x203 has mantissa 3 and exponent 2, giving 3 << 4 = 48. The
    // exponent scales by 1, 4, 16 or 64, and a zero mantissa turns the time-out off.
    return (c.timeout & kMantissaMask) << (2 * ((c.timeout >> kExponentShift) & kExponentMask));
}

bool DmaShim::push(Direction direction, unsigned index, uint8_t byte) {
    Channel& c = channel(direction, index);
    uint32_t size = capacity(direction, c);
    // Also rejects a capacity of 0, which keeps the modulo below from dividing by zero.
    if (c.count >= size) return false;
    uint32_t base = (c.placement & kOffsetMask) * 4;
    // The write position follows from head and count: with size 8, head 6 and count 3 the byte
    // goes to (6 + 3) % 8 = 1.
    bank(direction)[base + (c.head + c.count) % size] = byte;
    ++c.count;
    return true;
}

bool DmaShim::pop(Direction direction, unsigned index, uint8_t* byte) {
    Channel& c = channel(direction, index);
    uint32_t size = capacity(direction, c);
    // Leaves *byte untouched on failure, so the caller must preset it or check the result.
    if (c.count == 0 || size == 0) return false;
    uint32_t base = (c.placement & kOffsetMask) * 4;
    *byte = bank(direction)[base + c.head];
    c.head = (c.head + 1) % size;
    --c.count;
    return true;
}

// ---- the line: one byte per byte time while the channel runs ----

void DmaShim::set_transmit_peripheral(unsigned index, std::function<void(uint8_t)> take) {
    // Once a callback is set, sent bytes go to it and no longer to the sink that
    // peripheral_received() returns.
    if (index < kChannels) channel(kTransmit, index).peripheral = std::move(take);
}

void DmaShim::schedule_byte(Direction direction, unsigned index) {
    Channel& c = channel(direction, index);
    // At most one byte event exists per channel and direction, so callers may call this after any
    // change without speeding up the line.
    if (c.byte_event || !c.run || capacity(direction, c) == 0) return;
    // A full receive FIFO stops the chain and leaves bytes in source; port_read() starts it again
    // once it has made room.
    bool work = direction == kTransmit ? c.count > 0 : !c.source.empty() && c.count < capacity(direction, c);
    if (!work) return;
    c.byte_event = clock_.schedule_after(byte_ticks_, [this, direction, index] {
        // Cleared before move_byte(), whose own schedule_byte() call would otherwise see an event
        // pending and end the chain after one byte.
        channel(direction, index).byte_event = 0;
        move_byte(direction, index);
    });
}

void DmaShim::move_byte(Direction direction, unsigned index) {
    Channel& c = channel(direction, index);
    if (direction == kTransmit) {
        uint8_t byte;
        // Can fail when the placement was rewritten after the event was scheduled, because that
        // empties the FIFO; nothing is sent then.
        if (pop(kTransmit, index, &byte)) {
            if (c.peripheral) c.peripheral(byte);
            else c.sink.push_back(byte);
        }
    } else if (!c.source.empty() && push(kReceive, index, c.source.front())) {
        // Removed only after push() has accepted the byte, so a refused byte stays queued.
        c.source.pop_front();
        restart_timeout(index);
    }
    schedule_byte(direction, index);
    update_lines();
}

// Every arrival or read starts the receive time-out again.
void DmaShim::restart_timeout(unsigned index) {
    Channel& c = channel(kReceive, index);
    // Dropping the flag here is what ends a time-out interrupt; update_lines() in the caller then
    // lowers the line.
    c.timed_out = false;
    if (c.timeout_event) clock_.cancel(c.timeout_event);
    c.timeout_event = 0;
    uint32_t bytes = timeout_bytes(c);
    // An empty or stopped channel gets no timer, so reading the last byte also ends the time-out.
    if (!c.run || c.count == 0 || bytes == 0) return;
    c.timeout_event = clock_.schedule_after(bytes * byte_ticks_, [this, index] {
        Channel& ch = channel(kReceive, index);
        // The event has fired, so its id must not be left for a later cancel.
        ch.timeout_event = 0;
        ch.timed_out = true;
        update_lines();
    });
}

// Only the events go. Held bytes and the timed_out flag survive a stop, and a later start resumes
// with them.
void DmaShim::stop_events(Channel& c) {
    if (c.byte_event) clock_.cancel(c.byte_event);
    if (c.timeout_event) clock_.cancel(c.timeout_event);
    c.byte_event = c.timeout_event = 0;
}

// ---- interrupts ----

uint32_t DmaShim::pending(Kind kind, Direction direction) const {
    uint32_t bits = 0;
    for (unsigned i = 0; i < kChannels; ++i) {
        const Channel& c = channel(direction, i);
        bool on = false;
        // A 256-byte transmit FIFO holding 200 bytes has level 56, below a watermark of 64; at 192
        // held the level is 64 and the bit is set. The capacity test keeps a watermark of 0 from
        // matching an unusable FIFO.
        if (kind == kWatermarkKind)
            on = c.run && c.request && capacity(direction, c) && level(direction, c) >= c.watermark;
        if (kind == kTimeoutKind) on = c.timed_out;
        if (kind == kUnavailableKind) on = c.unavailable;
        if (on) bits |= 1u << i;
    }
    return bits;
}

uint32_t DmaShim::status(unsigned block, Kind kind, Direction direction) const {
    return pending(kind, direction) & blocks_[block].enable[kind][direction];
}

void DmaShim::update_lines() {
    // Block 0 alone drives the lines; the enables of other blocks affect just their own status
    // registers. Both directions share one line per kind.
    auto any = [this](Kind kind) { return (status(0, kind, kTransmit) | status(0, kind, kReceive)) != 0; };
    intc_.set_line(lines_.completion, any(kWatermarkKind));
    intc_.set_line(lines_.timeout, any(kTimeoutKind));
    intc_.set_line(lines_.unavailable, any(kUnavailableKind));
}

// ---- controller registers ----

uint64_t DmaShim::controller_read(uint64_t offset) {
    if (offset < kBlockBase || offset >= kBlockEnd) return 0;
    unsigned block = static_cast<unsigned>((offset - kBlockBase) / kBlockStride);
    uint64_t reg = (offset - kBlockBase) % kBlockStride;
    for (unsigned kind = 0; kind < 3; ++kind) {
        const KindOffsets& k = kKinds[kind];
        for (unsigned direction = 0; direction < 2; ++direction) {
            uint64_t shift = direction == kTransmit ? 0 : 4;
            // Disable and enable registers both read back the current enable mask. Offset 0x54 in
            // a block, for example, is the second row's enable 0x50 plus 4, the receive side.
            if (reg == k.disable + shift || reg == k.enable + shift) return blocks_[block].enable[kind][direction];
            if (reg == k.status + shift)
                return status(block, static_cast<Kind>(kind), static_cast<Direction>(direction));
        }
    }
    return 0;
}

void DmaShim::controller_write(uint64_t offset, uint64_t value) {
    if (offset < kBlockBase || offset >= kBlockEnd) return;
    unsigned block = static_cast<unsigned>((offset - kBlockBase) / kBlockStride);
    uint64_t reg = (offset - kBlockBase) % kBlockStride;
    // Ones act and zeros change nothing, so single channels can be switched without reading first:
    // with enable 0x5, writing 0x1 to the disable register leaves 0x4. Writes to a status register
    // match neither test and are ignored.
    uint32_t bits = static_cast<uint32_t>(value) & kChannelBits;
    for (unsigned kind = 0; kind < 3; ++kind) {
        const KindOffsets& k = kKinds[kind];
        for (unsigned direction = 0; direction < 2; ++direction) {
            uint64_t shift = direction == kTransmit ? 0 : 4;
            uint32_t& enable = blocks_[block].enable[kind][direction];
            if (reg == k.disable + shift) enable &= ~bits;
            if (reg == k.enable + shift) enable |= bits;
        }
    }
    update_lines();
}

// ---- channel registers and data ports ----

uint64_t DmaShim::channel_read(unsigned index, uint64_t offset, unsigned width) {
    // Tested first, because the next line answers 0 for everything from kTransmitData up.
    if (offset >= kReceiveData && offset < kReceiveData + kPortBytes) return port_read(index, width);
    if (offset >= kTransmitData) return 0;  // the transmit port reads nothing
    Direction direction = offset >= kReceiveSet ? kReceive : kTransmit;
    return truncate(channel_register(direction, index, offset - (direction == kReceive ? kReceiveSet : kTransmitSet)),
                    width);
}

void DmaShim::channel_write(unsigned index, uint64_t offset, unsigned width, uint64_t value) {
    if (offset >= kTransmitData && offset < kTransmitData + kPortBytes) return port_write(index, width, value);
    if (offset >= kTransmitData) return;  // the receive port takes no writes
    // The value is zero-extended, so a narrow write sets the whole register: one byte 0x12 leaves
    // 0x00000012.
    Direction direction = offset >= kReceiveSet ? kReceive : kTransmit;
    register_write(direction, index, offset - (direction == kReceive ? kReceiveSet : kTransmitSet),
                   truncate(value, width));
}

void DmaShim::register_write(Direction direction, unsigned index, uint64_t reg, uint32_t value) {
    Channel& c = channel(direction, index);
    switch (reg) {
        case kConfiguration: c.configuration = value; break;
        // A timer already running keeps its old length; the new value counts from the next
        // restart.
        case kTimeout: c.timeout = value; break;
        case kPlacement:
            c.placement = value;
            // Emptying the FIFO keeps head and count within the new capacity, which push(), pop()
            // and level() rely on.
            c.head = c.count = 0;
            break;
        case kWatermark: c.watermark = value; break;
        case kInterruptRequest: c.request = value & 1; break;
        case kRun:
            c.run = value & 1;
            // The placement must be valid before the channel starts; correcting it afterwards does
            // not withdraw the flag.
            if (c.run && capacity(direction, c) == 0) c.unavailable = true;
            if (!c.run) stop_events(c);
            break;
        default: break;
    }
    // A new placement or a start may have made a waiting byte movable. For the other registers the
    // call finds nothing new to do.
    schedule_byte(direction, index);
    // Bytes left from before a stop get a full time-out period again, and an old timed_out flag is
    // dropped.
    if (direction == kReceive && reg == kRun && c.run) restart_timeout(index);
    update_lines();
}

void DmaShim::port_write(unsigned index, unsigned width, uint64_t value) {
    accesses_.push_back({kTransmit, index, width});
    bound_log(accesses_, kModelLogKeep);
    // The lowest byte goes first, so 0x44332211 at width 4 sends 0x11 first. Bytes that do not fit
    // are lost and counted one by one. The run bit is not checked, so a stopped channel can be
    // filled before its start.
    for (unsigned i = 0; i < width; ++i)
        if (!push(kTransmit, index, static_cast<uint8_t>(value >> (8 * i)))) ++overflows_;
    schedule_byte(kTransmit, index);
    update_lines();
}

uint64_t DmaShim::port_read(unsigned index, unsigned width) {
    accesses_.push_back({kReceive, index, width});
    bound_log(accesses_, kModelLogKeep);
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        uint8_t byte = 0;
        // A missing byte reads as zero and is counted: with 0xAA and 0xBB held, a 4-byte read
        // returns 0x0000BBAA and adds two underflows.
        if (!pop(kReceive, index, &byte)) ++underflows_;
        value |= static_cast<uint64_t>(byte) << (8 * i);
    }
    // Follows the pops because it decides from the remaining count whether to arm the timer.
    restart_timeout(index);
    schedule_byte(kReceive, index);
    update_lines();
    return value;
}

}  // namespace sim
