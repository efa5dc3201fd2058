// The byte-stream client of a serial device (a kernel UART): open and
// close, received bytes moved into a receive ring from the device's
// receive interrupt, reads from the ring, synchronous writes, line events
// and transmit completion reported through callbacks, and a statistics
// block. The ring always keeps one byte free, so a full ring is never
// taken for an empty one; bytes that find it full are read and dropped
// (counted). The handlers run in the device's interrupt context, so the
// callbacks must only signal their owner; `read` masks interrupts while it
// moves the read index, the receive handler only moves the write index.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

class SerialByteChannel {
public:
    enum Callback : uint32_t { kLineEvent = 0, kTransmitDone = 1, kReceive = 2, kReset = 3, kCallbacks = 4 };
    using Function = void (*)(void* context, uint32_t value);
    // The statistics block, 20 words.
    enum Statistic : uint32_t {
        kOpens,
        kResets,
        kRingReads,
        kRingReadBytes,
        kReceivePasses,
        kReceivedBytes,
        kDropPasses,
        kDroppedBytes,
        kWrites,
        kWrittenBytes,
        kTransmitDoneEvents,
        kTransmitDoneStatus,
        kLineEvents,
        kLastLineEvent,
        kStatistics = 20,
    };
    static constexpr uint32_t kReceivePassLimit = 3;
    static constexpr uint32_t kScratchBytes = 8;
    static constexpr uint64_t kDrainTicks = 1000;

    explicit SerialByteChannel(_ziv_device* device) : device_(device) {}

    void setCallback(Callback which, Function function, void* context);
    void setRing(uint8_t* ring, uint32_t size);

    uint32_t init();
    void readStatistics(uint32_t out[kStatistics]) const;
    uint32_t enableLineEvents(bool on);
    uint32_t reset();
    uint32_t stop();
    // Blocking: until the whole length is taken; otherwise one transfer.
    // *length becomes the bytes written.
    uint32_t write(const uint8_t* buffer, uint32_t* length, bool blocking);
    uint32_t open();
    uint32_t close();
    // At most *length contiguous bytes of the ring; *length becomes the count.
    uint32_t read(uint8_t* buffer, uint32_t* length);

    uint32_t available() const;
    uint8_t lineState() const { return lineState_; }
    uint32_t statistic(Statistic s) const { return stats_[s]; }

    // The device's handlers (interrupt context).
    static void receiveHandler(void* context);
    static void transmitDoneHandler(void* context);
    static void lineEventHandler(void* context, uint32_t kind);

private:
    uint32_t control(uint32_t code, uint64_t argument, void* context = nullptr);
    uint32_t transfer(uint32_t direction, uint8_t* buffer, uint32_t* length);
    uint32_t freeSpan() const;
    uint32_t statusRead();
    void call(Callback which, uint32_t value);

    _ziv_device* device_;
    Function functions_[kCallbacks] = {};
    void* contexts_[kCallbacks] = {};
    uint8_t* ring_ = nullptr;
    uint32_t size_ = 0;
    volatile uint32_t readIndex_ = 0;
    volatile uint32_t writeIndex_ = 0;
    uint8_t lineState_ = 0;
    uint32_t stats_[kStatistics] = {};
};
