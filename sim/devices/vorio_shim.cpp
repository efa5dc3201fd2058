/*
 * Carries bytes between processor accesses and simulated peripherals through one FIFO per channel
 * and direction. Stores fill an M2D FIFO that clock events drain into the port's sink; clock
 * events fill a D2M FIFO from the port's source and loads drain it. Accesses are split by offset
 * into channel windows and group registers. Code that changes a FIFO, an enable or an error bit
 * finishes with update_lines(), which derives the three interrupt lines afresh, and code that may
 * give a FIFO new work calls schedule_byte() first.
 */
#include "sim/devices/vorio_shim.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {

// Each channel spans 0x4000 bytes, so 32 channels end at 0x80000, well below the group registers.
constexpr uint64_t kChannelSpan = uint64_t(1) << VorioShimBlock::kChannelShift;
constexpr uint64_t kRegisterSpan = 0x800;
constexpr uint64_t kGroupSpan = 0x100;

uint32_t bit(unsigned channel) { return uint32_t(1) << channel; }

}  // namespace

// Adapter that the bus maps in place of the block, passing accesses on unchanged. It lives on the
// heap behind window_, so the pointer given to the bus stays the same until the destructor unmaps
// it.
class VorioShimBlock::Window : public MmioDevice {
public:
    explicit Window(VorioShimBlock& owner) : owner_(owner) {}
    uint64_t read(uint64_t offset, unsigned width) override { return owner_.read(offset, width); }
    void write(uint64_t offset, unsigned width, uint64_t value) override { owner_.write(offset, width, value); }

private:
    VorioShimBlock& owner_;
};

VorioShimBlock::VorioShimBlock(Clock& clock, WrapperIntc& intc, uint64_t group, Lines lines)
    : clock_(clock), intc_(intc), group_(group), lines_(lines), window_(std::make_unique<Window>(*this)) {}

// A test's model may go before the board: nothing of it stays on the bus or
// in the clock.
VorioShimBlock::~VorioShimBlock() {
    // Pending byte events capture this block, so they must be cancelled before its FIFOs go away.
    // An id of 0 means that nothing is pending.
    for (auto& direction : fifos_)
        for (Fifo& f : direction)
            if (f.byte_event) clock_.cancel(f.byte_event);
    if (bus_) bus_->unmap(window_.get());
}

void VorioShimBlock::attach(Bus& bus, uint64_t base) {
    bus.map(base, kWindowBytes, window_.get());
    bus_ = &bus;
}

// The source queue has no limit: bytes wait there, also while the FIFO is disabled or full, and
// enter it one per byte time. Enabling the channel or loading from its data window starts the
// movement again.
void VorioShimBlock::peripheral_send(unsigned channel, const std::vector<uint8_t>& bytes) {
    if (channel >= kChannels) return;
    ports_[channel].source.insert(ports_[channel].source.end(), bytes.begin(), bytes.end());
    schedule_byte(kD2M, channel);
}

size_t VorioShimBlock::peripheral_pending(unsigned channel) const {
    return channel < kChannels ? ports_[channel].source.size() : 0;
}

// The result is a reference, so a bad channel number needs an empty vector that outlives the call.
const std::vector<uint8_t>& VorioShimBlock::peripheral_received(unsigned channel) const {
    static const std::vector<uint8_t> kNothing;
    return channel < kChannels ? ports_[channel].sink : kNothing;
}

void VorioShimBlock::set_timeout(Direction direction, unsigned channel, bool on) {
    if (channel >= kChannels) return;
    timeout_[direction] = on ? timeout_[direction] | bit(channel) : timeout_[direction] & ~bit(channel);
    update_lines();
}

// The raw bit is recorded even when the firmware has masked it. The mask is applied in
// update_lines(), so unmasking later still raises the line.
void VorioShimBlock::set_raw_error(Direction direction, unsigned channel, bool on) {
    if (channel >= kChannels) return;
    raw_error_[direction] = on ? raw_error_[direction] | bit(channel) : raw_error_[direction] & ~bit(channel);
    update_lines();
}

uint32_t VorioShimBlock::channel_register(Direction direction, unsigned channel, uint64_t offset) const {
    if (channel >= kChannels) return 0;
    const Fifo& f = fifos_[direction][channel];
    switch (offset) {
        case kConfig0: return f.config0;
        case kConfig1: return f.config1;
        case kPlacement: return f.placement;
        case kThreshold: return f.threshold;
        case kEnable: return f.enable;
        case kInterruptEnable: return f.interrupt_enable;
        case kLevel: return level(direction, f);
        default: return 0;
    }
}

uint32_t VorioShimBlock::fifo_bytes(Direction direction, unsigned channel) const {
    return channel < kChannels ? static_cast<uint32_t>(fifos_[direction][channel].bytes.size()) : 0;
}

uint32_t VorioShimBlock::group_register(uint64_t offset) const { return static_cast<uint32_t>(group_read(offset)); }

