// A UART: 16-byte transmit and receive FIFOs (one byte each with the FIFOs
// off), a transmitter that sends one character per character time from the
// divisor and oversampling registers, loopback, and a byte stream on the
// host side of the line.
//
// Register map (offsets in the 64-byte window):
//   0x00  line control: bit 2 two stop bits (a character is 11 bits, else 10)
//   0x04  control: bits 2..3 receive mode (0: the receiver drops what
//         arrives), bit 4 modem-status interrupt, bit 5 loopback (what is
//         sent is received), bits 7, 9, 11 and 14 error interrupts, bit 12
//         receive interrupt, bit 13 transmit interrupt, bit 20 reset (reads
//         1 for a few ticks, then every register reads its reset value 0)
//   0x08  FIFO control: bit 0 enable, bit 1 receive reset, bit 2 transmit
//         reset (both self-clearing), bits 4..5 receive trigger (field + 1)
//         × 4 bytes, bits 6..7 transmit trigger field × 4 bytes
//   0x0C  modem control (stored)
//   0x10  status: bit 0 receive data ready, bit 1 transmit FIFO empty, bit
//         2 transmitter empty (FIFO empty, nothing shifting); interrupt
//         sources bit 3 modem, 4 receive, 5 transmit, 6 error (write 1s to
//         clear)
//   0x14  error status: bits 0..3 and 8 (bit 0 overrun); reading clears it
//   0x18  FIFO status: bits 0..3 receive count, bit 8 receive full, bits
//         4..7 transmit count, bit 9 transmit full (a full FIFO counts 0)
//   0x20  transmit holding (a write into a full FIFO is lost)
//   0x24  receive buffer (a read pops; empty reads 0)
//   0x28  baud divisor: bits 0..15 divisor − 1, bits 16..19 16 − oversampling
//   0x34, 0x38  fine-adjust words (stored), 0x3C status word (a test sets it)
// Interrupt sources: receive when the count reaches the trigger (any byte
// with the FIFOs off) or, below it, three character times after the last byte;
// transmit when a byte leaves the FIFO or the interrupt is enabled with the
// count at or below the trigger; error on a receive overrun or an injected
// error. The line is high while a source is pending.
// DMA: with a path's mode field at 3 the FIFO of that path is bypassed: a
// transmit DMA channel hands its bytes to `dma_transmit` (they go out on
// the line at the channel's pace), and arriving bytes go to the receive
// DMA hook instead of the FIFO.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class WrapperIntc;

class UartBlock : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x40;
    static constexpr unsigned kFifoDepth = 16;
    static constexpr uint64_t kDefaultClockHz = 24000000;

    // The model's events sit on `clock`: it must outlive every run of it.
    UartBlock(WrapperIntc& intc, Clock& clock, unsigned line, uint64_t clock_hz = kDefaultClockHz);
    ~UartBlock() override;

    void attach(Bus& bus, uint64_t base);

    // Host side of the line: bytes arriving at the receiver (each at once),
    // and what the transmitter has sent (outside loopback), taken once.
    void host_send(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> host_take();
    // A peer on the line: every byte sent is given to it as it leaves (and
    // no longer kept for host_take).
    void set_line_sink(std::function<void(uint8_t)> sink) { line_sink_ = std::move(sink); }
    // The DMA paths (see above): the receive hook, and a byte a transmit
    // channel sends (dropped unless the transmit mode is DMA).
    void set_receive_dma(std::function<void(uint8_t)> hook) { receive_dma_ = std::move(hook); }
    void dma_transmit(uint8_t byte);
    void inject_errors(uint32_t bits);
    void signal_modem_change();
    void set_status_word(uint32_t value) { status_word_ = value; }
    // Power goes away: every register and FIFO is back at its reset value.
    void power_off() { reset(); }

    uint32_t reg(uint64_t offset) const;
    // Bytes the receiver dropped (off, or its FIFO full).
    unsigned dropped() const { return dropped_; }
    // Ticks of the timebase one character takes at the programmed rate.
    uint64_t character_ticks() const;
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    unsigned capacity() const { return (fifo_control_ & 1) ? kFifoDepth : 1; }
    void receive(uint8_t byte);
    void send_out(uint8_t byte);
    void start_next();
    void finish_character();
    void transmit_source();
    void receive_timeout();
    void raise(uint32_t source);
    void write_control(uint32_t value);
    void write_fifo_control(uint32_t value);
    void reset();
    void update_line();
    uint32_t fifo_status() const;

    WrapperIntc& intc_;
    Clock& clock_;
    unsigned line_;
    uint64_t clock_hz_;
    uint32_t line_control_ = 0, control_ = 0, fifo_control_ = 0, modem_control_ = 0;
    uint32_t pending_ = 0, errors_ = 0, divisor_ = 0, status_word_ = 0;
    uint32_t fine_[2] = {0, 0};
    std::deque<uint8_t> rx_, tx_;
    std::vector<uint8_t> host_out_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0;
    Clock::EventId shift_event_ = 0, timeout_event_ = 0, reset_event_ = 0;
    unsigned dropped_ = 0;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
    std::function<void(uint8_t)> line_sink_, receive_dma_;
};

}  // namespace sim
