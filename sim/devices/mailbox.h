// The wrapper's mailbox pair: an inbox the host writes and the firmware
// reads, and an outbox the firmware writes and the host reads, each a FIFO
// of 128-bit messages (two 64-bit words) of configurable depth. The
// firmware sees one register window (channel 0, layout generation 1); the
// host side is the methods below.
//
// Register map (offsets in the mailbox window, wrapper base + 0x4000):
//   0x100   interrupt mask set (write 1s; read: the mask word)
//   0x108   interrupt mask clear (write 1s; read: the mask word)
//   0x110   inbox control/status, 0x114 outbox control/status:
//           bit 0 enable (stored), bit 16 send FIFO full, bit 17 read FIFO
//           empty, bit 18 overflow, bit 19 underflow (write 1 to clear)
//   0x800   inbox send pair (the host's side; a write of the second word pushes)
//   0x810   inbox read pair (a read of the second word pops; its bits 53..55
//           carry how many messages still wait behind it, at most 7)
//   0x820   outbox send pair, 0x830 outbox read pair (host side)
// Interrupt bits (mask and status; all masked out of reset): 0 inbox not full, 4 inbox not empty,
// 8 outbox not full, 12 outbox not empty. A write into a full FIFO is lost
// and sets its overflow bit; a read of an empty FIFO answers zeros and sets
// its underflow bit.
//
// Interrupt lines (internal lines of the wrapper controller): 0 inbox not
// empty and unmasked, 1 outbox not full and unmasked, 2/3 inbox overflow/
// underflow, 4/5 outbox overflow/underflow.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class WrapperIntc;

class Mailbox : public MmioDevice {
public:
    static constexpr uint64_t kWindowOffset = 0x4000;
    static constexpr uint64_t kWindowBytes = 0x4000;
    static constexpr unsigned kDefaultDepth = 16;
    static constexpr uint32_t kFormat128 = 256;

    static constexpr uint64_t kMaskSet = 0x100, kMaskClear = 0x108;
    static constexpr uint64_t kInboxControl = 0x110, kOutboxControl = 0x114;
    static constexpr uint64_t kInboxSend = 0x800, kInboxRead = 0x810, kOutboxSend = 0x820, kOutboxRead = 0x830;

    static constexpr uint32_t kEnable = 1u << 0, kSendFull = 1u << 16, kReadEmpty = 1u << 17;
    static constexpr uint32_t kOverflow = 1u << 18, kUnderflow = 1u << 19;
    static constexpr uint32_t kInboxNotFull = 1u << 0, kInboxNotEmpty = 1u << 4;
    static constexpr uint32_t kOutboxNotFull = 1u << 8, kOutboxNotEmpty = 1u << 12;

    enum Line : unsigned {
        kInboxMainLine = 0,
        kOutboxNotFullLine = 1,
        kInboxOverflowLine = 2,
        kInboxUnderflowLine = 3,
        kOutboxOverflowLine = 4,
        kOutboxUnderflowLine = 5,
    };

    struct Pair {
        uint64_t word0, word1;
        bool operator==(const Pair&) const = default;
    };
    struct Message {
        uint32_t endpoint;
        uint64_t payload;
        bool operator==(const Message&) const = default;
    };

    explicit Mailbox(WrapperIntc& intc, unsigned depth = kDefaultDepth);

    // Claims the mailbox window of the wrapper window at `wrapper_base`.
    void attach(Bus& bus, uint64_t wrapper_base);

    // Host side. The format decides how a message is packed: 256 gives
    // {payload, endpoint}; 1, 2 and 18 one word with the endpoint in bits
    // 56..63 (payload bits 0..55).
    void set_depth(unsigned depth) { depth_ = depth ? depth : 1; }
    unsigned depth() const { return depth_; }
    void set_format(uint32_t format) { format_ = format; }
    // False when the inbox was full: the message is lost and the inbox's
    // overflow bit is set, as the hardware does.
    bool host_write(uint32_t endpoint, uint64_t payload);
    bool host_write_raw(const Pair& pair);
    // Called for every message the firmware sends; while set, the host reads
    // the outbox at once. Without it messages stay in the outbox until
    // host_take().
    std::function<void(const Message&)> on_send;
    std::vector<Message> host_take();

    // State for tests.
    size_t inbox_count() const { return inbox_.entries.size(); }
    size_t outbox_count() const { return outbox_.entries.size(); }
    uint32_t mask() const { return mask_; }
    uint32_t control(bool inbox) const;
    void raise_error(bool inbox, uint32_t bits);

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    struct Fifo {
        std::deque<Pair> entries;
        uint32_t enable = 0;
        uint32_t errors = 0;
        uint64_t pending_word0 = 0;
    };

    Message decode(const Pair& pair) const;
    Pair encode(uint32_t endpoint, uint64_t payload) const;
    bool push(Fifo& fifo, const Pair& pair);
    Pair pop(Fifo& fifo, bool with_waiting_count);
    uint32_t status_bits() const;
    void update();

    WrapperIntc& intc_;
    unsigned depth_;
    uint32_t format_ = kFormat128;
    uint32_t mask_ = 0xFFFFFFFFu;  // every interrupt masked out of reset
    Fifo inbox_, outbox_;
};

}  // namespace sim
