// A sensor-controller block: DMA channels that move words from a peripheral
// into a ring in simulated DRAM, with a hardware write pointer, a read
// pointer the firmware writes, and one interrupt line on the wrapper's
// interrupt controller. Everything happens in virtual time.
//
// Register map (offsets in the block's 0x4000-byte window):
//   0x000  control: bit 0 enable, bit 4 enabled status (read-only; follows
//          bit 0 | bit 8 after the status delay), bit 8 power request,
//          other bits stored
//   0x008  interrupt control: bit 0 gate (stored); read bits 16+c: channel
//          c's data event pending; write 1 to bit 16+c acknowledges it
//   0x00C  configuration word (stored; lost with the power)
//   0x010  64-bit counter: the virtual time in ticks
//   0x020  channel status (read-only): bit 2c threshold reached, bit 2c+1
//          channel c in error
//   0x030  error channel (read-only): bit 31 valid, bits 0..3 the channel
//   0x100 + 128c  channel c:
//     +0x00 control: bit 0 run, bit 1 stopped (read-only; set the stop
//           delay after run clears), bit 4 pointer-update request (clears
//           after the update delay), bit 6 data interrupt enable, bit 8
//           threshold interrupt enable, bit 11 full (read-only), the rest
//           stored
//     +0x20 threshold: bit 31 enable, bits 0..29 words; writing it clears
//           the channel's threshold status
//     +0x2C/+0x30 ring address; +0x34 ring size in words (bits 0..19)
//     +0x48 pointer update: a write with bit 20 sets the write pointer to
//           the read pointer and clears full; bit 20 reads set until done
//     +0x4C/+0x50 write pointer (read-only); +0x54/+0x58 read pointer:
//           writing its high word completes it and clears full
//     +0x5C ring size for the hardware (used when non-zero, else +0x34)
//     other offsets up to +0x7C are plain storage.
//
// A running channel of an enabled block writes one queued peripheral word
// every word period at the write pointer, wrapping at the ring's end; when
// the write pointer meets the read pointer the ring is full (bit 11), the
// channel's data event is raised and it waits for room; queued words are
// never dropped. A write outside DRAM puts the channel in error. The line
// is up while any channel has an enabled data event, an enabled threshold
// event, or an error is flagged. Stopping a running channel drops its data
// event; any control write with the run bit clear clears its error.
// Channels also run bus sequences (sim/devices/scm_sequencer.h), whose
// completions share the line.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/scm_sequencer.h"

namespace sim {

class WrapperIntc;

class SensorController : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x4000;
    static constexpr uint64_t kBlockAddresses[3] = {0x24A840000ull, 0x24A844000ull, 0x24A848000ull};
    static constexpr unsigned kChannels = 16;
    static constexpr uint64_t kNeverStops = Clock::kNever;

    SensorController(Clock& clock, Dram& dram, WrapperIntc& intc, unsigned line);
    ~SensorController() override;

    void attach(Bus& bus, uint64_t base);

    // Peripheral side: words queued for channel `c`, written in order.
    void feed(unsigned c, const std::vector<uint32_t>& words);
    size_t queued(unsigned c) const { return c < kChannels ? channels_[c].queue.size() : 0; }
    // Puts channel `c` in error (flags it in the error-channel register).
    void inject_error(unsigned c);
    // The parent cut the block's power: every register back to reset.
    void lose_power();

    // Timing, in ticks.
    void set_word_ticks(uint64_t ticks) { word_ticks_ = ticks ? ticks : 1; }
    void set_status_delay(uint64_t ticks) { status_delay_ = ticks; }
    // kNeverStops: the channel never reports stopped.
    void set_stop_ticks(unsigned c, uint64_t ticks) {
        if (c < kChannels) channels_[c].stop_ticks = ticks;
    }

    ScmSequencer& sequencer() { return sequencer_; }

    // State for tests.
    bool line() const { return line_level_; }
    uint32_t reg(uint64_t offset);
    uint64_t write_pointer(unsigned c) const { return c < kChannels ? channels_[c].write : 0; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    static constexpr unsigned kChannelWords = 32;
    struct Channel {
        std::array<uint32_t, kChannelWords> regs{};
        std::deque<uint32_t> queue;
        uint64_t write = 0;  // the hardware write pointer
        bool stopped = true;
        bool busy = false;
        bool full = false;
        bool data_event = false;
        bool threshold_hit = false;
        bool error = false;
        uint64_t stop_ticks = 24;
        Clock::EventId stop_event = 0;
        Clock::EventId busy_event = 0;
        Clock::EventId update_event = 0;
        Clock::EventId transfer_event = 0;
    };

    uint32_t read32(uint64_t offset);
    void write32(uint64_t offset, uint32_t value);
    uint32_t read_channel(unsigned c, unsigned word);
    void write_channel(unsigned c, unsigned word, uint32_t value);
    void write_channel_control(unsigned c, uint32_t value);
    void write_control(uint32_t value);
    void pointer_update(unsigned c, uint32_t value);

    uint64_t ring(const Channel& ch) const;
    uint32_t ring_words(const Channel& ch) const;
    uint64_t read_pointer(const Channel& ch) const;
    uint32_t filled_words(const Channel& ch) const;
    bool can_transfer(const Channel& ch) const;
    void kick(unsigned c);
    void transfer(unsigned c);
    void clear_error(unsigned c);
    void cancel(Clock::EventId& id);
    void update_line();

    Clock& clock_;
    Bus* bus_ = nullptr;
    Dram& dram_;
    WrapperIntc& intc_;
    unsigned line_;
    bool line_level_ = false;
    uint32_t control_ = 0;
    bool enabled_status_ = false;
    Clock::EventId status_event_ = 0;
    uint32_t gate_ = 0;
    uint32_t config_ = 0;
    uint32_t error_channel_ = 0;
    std::array<Channel, kChannels> channels_{};
    ScmSequencer sequencer_;
    uint64_t word_ticks_ = 24;
    uint64_t status_delay_ = 24;
    uint64_t update_ticks_ = 2;
};

}  // namespace sim
