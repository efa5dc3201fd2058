// The touch controller at the far end of the always-on processor's third
// UART. Frames (both ways): 0x0F, channel, type | sequence, u16 body length
// (big-endian), header check, then the body (kind, status, payload) and its
// check; each part's bytes sum to 0 modulo 256. Every transaction frame
// (type 0x80) from the hub is answered with one of the same channel and
// sequence, status 0: a request for its information (channel 0, command 2)
// with 32 bytes, anything else with no payload. Its own messages (type
// 0x00): the announcement (channel 0 {1}), a tap-to-wake (channel 1 {1,
// x, y}, big-endian), the touch status (channel 1 {2}), a pen position
// (channel 2), data for the wireless-charging chip (channel 3).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

class GpioBlock;
class UartBlock;

class TouchController {
public:
    static constexpr uint8_t kStart = 0x0F, kTransaction = 0x80, kMessage = 0x00;
    static constexpr uint64_t kAnswerUs = 200;
    static constexpr uint8_t kInfoFirst = 0xC0;  // the information bytes count up from here
    // One byte every character time at 1,000,000 baud (ten bits a byte).
    static constexpr uint64_t kByteUs = 10;
    struct Frame {
        uint8_t channel = 0, type = 0, sequence = 0, kind = 0, status = 0;
        std::vector<uint8_t> payload;
        uint64_t at_us = 0;
    };

    static constexpr uint64_t kPulseUs = 10;

    // `interrupt_pin` of `gpio`: its interrupt line, pulsed when it restarts.
    TouchController(Clock& clock, UartBlock& uart, GpioBlock& gpio, unsigned interrupt_pin);

    // Restarts: the interrupt line pulses high; the announcement is its own.
    void restart();

    void announce() { message(0, {1}); }
    void tap(uint16_t x, uint16_t y) { message(1, {1, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)}); }
    void pen(uint16_t x, uint16_t y) { message(2, {1, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)}); }
    void status() { message(1, {2}); }
    void data(const std::vector<uint8_t>& bytes) { message(3, bytes); }
    void message(uint8_t channel, const std::vector<uint8_t>& payload);
    // Bytes as they stand (for bad frames), queued behind what is on the line.
    void send_raw(const std::vector<uint8_t>& bytes);
    bool sending() const { return !out_.empty(); }
    // A silent controller answers no transaction.
    void set_silent(bool silent) { silent_ = silent; }

    // Transaction frames from the hub, in order.
    const std::vector<Frame>& received() const { return received_; }
    unsigned bad_frames() const { return bad_; }

    static std::vector<uint8_t> frame_bytes(const Frame& frame);

private:
    void on_byte(uint8_t byte);
    void answer(const Frame& frame);
    void next_byte();

    Clock& clock_;
    UartBlock& uart_;
    GpioBlock& gpio_;
    unsigned interrupt_pin_;
    std::vector<uint8_t> buffer_;
    std::deque<uint8_t> out_;
    std::vector<Frame> received_;
    bool silent_ = false;
    unsigned bad_ = 0;
};

}  // namespace sim
