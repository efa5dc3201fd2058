// The touch link: the framed request/response protocol with the touch
// controller over a message channel. Every frame sent is a transaction
// (type 0x80) that the controller answers with a frame of the same
// sequence; one is in flight at a time (a message given meanwhile is
// dropped: there is no queue in this system), unanswered frames are sent
// again twice 500 ms apart and then fail with status 8. Unsolicited frames
// from the controller (type 0x00) are its messages: on channel 0 it
// announces itself (the link asks for its 32-byte information), on 1 a
// tap-to-wake (or, payload {2}, the touch status), on 2 a pen position, on
// 3 data for the wireless-charging chip. Every third bad frame resets the
// link, as does an edge on the controller's interrupt pin (it restarted).
// The channel is opened 5 ms after start and after every reset (with the
// controller's interrupt pin masked while it opens or closes); a frame
// goes out 750 us after the wake control of the controller's line.
#pragma once
#include <stdint.h>

#include "alwayson/hub/baseband/message_channel.h"
#include "alwayson/hub/buses/gpio_source.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/touch/touch_frame.h"

class TouchLinkClient {
public:
    virtual void linkReady() = 0;
    virtual void touchStatus() = 0;
    virtual void tapToWake(uint16_t x, uint16_t y) = 0;
    virtual void penPosition(uint16_t x, uint16_t y) = 0;
    virtual void controllerData(const uint8_t* data, uint32_t length) = 0;
    virtual void oneByteMessage(uint8_t value) = 0;
};

class TouchLink : public MessageChannelClient {
public:
    static constexpr uint32_t kStartUs = 5000, kSendUs = 750, kResponseUs = 500000, kRetries = 2;
    static constexpr uint8_t kStatusFailed = 8, kStatusTooLarge = 2;
    static constexpr uint32_t kInfoBytes = 32;
    static constexpr uint32_t kBadFramesPerReset = 3;
    enum Channel : uint8_t { kControl = 0, kTouch = 1, kPen = 2, kData = 3 };
    enum Counter : uint32_t { kGoodFrames, kBadFrames, kResponses, kLinkResets, kErrors, kInterrupts, kCounters };
    static constexpr uint16_t kNoPin = 0xFFFF;

    // `interruptPin`: the controller's interrupt line (a GPIO pin id).
    explicit TouchLink(MessageChannel* channel, uint16_t interruptPin = kNoPin)
        : channel_(channel), interruptPin_(interruptPin) {}

    // Link operations, in their order.
    uint32_t sendMode(uint8_t value);
    uint32_t sendState(uint8_t state);
    uint32_t sendValue(uint8_t value);
    uint32_t sendData(const uint8_t* data, uint32_t length);
    void setFlag(uint8_t) {}
    void init(RunLoop* runLoop, TouchLinkClient* client);

    // A message (kind 1) or a request (kind 2, one command byte answered
    // into `response`): 0 when sent or dropped, the error status 2 for a
    // frame too large for the transmit buffer.
    uint32_t send(uint8_t channel, uint8_t kind, const uint8_t* payload, uint32_t length, uint8_t* response = nullptr,
                  uint32_t capacity = 0);
    void reset();

    bool inFlight() const { return inFlight_; }
    uint8_t lastSequence() const { return sequence_; }
    uint8_t errorStatus() const { return error_; }
    uint32_t counter(Counter c) const { return counters_[c]; }
    uint32_t infoLength() const { return infoLength_; }
    const uint8_t* info() const { return info_; }

    void channelReceived(const uint8_t* bytes, uint32_t length) override;
    void channelSendComplete(uint32_t status) override;

private:
    static uint32_t startAction(void* context);
    static uint32_t sendAction(void* context);
    static uint32_t responseAction(void* context);
    static uint32_t resetAction(void* context);
    static uint32_t interruptAction(void* argument, RunLoopEventSource* source);
    void post();
    void complete(uint8_t status, const uint8_t* payload, uint32_t length);
    void handleFrame();
    void handleMessage(uint8_t channel, const uint8_t* payload, uint32_t length);
    void openChannel();
    void closeChannel();
    void resetChannel();
    void restartStart();
    void maskInterrupt(bool masked);

    MessageChannel* channel_;
    TouchLinkClient* client_ = nullptr;
    TouchFrameParser parser_;
    uint8_t transmit_[kTouchBufferBytes] = {};
    uint32_t frameLength_ = 0;
    uint8_t pending_ = 0;   // a frame handed to the channel, not yet sent
    uint8_t inFlight_ = 0;  // a transaction waits for its answer
    uint8_t sequence_ = 0;  // of the last frame built
    uint8_t channelOf_ = 0, command_ = 0;
    uint8_t* response_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t retries_ = 0;
    uint8_t error_ = 0;
    uint8_t started_ = 0;
    uint8_t info_[kInfoBytes] = {};
    uint32_t infoLength_ = 0;
    uint32_t counters_[kCounters] = {};
    TimerRunLoopEventSource start_ = {};
    TimerRunLoopEventSource sendTimer_ = {};
    TimerRunLoopEventSource response_timer_ = {};
    RunLoopEventSource resetSource_ = {};
    uint16_t interruptPin_;
    GpioRunLoopEventSource interrupt_ = {};
};
