// The cellular baseband at the far end of the always-on processor's
// second UART: it speaks the "OCP" frames (sync, type, u16 total, flags,
// sequence, payload, CRC-16/MODBUS) and the link's handshake. A wake
// message (type 227, kind 0) from the hub is answered with one of its own
// unless the baseband woke the hub itself; a sleep message (kind 1) is
// answered with one unless the baseband asked to sleep first. An echo
// request (type 0) is answered as type 128 with four zero bytes and the
// payload inverted. To wake the hub the baseband raises its wake line
// (always-on GPIO pin `wake_pin`, the hub's line 0) and lowers it when the
// hub's wake message arrives; what it then has to send follows. Every frame
// either way is kept with its time for tests and the host model.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

class GpioBlock;
class UartBlock;

class BasebandPeer {
public:
    static constexpr uint8_t kLinkControl = 227, kWakeKind = 0, kSleepKind = 1;
    static constexpr uint8_t kEcho = 0, kEchoAnswer = 128;
    static constexpr uint64_t kAnswerUs = 100;
    struct Frame {
        uint8_t type = 0, flags = 0, sequence = 0;
        std::vector<uint8_t> payload;
        uint64_t first_us = 0, last_us = 0;  // arrival of its first and last byte (received frames)
    };

    BasebandPeer(Clock& clock, UartBlock& uart, GpioBlock& gpio, unsigned wake_pin);

    // Raises the wake line; `then` is sent once the hub answered.
    void wake_hub(std::vector<Frame> then = {});
    // Sends a frame now (the hub must be listening).
    void send(const Frame& frame);
    // Asks the hub to sleep (a sleep message it need not answer).
    void sleep_hub();
    // A silent baseband answers nothing (the hub's wake times out).
    void set_silent(bool silent) { silent_ = silent; }

    bool awake() const { return awake_; }
    const std::vector<Frame>& received() const { return received_; }
    const std::vector<Frame>& sent() const { return sent_; }
    unsigned bad_frames() const { return bad_; }
    // "hub wake", "answer wake", "hub sleep", "answer sleep", "echo": in order.
    const std::vector<std::string>& events() const { return events_; }

    static uint16_t crc16(const uint8_t* bytes, size_t length);
    static std::vector<uint8_t> frame_bytes(const Frame& frame);

private:
    void on_byte(uint8_t byte);
    void parse();
    void on_frame(const Frame& frame);
    void answer(const Frame& frame);

    Clock& clock_;
    UartBlock& uart_;
    GpioBlock& gpio_;
    unsigned wake_pin_;
    std::vector<uint8_t> buffer_;
    uint64_t first_us_ = 0;
    bool awake_ = false, waking_ = false, sleeping_ = false, silent_ = false;
    uint8_t sequence_ = 0;
    std::vector<Frame> pending_;
    std::vector<Frame> received_, sent_;
    std::vector<std::string> events_;
    unsigned bad_ = 0;
};

}  // namespace sim
