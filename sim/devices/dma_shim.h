// The DMA shim: a controller with per-channel interrupt bits in front of
// one-direction FIFO channels. Each channel's FIFO is a slice of its
// direction's bank memory (placed by the channel's placement register, so
// overlapping placements really share bytes); the processor moves bytes
// through the data ports, and a peripheral behind each channel (a byte
// sink for transmit, a byte source a test feeds for receive) moves one byte
// per byte time of the line rate while the channel runs.
//
// Controller window (0x3000 bytes): interrupt block b (0..2) at
// 0x1100 + b * 0x100, every register one bit per channel (17 bits):
//   0x08/0x0C  watermark disable tx/rx (write 1s; read: the enable mask)
//   0x10/0x14  watermark enable tx/rx (write 1s; read: the enable mask)
//   0x18/0x1C  watermark status tx/rx (pending and enabled)
//   0x48/0x4C  unavailable disable, 0x50/0x54 unavailable enable, 0x58/0x5C status
//   0x88/0x8C  timeout disable, 0x90/0x94 timeout enable, 0x98/0x9C status
// Block 0 drives the three interrupt lines (external lines of the wrapper
// controller); blocks 1 and 2 belong to other processors and drive none.
//
// Channel window (0x3000 bytes): the transmit channel's register set at
// 0x000, the receive channel's at 0x800, both with the controller bit
// `index`:
//   0x00 configuration (stored)      0x04 timeout: exponent << 8 | mantissa
//   0x08 placement: length in words << 16 | offset in words (empties the FIFO)
//   0x0C watermark (bytes)           0x10 run (1 runs, 0 stops)
//   0x14 watermark interrupt request 0x1C level: free bytes (tx), bytes waiting (rx)
//   0x1000 transmit data port, 0x2000 receive data port (any width, LE)
//
// Watermark pending: running, request on, and free bytes (tx) or waiting
// bytes (rx) at or above the watermark. Timeout pending (receive): bytes
// wait and none arrived or was read for mantissa << (2 * exponent) byte
// times (0: never); cleared by the next arrival or read. Unavailable: a
// channel run with a placement outside its bank, or set by a test; it stays.
// A port write into a full FIFO loses the byte and a read of an empty one
// answers 0; both are counted.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class WrapperIntc;

class DmaShim {
public:
    static constexpr uint64_t kControllerBytes = 0x3000;
    static constexpr uint64_t kChannelWindowBytes = 0x3000;
    static constexpr unsigned kBlocks = 3;
    static constexpr unsigned kChannels = 17;
    static constexpr uint32_t kChannelBits = 0x1FFFF;
    static constexpr uint64_t kBlockBase = 0x1100, kBlockStride = 0x100;
    static constexpr uint64_t kTransmitSet = 0x000, kReceiveSet = 0x800;
    static constexpr uint64_t kConfiguration = 0x00, kTimeout = 0x04, kPlacement = 0x08, kWatermark = 0x0C;
    static constexpr uint64_t kRun = 0x10, kInterruptRequest = 0x14, kLevel = 0x1C;
    static constexpr uint64_t kTransmitData = 0x1000, kReceiveData = 0x2000, kPortBytes = 0x1000;
    // 1,500,000 baud, ten bits a byte, at 24 MHz.
    static constexpr uint64_t kDefaultByteTicks = 160;

    enum Direction : unsigned { kReceive = 0, kTransmit = 1 };
    enum Kind : unsigned { kWatermarkKind = 0, kUnavailableKind = 1, kTimeoutKind = 2 };
    // External lines of the wrapper controller the block's status drives.
    struct Lines {
        unsigned completion, timeout, unavailable;
    };
    static constexpr unsigned kCompletionLine = 25, kTimeoutLine = 26, kUnavailableLine = 27;
    static constexpr uint32_t kTransmitBankBytes = 0x2000, kReceiveBankBytes = 0x4000;
    struct Access {
        Direction direction;
        unsigned index;
        unsigned width;
        bool operator==(const Access&) const = default;
    };

    // The always-on lines and bank sizes.
    DmaShim(Clock& clock, WrapperIntc& intc);
    DmaShim(Clock& clock, WrapperIntc& intc, Lines lines, uint32_t tx_bank_bytes, uint32_t rx_bank_bytes);
    ~DmaShim();