// With placement 0x00100000 the FIFO holds 16 words, or 64 bytes. With 10 bytes inside, the M2D
// level is 54 (room) and the D2M level is 10 (waiting). The subtraction relies on the count never
// exceeding the capacity, which the push checks and the clearing placement write ensure.
uint32_t VorioShimBlock::level(Direction direction, const Fifo& f) const {
    uint32_t count = static_cast<uint32_t>(f.bytes.size());
    uint32_t value = direction == kM2D ? capacity(f) - count : count;
    return value & kLevelMask;
}

// The same comparison serves both directions because level() already means room or waiting bytes.
// A threshold of 0 is met even at level 0, so such a channel is pending as soon as its three
// enables are set.
bool VorioShimBlock::service_pending(Direction direction, unsigned channel) const {
    const Fifo& f = fifos_[direction][channel];
    if (!f.enable || !f.interrupt_enable || !(group_enable_[direction] & bit(channel))) return false;
    return level(direction, f) >= f.threshold;
}

uint32_t VorioShimBlock::status_word(Direction direction) const {
    uint32_t word = 0;
    for (unsigned c = 0; c < kChannels; ++c)
        if (service_pending(direction, c)) word |= bit(c);
    return word;
}

uint64_t VorioShimBlock::read(uint64_t offset, unsigned width) {
    // The group area is tested first; what remains is split into channel number and offset. Offset
    // 0x5800 gives channel 1 and 0x1800, its D2M registers. Offsets from 0x80000 up to the group
    // area belong to no channel and read 0.
    if (offset >= 0xFC000) return group_read(offset);
    unsigned channel = static_cast<unsigned>(offset >> kChannelShift);
    if (channel >= kChannels) return 0;
    return channel_read(channel, offset & (kChannelSpan - 1), width);
}

void VorioShimBlock::write(uint64_t offset, unsigned width, uint64_t value) {
    if (offset >= 0xFC000) {
        group_write(offset, static_cast<uint32_t>(value));
        return;
    }
    unsigned channel = static_cast<unsigned>(offset >> kChannelShift);
    if (channel >= kChannels) return;
    channel_write(channel, offset & (kChannelSpan - 1), width, value);
}

uint64_t VorioShimBlock::channel_read(unsigned channel, uint64_t offset, unsigned width) {
    if (offset >= kD2MData && offset < kD2MData + kDataBytes) {
        Fifo& f = fifos_[kD2M][channel];
        uint64_t value = 0;
        // Loads have side effects: each byte of the width pops one from the FIFO, the first into
        // the low bits. A 4-byte load from a FIFO holding 0x11, 0x22 returns 0x2211 and counts two
        // underflows.
        for (unsigned i = 0; i < width; ++i) {
            if (f.bytes.empty()) {
                ++underflows_;
                continue;
            }
            value |= uint64_t(f.bytes.front()) << (8 * i);
            f.bytes.pop_front();
        }
        // A full FIFO has no byte event pending, so the room made here must restart the source.
        schedule_byte(kD2M, channel);
        update_lines();
        return value;
    }
    if (offset >= kM2DRegisters && offset < kM2DRegisters + kRegisterSpan)
        return channel_register(kM2D, channel, offset - kM2DRegisters);
    if (offset >= kD2MRegisters && offset < kD2MRegisters + kRegisterSpan)
        return channel_register(kD2M, channel, offset - kD2MRegisters);
    return 0;
}

