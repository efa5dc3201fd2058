#include "alwayson/hub/serial/serial_byte_channel.h"

#include <string.h>

#include "ziv/interrupts.h"
#include "ziv/uart.h"

namespace {

constexpr uint32_t kRead = ZIV_UART_XFER_RECEIVE, kWrite = ZIV_UART_XFER_TRANSMIT;

}  // namespace

uint32_t SerialByteChannel::control(uint32_t code, uint64_t argument, void* context) {
    return ZIV_DEVICE_CONTROL(device_, code, argument, context);
}

uint32_t SerialByteChannel::transfer(uint32_t direction, uint8_t* buffer, uint32_t* length) {
    return ZIV_DEVICE_METHOD(device_, ZIV_UART_TRANSFER, ziv_uart_transfer_t)(device_, direction, buffer, length);
}

void SerialByteChannel::setCallback(Callback which, Function function, void* context) {
    if (which >= kCallbacks) return;
    functions_[which] = function;
    contexts_[which] = context;
}

void SerialByteChannel::setRing(uint8_t* ring, uint32_t size) {
    ring_ = ring;
    size_ = size;
    readIndex_ = 0;
    writeIndex_ = 0;
}

void SerialByteChannel::call(Callback which, uint32_t value) {
    if (functions_[which]) functions_[which](contexts_[which], value);
}

uint32_t SerialByteChannel::init() {
    memset(stats_, 0, sizeof stats_);
    readIndex_ = 0;
    writeIndex_ = 0;
    return 0;
}

void SerialByteChannel::readStatistics(uint32_t out[kStatistics]) const { memcpy(out, stats_, sizeof stats_); }

// Line events are the device's error events (its kinds 1, 2, 4).
uint32_t SerialByteChannel::enableLineEvents(bool on) {
    if (on) return control(ZIV_UART_OP_ERROR_CALLBACK, reinterpret_cast<uintptr_t>(&lineEventHandler), this);
    return control(ZIV_UART_OP_ERROR_CALLBACK, 0, nullptr);
}

uint32_t SerialByteChannel::reset() {
    ++stats_[kResets];
    stats_[kReceivedBytes] = stats_[kWrittenBytes] = 0;
    if (functions_[kTransmitDone])
        control(ZIV_UART_OP_TRANSMIT_CALLBACK, reinterpret_cast<uintptr_t>(&transmitDoneHandler), this);
    control(ZIV_UART_OP_RECEIVE_MODE, 1);
    call(kReset, 0);
    return 0;
}

uint32_t SerialByteChannel::stop() {
    control(ZIV_UART_OP_DRAIN, kDrainTicks);
    control(ZIV_UART_OP_RECEIVE_MODE, 0);
    return control(ZIV_UART_OP_TRANSMIT_CALLBACK, 0, nullptr);
}

uint32_t SerialByteChannel::write(const uint8_t* buffer, uint32_t* length, bool blocking) {
    const uint32_t wanted = *length;
    uint32_t done = 0;
    uint32_t status = 0;
    do {
        uint32_t n = wanted - done;
        status = transfer(kWrite, const_cast<uint8_t*>(buffer) + done, &n);
        done += n;
    } while (status == 0 && blocking && done < wanted);
    ++stats_[kWrites];
    stats_[kWrittenBytes] += done;
    *length = done;
    return status;
}

uint32_t SerialByteChannel::open() {
    ++stats_[kOpens];
    stats_[kRingReads] = stats_[kRingReadBytes] = stats_[kReceivePasses] = stats_[kReceivedBytes] = 0;
    if (functions_[kTransmitDone])
        control(ZIV_UART_OP_TRANSMIT_CALLBACK, reinterpret_cast<uintptr_t>(&transmitDoneHandler), this);
    if (functions_[kReceive]) control(ZIV_UART_OP_RECEIVE_CALLBACK, reinterpret_cast<uintptr_t>(&receiveHandler), this);
    control(ZIV_UART_OP_RECEIVE_MODE, 1);
    return control(ZIV_UART_OP_TRANSMIT_MODE, 1);
}

uint32_t SerialByteChannel::close() {
    control(ZIV_UART_OP_TRANSMIT_CALLBACK, 0, nullptr);
    control(ZIV_UART_OP_RECEIVE_CALLBACK, 0, nullptr);
    control(ZIV_UART_OP_RECEIVE_MODE, 0);
    return control(ZIV_UART_OP_TRANSMIT_MODE, 0);
}

uint32_t SerialByteChannel::available() const {
    const uint32_t r = readIndex_, w = writeIndex_;
    return w >= r ? w - r : size_ - r + w;
}

uint32_t SerialByteChannel::read(uint8_t* buffer, uint32_t* length) {
    uint32_t state = ZIV_disable_interrupts();
    const uint32_t r = readIndex_, w = writeIndex_;
    uint32_t contiguous = w >= r ? w - r : size_ - r;
    uint32_t n = *length < contiguous ? *length : contiguous;
    if (n) memcpy(buffer, ring_ + r, n);
    uint32_t next = r + n;
    readIndex_ = next >= size_ ? 0 : next;
    ZIV_restore_interrupts(state);
    ++stats_[kRingReads];
    stats_[kRingReadBytes] += n;
    *length = n;
    return 0;
}

// From the write index up to one byte before the read index when the read
// index is ahead, else to the end of the ring (one short of it when the
// read index is 0).
uint32_t SerialByteChannel::freeSpan() const {
    const uint32_t r = readIndex_, w = writeIndex_;
    if (size_ == 0) return 0;
    if (r > w) return r - w - 1;
    return r == 0 ? size_ - w - 1 : size_ - w;
}

void SerialByteChannel::receiveHandler(void* context) {
    auto* self = static_cast<SerialByteChannel*>(context);
    for (uint32_t pass = 0; pass < kReceivePassLimit; ++pass) {
        const uint32_t span = self->freeSpan();
        if (span == 0) {
            uint8_t scratch[kScratchBytes];
            uint32_t n = sizeof scratch;
            self->transfer(kRead, scratch, &n);
            ++self->stats_[kDropPasses];
            self->stats_[kDroppedBytes] += n;
            if (n == 0 || n == kScratchBytes) return;
            continue;
        }
        uint32_t n = span;
        self->transfer(kRead, self->ring_ + self->writeIndex_, &n);
        ++self->stats_[kReceivePasses];
        self->stats_[kReceivedBytes] += n;
        uint32_t next = self->writeIndex_ + n;
        self->writeIndex_ = next >= self->size_ ? 0 : next;
        if (n) self->call(kReceive, n);
        // A read that filled its span may have left bytes in the device
        // (the ring wrapped): the next pass takes them.
        if (n < span) return;
    }
}

uint32_t SerialByteChannel::statusRead() {
    uint32_t status = 0;
    control(ZIV_UART_OP_ERROR_STATUS, 0, &status);
    return status & 0xFF;
}

void SerialByteChannel::transmitDoneHandler(void* context) {
    auto* self = static_cast<SerialByteChannel*>(context);
    ++self->stats_[kTransmitDoneEvents];
    self->stats_[kTransmitDoneStatus] = self->statusRead();
    self->call(kTransmitDone, 0);
}

void SerialByteChannel::lineEventHandler(void* context, uint32_t kind) {
    auto* self = static_cast<SerialByteChannel*>(context);
    ++self->stats_[kLineEvents];
    self->statusRead();
    self->lineState_ = uint8_t(kind);
    self->stats_[kLastLineEvent] = kind;
    self->call(kLineEvent, kind);
}
