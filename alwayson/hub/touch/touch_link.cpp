/*
 * Runs one transaction at a time with the touch controller and hands the controller's own messages
 * to the client. A send goes through send(), post(), sendAction() and channelSendComplete(), then
 * waits for either a matching frame in handleFrame() or the response timer; complete() ends it.
 * Received bytes go through the parser to handleFrame() and, for messages, on to handleMessage().
 * pending_ covers the time from post() until the channel reports the frame sent, inFlight_ the
 * whole transaction, and the callbacks check them to ignore events that outlived a reset.
 */
#include "alwayson/hub/touch/touch_link.h"

#include <string.h>

#include "alwayson/hub/service/qel_types.h"
#include "ziv/interrupts.h"

namespace {

// First payload bytes. They have a meaning only together with the channel: 1 is an announcement on
// channel 0 but a tap on channel 1.
constexpr uint8_t kModeMessage = 2, kStateMessage = 3, kValueMessage = 4;
constexpr uint8_t kAnnounce = 1, kInfoCommand = 2, kTap = 1, kStatus = 2;
constexpr uint32_t kCoordinatesBytes = 5;
// Line modes of the transport (uart_transport.h): the wake control drives
// the controller's line, normal hands it to the UART, idle lets it go.
constexpr uint32_t kLineOff = 0, kLineOwn = 1, kLineOutput = 4;
constexpr uint32_t kRisingEdge = 0x2;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

void TouchLink::init(RunLoop* runLoop, TouchLinkClient* client) {
    client_ = client;
    channel_->setClient(this);
    channel_->attach(runLoop);
    TimerRunLoopEventSource::init(&start_, startAction, this);
    TimerRunLoopEventSource::init(&sendTimer_, sendAction, this);
    TimerRunLoopEventSource::init(&response_timer_, responseAction, this);
    ZIV_eventsource_init(&resetSource_.source, resetAction, this);
    runLoop->addEventSource(&start_.source);
    runLoop->addEventSource(&sendTimer_.source);
    runLoop->addEventSource(&response_timer_.source);
    runLoop->addEventSource(&resetSource_.source);
    start_.intervalUs = kStartUs;
    TimerRunLoopEventSource::arm(&start_);
    // Without a pin, interrupt_ is never initialised, which is why maskInterrupt() makes the same
    // test.
    if (interruptPin_ != kNoPin) {
        GpioRunLoopEventSource::init(&interrupt_, interruptPin_);
        RunLoopEventSource::setHandler(&interrupt_.base, interruptAction, this);
        GpioRunLoopEventSource::setMode(&interrupt_, 1, kRisingEdge);
        runLoop->addEventSource(&interrupt_.base.source);
        GpioRunLoopEventSource::arm(&interrupt_);
    }
}

// The controller raises its interrupt line when it restarted: whatever was
// in flight is gone, so is the link's state.
uint32_t TouchLink::interruptAction(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<TouchLink*>(argument);
    ++self->counters_[kInterrupts];
    self->reset();
    return 0;
}

// ---- the channel ----

// The channel's state changes with the controller's interrupt pin masked
// (interrupts off around the masking): an edge of its restart cannot
// reset the link halfway through an open or a close.
void TouchLink::maskInterrupt(bool masked) {
    if (interruptPin_ == kNoPin) return;
    const uint32_t state = ZIV_disable_interrupts();
    if (masked) GpioRunLoopEventSource::disarm(&interrupt_);
    else GpioRunLoopEventSource::arm(&interrupt_);
    ZIV_restore_interrupts(state);
}

void TouchLink::openChannel() {
    // Both the start timer and sendAction() come here, so a second open must not acquire the
    // channel again.
    if (started_) return;
    maskInterrupt(true);
    channel_->acquireTx();
    channel_->acquireRx();
    started_ = 1;
    maskInterrupt(false);
}

void TouchLink::closeChannel() {
    if (!started_) return;
    maskInterrupt(true);
    channel_->transport()->line(0, kLineOff, 0);
    channel_->releaseTx();
    channel_->releaseRx();
    started_ = 0;
    maskInterrupt(false);
}

// Cancelling first makes the 5 ms count from the latest call. If the channel is already open when
// the timer fires, openChannel() just returns.
void TouchLink::restartStart() {
    TimerRunLoopEventSource::cancel(&start_);
    start_.intervalUs = kStartUs;
    TimerRunLoopEventSource::arm(&start_);
}

// The channel closed (when open) and opened again 5 ms later.
void TouchLink::resetChannel() {
    closeChannel();
    restartStart();
}

uint32_t TouchLink::startAction(void* context) {
    static_cast<TouchLink*>(context)->openChannel();
    return 0;
}

uint32_t TouchLink::resetAction(void* context) {
    static_cast<TouchLink*>(context)->reset();
    return 0;
}

// The link's state is cleared and the channel reset.
void TouchLink::reset() {
    TimerRunLoopEventSource::cancel(&sendTimer_);
    TimerRunLoopEventSource::cancel(&response_timer_);
    // With inFlight_ at 0 a late answer is ignored, and clearing response_ drops the link's hold
    // on the caller's buffer. sequence_, error_ and the counters live on through a reset.
    pending_ = inFlight_ = 0;
    response_ = nullptr;
    parser_.clear();
    resetChannel();
}

// ---- sending ----

uint32_t TouchLink::send(uint8_t channel, uint8_t kind, const uint8_t* payload, uint32_t length, uint8_t* response,
                         uint32_t capacity) {
    // Tested before the size, so even an oversized payload gives 0 while the link is busy. A
    // caller cannot tell from 0 whether its message went out.
    if (length == 0 || inFlight_ || pending_) return 0;
    if (length > kTouchMaxPayload) {
        error_ = kStatusTooLarge;
        return kStatusTooLarge;
    }
    // The sequence has six bits, so 63 is followed by 0.
    const uint8_t sequence = uint8_t((sequence_ + 1) & 0x3F);
    // The payload is copied into transmit_, so it may be a local of the caller; `response` must
    // stay valid until the transaction ends. The limit of 247 payload bytes plus 9 of overhead is
    // just the buffer's 256, so the frame fits.
    frameLength_ = uint32_t(
        touch_frame_build(transmit_, sizeof transmit_, channel, kTouchTransaction, sequence, kind, 0, payload, length));
    sequence_ = sequence;
    channelOf_ = channel;
    command_ = payload[0];
    response_ = response;
    capacity_ = capacity;
    retries_ = kRetries;
    inFlight_ = 1;
    post();
    return 0;
}

// The controller's line gets the wake control, the frame follows 750 us
// later on the open channel. The channel is not reset for every send: that
// would close it for 5 ms around each frame, and whatever the controller
// sent meanwhile (a tap, a pen, wireless data) would be lost.
void TouchLink::post() {
    pending_ = 1;
    channel_->transport()->line(0, kLineOutput, 0);
    sendTimer_.intervalUs = kSendUs;
    TimerRunLoopEventSource::arm(&sendTimer_);
}

uint32_t TouchLink::sendAction(void* context) {
    auto* self = static_cast<TouchLink*>(context);
    // A reset or an announcement may have withdrawn the frame.
    if (!self->pending_) return 0;
    // The UART must have the line back before it can carry the frame.
    self->channel_->transport()->line(0, kLineOwn, 0);
    self->openChannel();
    // A refused send is reported as a failed completion, which ends the transaction at once.
    if (self->channel_->sendAsync(self->transmit_, self->frameLength_, 0) != 0) self->channelSendComplete(kQelBusy);
    else self->restartStart();
    return 0;
}

void TouchLink::channelSendComplete(uint32_t status) {
    if (!pending_) return;
    pending_ = 0;
    restartStart();
    // The answer to an earlier copy can arrive while a repeat is waiting to go out. The
    // transaction is then over, and no response timer is needed.
    if (!inFlight_) return;
    // Only a missing answer is repeated; a failed transmission ends the transaction without using
    // the retries.
    if (status != 0) return complete(kStatusFailed, nullptr, 0);
    // The wait starts when the frame has left, so the 750 us and the transmission time are not
    // part of it.
    response_timer_.intervalUs = kResponseUs;
    TimerRunLoopEventSource::arm(&response_timer_);
}

uint32_t TouchLink::responseAction(void* context) {
    auto* self = static_cast<TouchLink*>(context);
    if (!self->inFlight_ || self->pending_) return 0;
    if (self->retries_ > 0) {
        --self->retries_;
        // The same bytes go out again with the same sequence, so an answer to any of the copies
        // matches. With two retries a frame is sent three times at most.
        self->post();
        return 0;
    }
    self->complete(kStatusFailed, nullptr, 0);
    return 0;
}

// The answer to the controller's announcement is its information.
void TouchLink::complete(uint8_t status, const uint8_t* payload, uint32_t length) {
    TimerRunLoopEventSource::cancel(&response_timer_);
    const bool info = channelOf_ == kControl && command_ == kInfoCommand;
    inFlight_ = 0;
    // The copy relies on handleFrame() having checked the length against capacity_. Failures pass
    // a null payload and leave the buffer untouched.
    if (status == 0 && response_ && payload) {
        memcpy(response_, payload, length);
        if (info) infoLength_ = length;
    }
    response_ = nullptr;
    // error_ keeps the last failure; a later success does not clear it.
    if (status != 0) error_ = status;
}

// This and the next two send a pair of message number and value on channel 1: sendState(1) sends
// {3, 1}.
uint32_t TouchLink::sendMode(uint8_t value) {
    const uint8_t m[2] = {kModeMessage, value};
    return send(kTouch, kTouchKindMessage, m, 2);
}
uint32_t TouchLink::sendState(uint8_t state) {
    const uint8_t m[2] = {kStateMessage, state};
    return send(kTouch, kTouchKindMessage, m, 2);
}
uint32_t TouchLink::sendValue(uint8_t value) {
    const uint8_t m[2] = {kValueMessage, value};
    return send(kTouch, kTouchKindMessage, m, 2);
}
uint32_t TouchLink::sendData(const uint8_t* data, uint32_t length) {
    return send(kData, kTouchKindMessage, data, length);
}

// ---- receiving ----

void TouchLink::channelReceived(const uint8_t* bytes, uint32_t length) {
    while (length) {
        size_t taken = parser_.feed(bytes, length);
        bytes += taken;
        length -= uint32_t(taken);
        // One piece of input can hold several frames, or the end of one and the start of the next,
        // so parsing goes on until more bytes are needed.
        for (;;) {
            TouchParse result = parser_.parse();
            if (result == TouchParse::kNeedMore) break;
            if (result == TouchParse::kComplete) {
                ++counters_[kGoodFrames];
                handleFrame();
                // Only now, because the payload given to the handlers points into the parser's
                // buffer. A client that needs the bytes later must copy them.
                parser_.consume();
                continue;
            }
            parser_.consume();
            // The count is a running total, not a row of failures: the 3rd, 6th and 9th bad frame
            // reset the link even with good ones between. The rest of the input is dropped with
            // the reset.
            if (++counters_[kBadFrames] % kBadFramesPerReset == 0) {
                ++counters_[kLinkResets];
                return reset();
            }
        }
        if (taken == 0) {
            parser_.clear();  // a full buffer without a frame in it
        }
    }
}

void TouchLink::handleFrame() {
    const uint8_t* payload = parser_.payload();
    const uint32_t length = uint32_t(parser_.payloadLength());
    if (parser_.type() == kTouchTransaction) {
        if (!inFlight_) return;
        // A stray answer does not end the transaction; the right one may still come before the
        // timer.
        if (parser_.sequence() != sequence_) {
            ++counters_[kErrors];
            return;
        }
        ++counters_[kResponses];
        uint8_t status = parser_.status();
        // An answer too long for the caller is failed, not cut: 33 bytes for the 32-byte
        // information give status 8 and copy nothing.
        if (status == 0 && response_ && length > capacity_) {
            ++counters_[kErrors];
            status = kStatusFailed;
        }
        return complete(status, payload, length);
    }
    if (length > kTouchBufferBytes) {
        ++counters_[kErrors];
        return;
    }
    handleMessage(parser_.channel(), payload, length);
}

void TouchLink::handleMessage(uint8_t channel, const uint8_t* payload, uint32_t length) {
    if (client_ == nullptr || length == 0) return;
    switch (channel) {
        case kControl:
            if (payload[0] != kAnnounce) return;
            // A transaction in flight is abandoned; the controller is asked
            // for its information.
            TimerRunLoopEventSource::cancel(&sendTimer_);
            TimerRunLoopEventSource::cancel(&response_timer_);
            // Cleared before abortSend(), so that a completion reported during that call is
            // ignored, and before send(), which would drop the request while either is set.
            pending_ = inFlight_ = 0;
            channel_->abortSend(kQelAborted);
            {
                const uint8_t command = kInfoCommand;
                send(kControl, kTouchKindRequest, &command, 1, info_, kInfoBytes);
            }
            return;
        case kTouch:
            // A status needs only its first byte, so it is tested before the length that
            // coordinates need.
            if (payload[0] == kStatus) return client_->touchStatus();
            // Payload 01 40 00 20 00 is a tap at x = 16384, y = 8192.
            if (length >= kCoordinatesBytes && payload[0] == kTap)
                client_->tapToWake(be16(payload + 1), be16(payload + 3));
            return;
        case kPen:
            if (length >= kCoordinatesBytes && payload[0] == kTap)
                client_->penPosition(be16(payload + 1), be16(payload + 3));
            return;
        case kData:
            if (length == 1) return client_->oneByteMessage(payload[0]);
            return client_->controllerData(payload, length);
        default: return;
    }
}