    void attach_controller(Bus& bus, uint64_t base);
    // One window holding the transmit and the receive channel `index`.
    void attach_channels(Bus& bus, uint64_t base, unsigned index);

    void set_byte_ticks(uint64_t ticks) { byte_ticks_ = ticks ? ticks : 1; }
    uint64_t byte_ticks() const { return byte_ticks_; }

    // Peripheral side: bytes the source offers to receive channel `index`
    // (they wait until the FIFO has room), bytes the sink took from transmit
    // channel `index`.
    void peripheral_send(unsigned index, const std::vector<uint8_t>& bytes);
    // The peripheral drops what it has not handed over (its FIFO flushed).
    void peripheral_discard(unsigned index);
    size_t peripheral_pending(unsigned index) const;
    const std::vector<uint8_t>& peripheral_received(unsigned index) const;
    void set_unavailable(Direction direction, unsigned index);
    // A peripheral of its own behind transmit channel `index` (a UART's DMA
    // path): each byte the channel sends goes to it instead of the sink.
    void set_transmit_peripheral(unsigned index, std::function<void(uint8_t)> take);
    // The block loses its state, as in a power-down: registers and FIFOs reset.
    void power_off();

    // State for tests.
    uint32_t channel_register(Direction direction, unsigned index, uint64_t offset) const;
    uint32_t fifo_bytes(Direction direction, unsigned index) const;
    uint32_t enables(unsigned block, Kind kind, Direction direction) const;
    const std::vector<Access>& data_accesses() const { return accesses_; }
    void clear_data_accesses() { accesses_.clear(); }
    uint64_t overflows() const { return overflows_; }
    uint64_t underflows() const { return underflows_; }

private:
    class ControllerWindow;
    class ChannelWindow;
    struct Channel {
        uint32_t configuration = 0, timeout = 0, placement = 0, watermark = 0, run = 0, request = 0;
        uint32_t head = 0, count = 0;  // ring inside the placement, bytes
        bool timed_out = false, unavailable = false;
        Clock::EventId byte_event = 0, timeout_event = 0;
        std::deque<uint8_t> source;               // receive: offered by the peripheral
        std::vector<uint8_t> sink;                // transmit: taken by the peripheral
        std::function<void(uint8_t)> peripheral;  // transmit: one of its own
    };
    struct Block {
        std::array<std::array<uint32_t, 2>, 3> enable{};  // [kind][direction]
    };

    Channel& channel(Direction direction, unsigned index) { return channels_[direction][index]; }
    const Channel& channel(Direction direction, unsigned index) const { return channels_[direction][index]; }
    std::vector<uint8_t>& bank(Direction direction) { return direction == kTransmit ? tx_bank_ : rx_bank_; }
    uint32_t capacity(Direction direction, const Channel& c) const;
    uint32_t level(Direction direction, const Channel& c) const;
    uint32_t timeout_bytes(const Channel& c) const;

    uint64_t controller_read(uint64_t offset);
    void controller_write(uint64_t offset, uint64_t value);
    uint64_t channel_read(unsigned index, uint64_t offset, unsigned width);
    void channel_write(unsigned index, uint64_t offset, unsigned width, uint64_t value);
    void register_write(Direction direction, unsigned index, uint64_t reg, uint32_t value);
    void port_write(unsigned index, unsigned width, uint64_t value);
    uint64_t port_read(unsigned index, unsigned width);

    bool push(Direction direction, unsigned index, uint8_t byte);
    bool pop(Direction direction, unsigned index, uint8_t* byte);
    void schedule_byte(Direction direction, unsigned index);
    void move_byte(Direction direction, unsigned index);
    void restart_timeout(unsigned index);
    void stop_events(Channel& c);

    uint32_t pending(Kind kind, Direction direction) const;
    uint32_t status(unsigned block, Kind kind, Direction direction) const;
    void update_lines();

    Clock& clock_;
    WrapperIntc& intc_;
    Lines lines_;
    std::vector<std::unique_ptr<MmioDevice>> windows_;
    std::vector<Bus*> buses_;
    std::vector<uint8_t> tx_bank_, rx_bank_;
    std::array<std::array<Channel, kChannels>, 2> channels_{};
    std::array<Block, kBlocks> blocks_{};
    uint64_t byte_ticks_ = kDefaultByteTicks;
    std::vector<Access> accesses_;
    uint64_t overflows_ = 0, underflows_ = 0;
};

}  // namespace sim
