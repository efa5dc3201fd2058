// One shim block of the peripheral I/O processor: up to 32 channels (one bit
// each in the 32-bit group registers), each a
// memory-to-device (M2D) and a device-to-memory (D2M) FIFO in front of one
// peripheral port. The processor moves the bytes through each channel's
// FIFO data window; the peripheral behind the channel (a UART-like byte sink
// for M2D, a byte source a test feeds for D2M) moves one byte per byte time
// of the line rate while the channel is enabled.
//
// Window of 1 MiB; hardware channel h has, at h << 14:
//   +0x1000 M2D registers, +0x1800 D2M registers:
//     0x00 configuration word 0     0x04 configuration word 1
//     0x08 placement: words << 16 | base in words (empties the FIFO)
//     0x0C threshold (bytes)        0x10 channel enable (0/1)
//     0x14 interrupt enable (0/1)   0x1C level, low 15 bits: bytes of room
//                                        (M2D), bytes waiting (D2M)
//   +0x2000 M2D data window (stores push), +0x3000 D2M data window (loads
//   pop); widths 1, 2, 4 and 8, little-endian.
// Group registers at G (0xFD100 or 0xFD200, chosen per block), one bit per
// hardware channel, M2D at the offset and D2M 4 bytes above:
//   G+0x08 interrupt disable (write 1s)  G+0x10 interrupt enable (write 1s;
//   both read the enable mask)           G+0x18 service status
//   G+0x40 error mask (1 = suppressed)   G+0x58 masked error status
//   G+0x98 timeout status
//   0xFD008 / 0xFD00C raw error status   0xFC004..0xFC014 bus error words
// Anything else in the window is stored and read back.
//
// Service status of a channel: enabled, interrupt enable on, its group
// enable bit set, and its level at or above the threshold. The service line
// is high while any status bit is set, the timeout line while a timeout bit
// is set, the unavailable line while a masked error bit is set.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class WrapperIntc;

class VorioShimBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x100000;
    static constexpr unsigned kChannels = 32;
    static constexpr unsigned kChannelShift = 14;
    static constexpr uint64_t kM2DRegisters = 0x1000, kD2MRegisters = 0x1800;
    static constexpr uint64_t kM2DData = 0x2000, kD2MData = 0x3000, kDataBytes = 0x800;
    static constexpr uint64_t kConfig0 = 0x00, kConfig1 = 0x04, kPlacement = 0x08, kThreshold = 0x0C;
    static constexpr uint64_t kEnable = 0x10, kInterruptEnable = 0x14, kLevel = 0x1C;
    static constexpr uint64_t kLowGroup = 0xFD100, kHighGroup = 0xFD200;
    static constexpr uint64_t kGroupDisable = 0x08, kGroupEnable = 0x10, kGroupStatus = 0x18;
    static constexpr uint64_t kGroupErrorMask = 0x40, kGroupMaskedError = 0x58, kGroupTimeout = 0x98;
    static constexpr uint64_t kRawError = 0xFD008, kBusErrors = 0xFC004;
    static constexpr unsigned kBusErrorWords = 5;
    static constexpr uint32_t kLevelMask = 0x7FFF;
    // 1,500,000 baud, ten bits a byte, at 24 MHz.
    static constexpr uint64_t kDefaultByteTicks = 160;

    enum Direction : unsigned { kD2M = 0, kM2D = 1 };
    // External lines of the wrapper controller.
    struct Lines {
        unsigned service, timeout, unavailable;
    };

    VorioShimBlock(Clock& clock, WrapperIntc& intc, uint64_t group, Lines lines);
    ~VorioShimBlock();
    VorioShimBlock(const VorioShimBlock&) = delete;
    VorioShimBlock& operator=(const VorioShimBlock&) = delete;

    void attach(Bus& bus, uint64_t base);
    void set_byte_ticks(uint64_t ticks) { byte_ticks_ = ticks ? ticks : 1; }

    // Peripheral side of hardware channel `channel`.
    void peripheral_send(unsigned channel, const std::vector<uint8_t>& bytes);
    size_t peripheral_pending(unsigned channel) const;
    const std::vector<uint8_t>& peripheral_received(unsigned channel) const;
    // Clock time at which the sink took its latest byte (0 before any).
    uint64_t last_sink_time(unsigned channel) const { return channel < kChannels ? ports_[channel].sink_time : 0; }

    // Faults a test raises (and clears with false).
    void set_timeout(Direction direction, unsigned channel, bool on);
    void set_raw_error(Direction direction, unsigned channel, bool on);
    void set_bus_errors(const std::array<uint32_t, kBusErrorWords>& words) { bus_errors_ = words; }

    // State for tests.
    uint32_t channel_register(Direction direction, unsigned channel, uint64_t offset) const;
    uint32_t fifo_bytes(Direction direction, unsigned channel) const;
    uint32_t group_register(uint64_t offset) const;
    uint64_t overflows() const { return overflows_; }
    uint64_t underflows() const { return underflows_; }

    uint64_t read(uint64_t offset, unsigned width);
    void write(uint64_t offset, unsigned width, uint64_t value);

private:
    class Window;
    struct Fifo {
        uint32_t config0 = 0, config1 = 0, placement = 0, threshold = 0, enable = 0, interrupt_enable = 0;
        std::deque<uint8_t> bytes;
        Clock::EventId byte_event = 0;
    };
    struct Port {
        std::deque<uint8_t> source;  // D2M: offered by the peripheral
        std::vector<uint8_t> sink;   // M2D: taken by the peripheral
        uint64_t sink_time = 0;
    };

    static uint32_t capacity(const Fifo& f) { return (f.placement >> 16) * 4; }
    uint32_t level(Direction direction, const Fifo& f) const;
    bool service_pending(Direction direction, unsigned channel) const;
    uint32_t status_word(Direction direction) const;

    uint64_t channel_read(unsigned channel, uint64_t offset, unsigned width);
    void channel_write(unsigned channel, uint64_t offset, unsigned width, uint64_t value);
    void register_write(Direction direction, unsigned channel, uint64_t reg, uint32_t value);
    uint64_t group_read(uint64_t offset) const;
    void group_write(uint64_t offset, uint32_t value);

    void schedule_byte(Direction direction, unsigned channel);
    void move_byte(Direction direction, unsigned channel);
    void update_lines();

    Clock& clock_;
    WrapperIntc& intc_;
    uint64_t group_;
    Lines lines_;
    std::unique_ptr<Window> window_;
    Bus* bus_ = nullptr;
    std::array<std::array<Fifo, kChannels>, 2> fifos_{};
    std::array<Port, kChannels> ports_{};
    std::array<uint32_t, 2> group_enable_{}, error_mask_{}, raw_error_{}, timeout_{};
    std::array<uint32_t, kBusErrorWords> bus_errors_{};
    std::map<uint64_t, uint32_t> stored_;
    uint64_t byte_ticks_ = kDefaultByteTicks;
    uint64_t overflows_ = 0, underflows_ = 0;
};

}  // namespace sim