void VorioShimBlock::channel_write(unsigned channel, uint64_t offset, unsigned width, uint64_t value) {
    if (offset >= kM2DData && offset < kM2DData + kDataBytes) {
        Fifo& f = fifos_[kM2D][channel];
        for (unsigned i = 0; i < width; ++i) {
            // The check is made per byte, so a wide store can be taken in part: 4 bytes into a
            // FIFO with room for 3 keep the low three and count one overflow. Before a placement
            // is written the capacity is 0 and every byte overflows.
            if (f.bytes.size() >= capacity(f)) {
                ++overflows_;  // a store into a full FIFO loses the byte
                continue;
            }
            f.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        schedule_byte(kM2D, channel);
        update_lines();
        return;
    }
    if (offset >= kM2DRegisters && offset < kM2DRegisters + kRegisterSpan)
        register_write(kM2D, channel, offset - kM2DRegisters, static_cast<uint32_t>(value));
    else if (offset >= kD2MRegisters && offset < kD2MRegisters + kRegisterSpan)
        register_write(kD2M, channel, offset - kD2MRegisters, static_cast<uint32_t>(value));
}

void VorioShimBlock::register_write(Direction direction, unsigned channel, uint64_t reg, uint32_t value) {
    Fifo& f = fifos_[direction][channel];
    switch (reg) {
        case kConfig0: f.config0 = value; break;
        case kConfig1: f.config1 = value; break;
        case kPlacement:
            f.placement = value;
            // The capacity may just have shrunk. Emptying the FIFO keeps the byte count within it,
            // as level() needs.
            f.bytes.clear();
            break;
        case kThreshold: f.threshold = value; break;
        case kEnable: f.enable = value & 1; break;
        case kInterruptEnable: f.interrupt_enable = value & 1; break;
        default: return;
    }
    // An enable or a new placement can make waiting bytes movable, and a threshold or interrupt
    // enable can change the service status, so both are worked out again after any stored
    // register.
    schedule_byte(direction, channel);
    update_lines();
}

uint64_t VorioShimBlock::group_read(uint64_t offset) const {
    if (offset >= kBusErrors && offset < kBusErrors + 4 * kBusErrorWords) return bus_errors_[(offset - kBusErrors) / 4];
    if (offset == kRawError) return raw_error_[kM2D];
    if (offset == kRawError + 4) return raw_error_[kD2M];
    if (offset >= group_ && offset < group_ + kGroupSpan) {
        // Bit 2 selects the direction and is removed to find the register: G+0x1C becomes register
        // 0x18, the service status, for D2M.
        uint64_t reg = (offset - group_) & ~uint64_t(4);
        unsigned direction = ((offset - group_) & 4) ? kD2M : kM2D;
        switch (reg) {
            case kGroupDisable:
            case kGroupEnable: return group_enable_[direction];
            case kGroupStatus: return status_word(static_cast<Direction>(direction));
            case kGroupErrorMask: return error_mask_[direction];
            case kGroupMaskedError: return raw_error_[direction] & ~error_mask_[direction];
            case kGroupTimeout: return timeout_[direction];
            default: break;
        }
    }
    // Registers without behaviour of their own give back the last value stored, or 0 if there was
    // none.
    auto it = stored_.find(offset);
    return it == stored_.end() ? 0 : it->second;
}

void VorioShimBlock::group_write(uint64_t offset, uint32_t value) {
    if (offset >= group_ && offset < group_ + kGroupSpan) {
        uint64_t reg = (offset - group_) & ~uint64_t(4);
        unsigned direction = ((offset - group_) & 4) ? kD2M : kM2D;
        switch (reg) {
            case kGroupDisable:
                // Written ones select the channels to change and zeros leave the others alone:
                // with mask 0x7, writing 0x2 here leaves 0x5.
                group_enable_[direction] &= ~value;
                update_lines();
                return;
            case kGroupEnable:
                group_enable_[direction] |= value;
                update_lines();
                return;
            case kGroupErrorMask:
                error_mask_[direction] = value;
                update_lines();
                return;
            default: break;
        }
    }
    // Stores to the status, raw error and bus error offsets also land here, but group_read()
    // answers those from the live state, so they change nothing the firmware reads back.
    stored_[offset] = value;
}

// Arms at most one event per FIFO, which keeps the rate at one byte per byte time however often
// this is called. Three bytes stored together at the default rate are due after 160, 320 and 480
// ticks. When there is nothing to move no event is armed, so whatever creates work must call this
// again.
void VorioShimBlock::schedule_byte(Direction direction, unsigned channel) {
    Fifo& f = fifos_[direction][channel];
    if (f.byte_event || !f.enable || capacity(f) == 0) return;
    bool work = direction == kM2D ? !f.bytes.empty() : !ports_[channel].source.empty() && f.bytes.size() < capacity(f);
    if (!work) return;
    f.byte_event = clock_.schedule_after(byte_ticks_, [this, direction, channel] {
        // The id is cleared before the move, because move_byte() arms the next event and
        // schedule_byte() refuses while an id is set.
        fifos_[direction][channel].byte_event = 0;
        move_byte(direction, channel);
    });
}

// Conditions are tested again here, since the firmware may have disabled or emptied the FIFO after
// the event was armed.
void VorioShimBlock::move_byte(Direction direction, unsigned channel) {
    Fifo& f = fifos_[direction][channel];
    Port& port = ports_[channel];
    // Nothing is re-armed on this path; the register write that enables the FIFO again does that.
    if (!f.enable) return;  // a byte due when the FIFO was disabled stays put
    if (direction == kM2D && !f.bytes.empty()) {
        port.sink.push_back(f.bytes.front());
        port.sink_time = clock_.now();
        f.bytes.pop_front();
    } else if (direction == kD2M && !port.source.empty() && f.bytes.size() < capacity(f)) {
        f.bytes.push_back(port.source.front());
        port.source.pop_front();
    }
    schedule_byte(direction, channel);
    update_lines();
}

// Levels are computed from the whole state and not from the latest change, so a line stays high
// while any other channel or direction still holds it. Timeouts have no mask; raw errors pass
// through theirs.
void VorioShimBlock::update_lines() {
    bool service = status_word(kM2D) || status_word(kD2M);
    bool timeout = timeout_[kM2D] || timeout_[kD2M];
    bool unavailable = (raw_error_[kM2D] & ~error_mask_[kM2D]) || (raw_error_[kD2M] & ~error_mask_[kD2M]);
    intc_.set_line(lines_.service, service);
    intc_.set_line(lines_.timeout, timeout);
    intc_.set_line(lines_.unavailable, unavailable);
}

}  // namespace sim
