/*
 * Turns bytes from the UART into checked frames and plays the far end of the wake and sleep
 * handshake. Each received byte enters buffer_, parse cuts out whole frames, and on_frame records
 * them and, unless silent, schedules answer after kAnswerUs. Everything sent, replies included,
 * goes through send, which numbers, records and writes the frame. waking_ and sleeping_ remember
 * that this side began a handshake, so answer can tell a request from a confirmation.
 */
#include "sim/devices/baseband_peer.h"

#include <algorithm>

#include "sim/devices/gpio_block.h"
#include "sim/devices/uart_block.h"

namespace sim {

namespace {

constexpr size_t kHeader = 8, kOverhead = 10, kMaxFrame = 1024;

}  // namespace

BasebandPeer::BasebandPeer(Clock& clock, UartBlock& uart, GpioBlock& gpio, unsigned wake_pin)
    : clock_(clock), uart_(uart), gpio_(gpio), wake_pin_(wake_pin) {
    // The sink holds this object's address, so the peer must not be moved or destroyed while the
    // UART can still call it.
    uart_.set_line_sink([this](uint8_t byte) { on_byte(byte); });
}

uint16_t BasebandPeer::crc16(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> BasebandPeer::frame_bytes(const Frame& frame) {
    // The total counts header, payload and CRC: a one-byte payload gives 11, sent as 0x0B 0x00.
    const size_t total = frame.payload.size() + kOverhead;
    std::vector<uint8_t> out(total);
    const uint8_t header[kHeader] = {
        'O', 'C', 'P', frame.type, uint8_t(total), uint8_t(total >> 8), uint8_t(frame.flags & 1), frame.sequence};
    std::copy(header, header + kHeader, out.begin());
    std::copy(frame.payload.begin(), frame.payload.end(), out.begin() + kHeader);
    out.resize(total - 2);
    uint16_t crc = crc16(out.data(), out.size());
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
    return out;
}

void BasebandPeer::send(const Frame& frame) {
    Frame f = frame;
    // The caller's sequence is replaced; the counter wraps from 255 to 0.
    f.sequence = sequence_++;
    f.first_us = f.last_us = clock_.ticks_to_us(clock_.now());
    sent_.push_back(f);
    uart_.host_send(frame_bytes(f));
}

void BasebandPeer::wake_hub(std::vector<Frame> then) {
    // Both are set before the line rises, so a hub that reacts at once finds them ready. A second
    // call replaces frames still pending.
    pending_ = std::move(then);
    waking_ = true;
    gpio_.set_input(wake_pin_, true);
}

void BasebandPeer::sleep_hub() {
    sleeping_ = true;
    send({kLinkControl, 0, 0, {kSleepKind}});
}

void BasebandPeer::on_byte(uint8_t byte) {
    const uint64_t now = clock_.ticks_to_us(clock_.now());
    if (buffer_.empty()) first_us_ = now;
    buffer_.push_back(byte);
    parse();
}

// The sync is searched at every position; a bad check drops the sync's
// first byte so the search goes on.
void BasebandPeer::parse() {
    for (;;) {
        size_t k = 0;
        while (k + 3 <= buffer_.size() && !(buffer_[k] == 'O' && buffer_[k + 1] == 'C' && buffer_[k + 2] == 'P')) ++k;
        // Up to two trailing bytes stay, since they may be the start of a sync: five bytes without
        // one leave two.
        if (k) buffer_.erase(buffer_.begin(), buffer_.begin() + std::min(k, buffer_.size()));
        if (buffer_.size() < kHeader) return;
        const size_t total = buffer_[4] | buffer_[5] << 8;
        // Without the upper bound a corrupt length could keep the parser waiting for up to 65535
        // bytes.
        if (total < kOverhead || total > kMaxFrame) {
            ++bad_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < total) return;
        const uint16_t crc = buffer_[total - 2] | buffer_[total - 1] << 8;
        if (crc != crc16(buffer_.data(), total - 2)) {
            ++bad_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        Frame f;
        f.type = buffer_[3];
        f.flags = buffer_[6];
        f.sequence = buffer_[7];
        f.payload.assign(buffer_.begin() + kHeader, buffer_.begin() + total - 2);
        f.first_us = first_us_;
        f.last_us = clock_.ticks_to_us(clock_.now());
        buffer_.erase(buffer_.begin(), buffer_.begin() + total);
        on_frame(f);
    }
}

void BasebandPeer::on_frame(const Frame& frame) {
    received_.push_back(frame);
    if (silent_) return;
    // The frame is captured by value because parse's local is gone by the time the answer runs.
    clock_.schedule_after(clock_.us_to_ticks(kAnswerUs), [this, frame] { answer(frame); });
}

void BasebandPeer::answer(const Frame& frame) {
    if (frame.type == kLinkControl && !frame.payload.empty() && frame.payload[0] == kWakeKind) {
        events_.push_back("hub wake");
        // Here the hub's wake message confirms our own request, so the line drops and no wake goes
        // back.
        if (waking_) {
            waking_ = false;
            gpio_.set_input(wake_pin_, false);
        } else {
            events_.push_back("answer wake");
            send({kLinkControl, 0, 0, {kWakeKind}});
        }
        awake_ = true;
        // Emptied before sending, so that each frame goes out once, whichever side began the wake.
        std::vector<Frame> pending = std::move(pending_);
        pending_.clear();
        for (const Frame& f : pending) send(f);
        return;
    }
    if (frame.type == kLinkControl && !frame.payload.empty() && frame.payload[0] == kSleepKind) {
        events_.push_back("hub sleep");
        if (!sleeping_) {
            events_.push_back("answer sleep");
            send({kLinkControl, 0, 0, {kSleepKind}});
        }
        sleeping_ = false;
        awake_ = false;
        return;
    }
    if (frame.type == kEcho) {
        events_.push_back("echo");
        // A payload of 01 02 is answered with 00 00 00 00 FE FD.
        Frame reply{kEchoAnswer, 0, 0, {0, 0, 0, 0}};
        for (uint8_t b : frame.payload) reply.payload.push_back(uint8_t(~b));
        send(reply);
    }
}

}  // namespace sim
