// A byte-stream channel over a UART transport, for one user of a serial
// link (the baseband link, the touch link). Users are counted per
// direction: the first opener powers and starts the transport with the
// channel's baud rate and line word, the first of each direction starts
// that path and holds one nap prevention (unless the no-nap flag is set),
// the last release undoes it. One send is in flight at a time; its bytes
// are written as the transport takes them, on the run loop, and the
// client hears of its end. Received bytes are handed to the client as
// they come.
#pragma once
#include <stdint.h>

#include "alwayson/hub/baseband/uart_transport.h"
#include "alwayson/hub/service/run_loop.h"

class MessageChannelClient {
public:
    virtual void channelReceived(const uint8_t* bytes, uint32_t length) = 0;
    virtual void channelSendComplete(uint32_t status) = 0;
};

class MessageChannel {
public:
    static constexpr uint32_t kPropertyBaud = 0x2000000, kPropertyNoNap = 0x2000001;
    static constexpr uint32_t kReadChunk = 256;

    MessageChannel(UartGpioTransport* transport, uint32_t id, uint32_t baud, uint32_t lineWord)
        : id_(id), transport_(transport), baud_(baud), lineWord_(lineWord) {}

    void setClient(MessageChannelClient* client) { client_ = client; }
    void attach(RunLoop* runLoop);
    // 0xE00002D5 while a send is in flight. Mode 0 writes the buffer
    // through; any other mode writes its bytes in place.
    uint32_t sendAsync(const uint8_t* buffer, uint32_t length, uint8_t mode);
    // Ends a send in flight with `status` (nothing when none is).
    void abortSend(uint32_t status);
    bool sending() const { return busy_ != 0; }

    void acquireTx();
    void releaseTx();
    void acquireRx();
    void releaseRx();
    uint32_t txUsers() const { return txUsers_; }
    uint32_t rxUsers() const { return rxUsers_; }

    // 0xE00002C2 for other ids.
    uint32_t setProperty(uint32_t id, uint32_t value);
    uint32_t getProperty(uint32_t id, uint32_t* value) const;
    // The channel serves no data property.
    uint32_t setPropertyData(uint32_t id, const void* data, uint64_t length);
    uint32_t getPropertyData(uint32_t id, void* buffer, uint64_t* length);

    UartGpioTransport* transport() { return transport_; }

private:
    static uint32_t transmitAction(void* context);
    static uint32_t receiveAction(void* context);
    void open();
    void closeIfIdle();
    void completeSend(uint32_t status);
    void holdNap(uint8_t* held, bool on);

    uint32_t id_;
    MessageChannelClient* client_ = nullptr;
    UartGpioTransport* transport_;
    uint32_t openCount_ = 0;
    uint8_t txUsers_ = 0, rxUsers_ = 0;
    uint8_t txNap_ = 0, rxNap_ = 0;
    uint32_t baud_;
    uint32_t lineWord_;
    uint8_t noNap_ = 0;
    _ziv_eventsource transmit_ = {};
    _ziv_eventsource receive_ = {};
    uint8_t busy_ = 0;
    uint8_t mode_ = 0;
    const uint8_t* buffer_ = nullptr;
    uint32_t remaining_ = 0;
};
