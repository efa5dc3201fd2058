/*
 * Plays a UART peer that exchanges checked frames and answers transactions after a delay. Bytes
 * from the hub enter on_byte(), which cuts frames out of buffer_, records them and schedules
 * answer(). Everything sent is queued in out_, which next_byte() drains one byte per character
 * time, so answers and the controller's own messages leave in the order they were queued.
 */
#include "sim/devices/touch_controller.h"

#include "sim/devices/gpio_block.h"
#include "sim/devices/uart_block.h"

namespace sim {

namespace {

constexpr size_t kHeader = 6, kMaxFrame = 256;

uint8_t check_of(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + bytes[i]);
    // The negated sum makes the block and its check add to 0 modulo 256: 0F 00 00 00 03 sums to
    // 0x12, giving 0xEE.
    return uint8_t(-sum);
}

}  // namespace

TouchController::TouchController(Clock& clock, UartBlock& uart, GpioBlock& gpio, unsigned interrupt_pin)
    : clock_(clock), uart_(uart), gpio_(gpio), interrupt_pin_(interrupt_pin) {
    uart_.set_line_sink([this](uint8_t byte) { on_byte(byte); });
}

void TouchController::restart() {
    buffer_.clear();
    out_.clear();
    gpio_.set_input(interrupt_pin_, true);
    clock_.schedule_after(clock_.us_to_ticks(kPulseUs), [this] { gpio_.set_input(interrupt_pin_, false); });
}

std::vector<uint8_t> TouchController::frame_bytes(const Frame& frame) {
    // The body counts kind and status, so a one-byte payload gives a body of 3 and a frame of 10
    // bytes.
    const size_t body = frame.payload.size() + 2;
    std::vector<uint8_t> out(kHeader + body + 1);
    out[0] = kStart;
    out[1] = frame.channel;
    out[2] = uint8_t((frame.type & 0xC0) | (frame.sequence & 0x3F));
    out[3] = uint8_t(body >> 8);
    out[4] = uint8_t(body);
    out[5] = check_of(out.data(), 5);
    out[6] = frame.kind;
    out[7] = frame.status;
    for (size_t i = 0; i < frame.payload.size(); ++i) out[8 + i] = frame.payload[i];
    out[6 + body] = check_of(out.data() + 6, body);
    return out;
}

void TouchController::message(uint8_t channel, const std::vector<uint8_t>& payload) {
    Frame f;
    f.channel = channel;
    f.type = kMessage;
    f.kind = 1;
    f.payload = payload;
    send_raw(frame_bytes(f));
}

void TouchController::send_raw(const std::vector<uint8_t>& bytes) {
    const bool idle = out_.empty();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // Only an empty queue needs a new event; otherwise the one already scheduled carries on to the
    // added bytes.
    if (idle && !out_.empty()) clock_.schedule_after(clock_.us_to_ticks(kByteUs), [this] { next_byte(); });
}

void TouchController::next_byte() {
    if (out_.empty()) return;
    uart_.host_send({out_.front()});
    out_.pop_front();
    if (!out_.empty()) clock_.schedule_after(clock_.us_to_ticks(kByteUs), [this] { next_byte(); });
}

void TouchController::on_byte(uint8_t byte) {
    buffer_.push_back(byte);
    for (;;) {
        size_t skip = 0;
        while (skip < buffer_.size() && buffer_[skip] != kStart) ++skip;
        buffer_.erase(buffer_.begin(), buffer_.begin() + skip);
        if (buffer_.size() < kHeader) return;
        const size_t body = size_t(buffer_[3]) << 8 | buffer_[4];
        // A body over 249 bytes would exceed the 256-byte frame limit, and rejecting it now avoids
        // waiting for bytes that may not come.
        if (check_of(buffer_.data(), 5) != buffer_[5] || body < 2 || kHeader + body + 1 > kMaxFrame) {
            ++bad_;
            // Only one byte is dropped, since a real frame may start inside the rejected bytes.
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < kHeader + body + 1) return;
        if (check_of(buffer_.data() + 6, body) != buffer_[6 + body]) {
            ++bad_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        Frame f;
        f.channel = buffer_[1];
        f.type = buffer_[2] & 0xC0;
        f.sequence = buffer_[2] & 0x3F;
        f.kind = buffer_[6];
        f.status = buffer_[7];
        f.payload.assign(buffer_.begin() + 8, buffer_.begin() + 6 + body);
        f.at_us = clock_.ticks_to_us(clock_.now());
        buffer_.erase(buffer_.begin(), buffer_.begin() + kHeader + body + 1);
        received_.push_back(f);
        // Silence is judged on arrival, so a transaction already accepted is still answered. The
        // lambda keeps its own copy of the frame.
        if (!silent_ && f.type == kTransaction)
            clock_.schedule_after(clock_.us_to_ticks(kAnswerUs), [this, f] { answer(f); });
    }
}

void TouchController::answer(const Frame& frame) {
    Frame reply;
    reply.channel = frame.channel;
    reply.type = kTransaction;
    reply.sequence = frame.sequence;
    reply.kind = frame.kind;
    reply.status = 0;
    // The information bytes run from 0xC0 to 0xDF, which makes the whole reply 41 bytes.
    if (frame.channel == 0 && frame.kind == 2 && !frame.payload.empty() && frame.payload[0] == 2)
        for (uint8_t i = 0; i < 32; ++i) reply.payload.push_back(uint8_t(kInfoFirst + i));
    send_raw(frame_bytes(reply));
}

}  // namespace sim
