// The baseband link: packets queued for the peer over a message channel
// on a UART with two handshake lines. Both sides sleep, so the link wakes
// the peer before it sends (a wake message both ways), keeps the line
// awake while traffic flows and agrees with the peer before it goes quiet
// (a sleep message both ways). States: 0 asleep, 1 waking the peer, 2
// woken by the peer, 3 active (we woke it), 4 active (the peer woke it),
// 5 going to sleep, 6 the peer goes to sleep, 7 reset. Everything runs on
// the run loop it is attached to; `queue` may be called from any thread.
#pragma once
#include <stdint.h>

#include "alwayson/hub/baseband/message_channel.h"
#include "alwayson/hub/buses/baseband_packet.h"
#include "alwayson/hub/service/run_loop.h"

class UartLink : public MessageChannelClient {
public:
    enum State : uint32_t {
        kAsleep = 0,
        kWaking = 1,
        kPeerWoke = 2,
        kActive = 3,
        kPeerActive = 4,
        kSleeping = 5,
        kPeerSleeping = 6,
        kReset = 7,
    };
    enum Event : uint32_t {
        kEnter = 0,
        kQueued = 1,
        kPeerWake = 2,
        kTimeout = 3,
        kPeerSleep = 4,
        kSent = 5,
        kRelease = 6,
        kResetEvent = 7,
        kWakeSent = 8,
        kSleepSent = 9,
    };
    enum Flag : uint32_t { kStartInReset = 1, kNoNap = 2 };
    // Parameters and counters, in the order of their property ids.
    enum Parameter : uint32_t {
        kWakeTimeout,
        kAnswerDelay,
        kQuietGap,
        kIdleTimeout,
        kActiveWindow,
        kLingerReply,
        kLingerOther,
        kWakeRetries,
        kParameters,
    };
    enum Counter : uint32_t {
        kWakeAttempts,
        kSuccessfulWakes,
        kWakeTimeouts,
        kDrops,
        kResets,
        kPeerWakes,
        kCounters,
    };
    static constexpr uint32_t kParameterBase = 0x1020000, kCounterBase = 0x1020100;
    static constexpr uint32_t kQueueSlots = 8;
    static constexpr uint32_t kWakePayloadBytes = 32;

    UartLink(MessageChannel* channel, uint32_t flags);

    void configure(UartBasebandPacket* receive, UartBasebandPacket* control) {
        receive_ = receive;
        control_ = control;
    }
    void attach(RunLoop* runLoop);
    // 0, or 0xE00002D5 when the queue is full.
    uint32_t queue(UartBasebandPacket* packet);
    void setReset(bool on);
    bool inReset() const { return state_ == kReset; }
    State state() const { return state_; }

    uint32_t setProperty(uint32_t id, uint32_t value);
    uint32_t getProperty(uint32_t id, uint32_t* value) const;
    uint32_t setPropertyData(uint32_t id, const void* data, uint64_t length) {
        return channel_->setPropertyData(id, data, length);
    }
    uint32_t getPropertyData(uint32_t id, void* buffer, uint64_t* length) {
        return channel_->getPropertyData(id, buffer, length);
    }
    // Up to 32 bytes sent with every wake message (as much as the control
    // packet holds).
    uint32_t setWakePayload(const void* data, uint64_t length);
    uint64_t wakePayload(void* out, uint64_t size) const;
    uint32_t counter(Counter c) const { return counters_[c]; }
    void clearCounters();

    void channelReceived(const uint8_t* bytes, uint32_t length) override;
    void channelSendComplete(uint32_t status) override;

private:
    void handle(uint32_t event);
    void go(State state);
    void asleep(uint32_t event);
    void waking(uint32_t event);
    void peerWoke(uint32_t event);
    void active(uint32_t event);
    void peerActive(uint32_t event);
    void sleeping(uint32_t event);
    void peerSleeping(uint32_t event);
    void reset(uint32_t event);

    void resetChannel();
    void acquire();
    void startTimer(uint32_t us);
    void stopTimer();
    bool expect(uint32_t event);
    void queueControl(uint8_t kind, bool atHead, BasebandCompletion completion);
    void sendNext();
    void activeStep();
    UartBasebandPacket* takeHead();
    bool queueEmpty() const;
    void removeControl();
    void failFirstQueued(uint32_t status);

    static uint32_t dataQueuedAction(void* context);
    static uint32_t pacingAction(void* context);
    static uint32_t line0Action(void* context);
    static uint32_t timeoutAction(void* context);
    static void wakeSent(void* argument, uint32_t status, UartBasebandPacket* packet);
    static void sleepSent(void* argument, uint32_t status, UartBasebandPacket* packet);
    static void answerSent(void* argument, uint32_t status, UartBasebandPacket* packet);
    static void peerSleepAnswered(void* argument, uint32_t status, UartBasebandPacket* packet);

    MessageChannel* channel_;
    UartBasebandPacket* receive_ = nullptr;
    UartBasebandPacket* control_ = nullptr;
    uint32_t flags_;
    State state_ = kAsleep;
    uint8_t lastExpectsReply_ = 1;
    uint8_t held_ = 0;
    uint64_t deadline_ = 0;
    uint32_t expected_ = 0;
    uint32_t retries_ = 0;
    UartBasebandPacket* queue_[kQueueSlots] = {};
    uint32_t head_ = 0, count_ = 0;
    UartBasebandPacket* inFlight_ = nullptr;
    RunLoopEventSource dataQueued_ = {};
    TimerRunLoopEventSource pacing_ = {};
    RunLoopEventSource line0_ = {};
    TimerRunLoopEventSource timeout_ = {};
    uint32_t parameters_[kParameters];
    uint32_t counters_[kCounters] = {};
    uint64_t nextStart_ = 0;
    uint8_t wakePayload_[kWakePayloadBytes] = {};
    uint8_t wakePayloadLength_ = 0;
};
