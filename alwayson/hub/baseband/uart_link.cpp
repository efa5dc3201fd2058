/*
 * Turns run loop sources, channel callbacks and reset requests into events; handle passes each to
 * the method of the current state, and go changes the state and at once delivers kEnter to it. A
 * packet moves from the ring through takeHead into inFlight_, waits out the quiet gap in
 * pacingAction, and ends in channelSendComplete, which completes it before raising kSent. Wake and
 * sleep messages share the one control_ packet and take the same path, and their completions drive
 * state changes. The ring is changed only with interrupts masked. Without a control_ packet the
 * link does not leave kAsleep to send or to answer.
 */
#include "alwayson/hub/baseband/uart_link.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "ziv/interrupts.h"

namespace {

// In the order of UartLink::Parameter. The times are in microseconds; the last entry is a count,
// so by default a wake that times out is not retried.
constexpr uint32_t kDefaults[UartLink::kParameters] = {50000, 2000, 500, 50000, 40000, 0, 5000, 0};
constexpr uint8_t kWakeKind = 0, kSleepKind = 1;
// Line modes and values of the transport (uart_transport.h).
constexpr uint32_t kLineOff = 0, kLineOwn = 1, kLineArmed = 2, kLineOutput = 4;
constexpr uint32_t kPullNone = 0, kPullUp = 1, kPullKeep = 3;
constexpr uint32_t kClassWake = 0, kClassSleep = 1;

uint32_t bit(uint32_t event) { return 1u << event; }

}  // namespace

UartLink::UartLink(MessageChannel* channel, uint32_t flags) : channel_(channel), flags_(flags) {
    memcpy(parameters_, kDefaults, sizeof parameters_);
    retries_ = parameters_[kWakeRetries];
}

void UartLink::attach(RunLoop* runLoop) {
    channel_->setClient(this);
    if (flags_ & kNoNap) channel_->setProperty(MessageChannel::kPropertyNoNap, 1);
    channel_->attach(runLoop);
    ZIV_eventsource_init(&dataQueued_.source, dataQueuedAction, this);
    TimerRunLoopEventSource::init(&pacing_, pacingAction, this);
    ZIV_eventsource_init(&line0_.source, line0Action, this);
    TimerRunLoopEventSource::init(&timeout_, timeoutAction, this);
    runLoop->addEventSource(&dataQueued_.source);
    runLoop->addEventSource(&pacing_.source);
    runLoop->addEventSource(&line0_.source);
    runLoop->addEventSource(&timeout_.source);
    channel_->transport()->registerEvent(UartGpioTransport::kLine0, &line0_.source);
    go((flags_ & kStartInReset) ? kReset : kAsleep);
}

// ---- the transmit queue (interrupts masked: any thread may queue) ----

uint32_t UartLink::queue(UartBasebandPacket* packet) {
    uint32_t state = ZIV_disable_interrupts();
    if (count_ == kQueueSlots) {
        ZIV_restore_interrupts(state);
        return kQelBusy;
    }
    // The tail is derived from head and count: with head_ 6 and count_ 3 the packet goes to slot 9
    // % 8 = 1. The ring keeps only the pointer, so the packet must live until it is completed.
    queue_[(head_ + count_++) % kQueueSlots] = packet;
    ZIV_restore_interrupts(state);
    ZIV_eventsource_signal(&dataQueued_.source);
    return 0;
}

bool UartLink::queueEmpty() const { return count_ == 0; }

UartBasebandPacket* UartLink::takeHead() {
    uint32_t state = ZIV_disable_interrupts();
    UartBasebandPacket* packet = nullptr;
    if (count_) {
        packet = queue_[head_];
        head_ = (head_ + 1) % kQueueSlots;
        --count_;
    }
    ZIV_restore_interrupts(state);
    return packet;
}

void UartLink::removeControl() {
    uint32_t state = ZIV_disable_interrupts();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        UartBasebandPacket* p = queue_[(head_ + i) % kQueueSlots];
        // Compacts in place and keeps the order: kept never passes i, so no unread slot is
        // overwritten. A, control, B becomes A, B with a count of 2.
        if (p != control_) queue_[(head_ + kept++) % kQueueSlots] = p;
    }
    count_ = kept;
    ZIV_restore_interrupts(state);
}

void UartLink::failFirstQueued(uint32_t status) {
    // The completion runs after takeHead has restored interrupts, so it may queue another packet.
    if (UartBasebandPacket* packet = takeHead()) packet->complete(status);
}

// The wake message goes first, the sleep message after what is queued.
void UartLink::queueControl(uint8_t kind, bool atHead, BasebandCompletion completion) {
    if (control_ == nullptr) return;
    // There is one control packet, so an entry still waiting must leave the ring before its frame
    // is rebuilt and queued again.
    removeControl();
    uint8_t wake[kWakePayloadBytes];
    uint64_t wakeLength = kind == kWakeKind ? wakePayload(wake, sizeof wake) : 0;
    const uint64_t room = control_->capacity() - kBasebandFrameOverhead - 1;
    if (wakeLength > room) wakeLength = room;  // the rest does not fit a control frame
    if (!control_->buildLinkControl(kind, wake, wakeLength, nullptr, 0, completion, this)) return;
    uint32_t state = ZIV_disable_interrupts();
    if (count_ < kQueueSlots) {
        if (atHead) {
            // Steps the head back one slot, wrapping from 0 to 7, so the control packet leaves
            // before the packets already waiting.
            head_ = (head_ + kQueueSlots - 1) % kQueueSlots;
            queue_[head_] = control_;
            ++count_;
        } else {
            queue_[(head_ + count_++) % kQueueSlots] = control_;
        }
    }
    ZIV_restore_interrupts(state);
}

// ---- transmission ----

void UartLink::sendNext() {
    // One packet is in flight at a time. Callers need not check: a call made meanwhile does
    // nothing, and the kSent that follows completion lets the state ask again.
    if (inFlight_) return;
    UartBasebandPacket* packet = takeHead();
    if (packet == nullptr) return;
    inFlight_ = packet;
    lastExpectsReply_ = packet->replyExpected();
    pacing_.intervalUs = 0;
    TimerRunLoopEventSource::start(&pacing_);
}

uint32_t UartLink::pacingAction(void* context) {
    auto* self = static_cast<UartLink*>(context);
    UartBasebandPacket* packet = self->inFlight_;
    if (packet == nullptr) return 0;
    const uint64_t now = Qel_get_current_timestamp();
    // Keeps the quiet gap between frames. If the last send ended at 10000 with a gap of 500,
    // nextStart_ is 10500; a packet tried at 10100 re-arms the timer for 400.
    if (now < self->nextStart_) {
        self->pacing_.intervalUs = uint32_t(self->nextStart_ - now);
        TimerRunLoopEventSource::arm(&self->pacing_);
        return 0;
    }
    uint32_t status = self->channel_->sendAsync(packet->frame(), uint32_t(packet->total()), 0);
    // A refused send ends through the same path as a finished one, so the packet is completed and
    // the state gets its kSent.
    if (status != 0) self->channelSendComplete(status);
    return 0;
}

void UartLink::channelSendComplete(uint32_t status) {
    UartBasebandPacket* packet = inFlight_;
    if (packet == nullptr) return;
    // Cleared before the completion runs, because that completion may change state and call
    // sendNext, which needs the slot free. The kSent raised below then reaches whatever state is
    // current by that time.
    inFlight_ = nullptr;
    TimerRunLoopEventSource::cancel(&pacing_);
    nextStart_ = Qel_get_current_timestamp() + parameters_[kQuietGap];
    packet->complete(status);
    handle(kSent);
}

// ---- reception ----

void UartLink::channelReceived(const uint8_t* bytes, uint32_t length) {
    while (length && receive_) {
        uint64_t taken = receive_->receive(bytes, length);
        bytes += taken;
        length -= uint32_t(taken);
        // One chunk may complete several frames, so parsing goes on until the packet needs more
        // bytes.
        for (;;) {
            BasebandParse result = receive_->parse();
            if (result == BasebandParse::kNeedMore) break;
            UartBasebandPacket* packet = receive_;
            if (result == BasebandParse::kComplete) {
                // Read before consume gives up the frame. The event is raised last, so a state
                // change it causes finds the receive packet ready for the next frame.
                const uint32_t kind = packet->classify();
                packet->complete(0);
                packet->consume();
                if (kind == kClassWake) handle(kPeerWake);
                if (kind == kClassSleep) handle(kPeerSleep);
            } else {
                packet->complete(kQelError);
                packet->consume();
            }
        }
        if (taken == 0) break;  // a parser that takes nothing more has a full buffer
    }
}

// ---- events ----

uint32_t UartLink::dataQueuedAction(void* context) {
    static_cast<UartLink*>(context)->handle(kQueued);
    return 0;
}
uint32_t UartLink::line0Action(void* context) {
    static_cast<UartLink*>(context)->handle(kPeerWake);
    return 0;
}
uint32_t UartLink::timeoutAction(void* context) {
    static_cast<UartLink*>(context)->handle(kTimeout);
    return 0;
}
void UartLink::wakeSent(void* argument, uint32_t status, UartBasebandPacket*) {
    if (status == 0) static_cast<UartLink*>(argument)->handle(kWakeSent);
}
void UartLink::sleepSent(void* argument, uint32_t status, UartBasebandPacket*) {
    if (status == 0) static_cast<UartLink*>(argument)->handle(kSleepSent);
}
void UartLink::answerSent(void* argument, uint32_t status, UartBasebandPacket*) {
    auto* self = static_cast<UartLink*>(argument);
    // The state is checked because the completion may arrive after a reset or another event has
    // moved the link on; a late answer must not pull it back.
    if (status == 0 && self->state_ == kPeerWoke) self->go(kPeerActive);
}
void UartLink::peerSleepAnswered(void* argument, uint32_t status, UartBasebandPacket*) {
    auto* self = static_cast<UartLink*>(argument);
    if (status == 0 && self->state_ == kPeerSleeping) self->go(kAsleep);
}

void UartLink::setReset(bool on) { handle(on ? kResetEvent : kRelease); }

void UartLink::go(State state) {
    // Set before kEnter is delivered, since entering may itself call go. The state can therefore
    // have moved several steps when this returns, and callers do nothing further after it.
    state_ = state;
    handle(kEnter);
}

void UartLink::handle(uint32_t event) {
    switch (state_) {
        case kAsleep: return asleep(event);
        case kWaking: return waking(event);
        case kPeerWoke: return peerWoke(event);
        case kActive: return active(event);
        case kPeerActive: return peerActive(event);
        case kSleeping: return sleeping(event);
        case kPeerSleeping: return peerSleeping(event);
        case kReset: return reset(event);
    }
}

void UartLink::startTimer(uint32_t us) {
    // One timer serves the time-outs of all states, so starting it replaces whatever was pending.
    TimerRunLoopEventSource::cancel(&timeout_);
    timeout_.intervalUs = us;
    TimerRunLoopEventSource::start(&timeout_);
}

void UartLink::stopTimer() { TimerRunLoopEventSource::cancel(&timeout_); }

// Clears `event` from the expected set: true when nothing is left.
bool UartLink::expect(uint32_t event) {
    // Waking expects bits 2 and 8, 0x104: kPeerWake leaves 0x100 and kWakeSent then leaves 0. The
    // two may come in either order, and a repeated event does no harm.
    expected_ &= ~bit(event);
    return expected_ == 0;
}

void UartLink::acquire() {
    // held_ pairs one acquire with one release, however often states ask for the channel.
    if (held_) return;
    held_ = 1;
    channel_->acquireTx();
    channel_->acquireRx();
}

void UartLink::resetChannel() {
    channel_->abortSend(kQelAborted);
    if (held_) {
        held_ = 0;
        channel_->releaseTx();
        channel_->releaseRx();
    }
    stopTimer();
    // Only the control packet is taken out; the user's queued packets survive a sleep or a reset
    // and are sent after the next wake.
    removeControl();
    // Empty if the abort was already reported through channelSendComplete, so a packet is not
    // completed twice. The control completions ignore a status other than 0 and cause no
    // transition here.
    if (UartBasebandPacket* packet = inFlight_) {
        inFlight_ = nullptr;
        TimerRunLoopEventSource::cancel(&pacing_);
        packet->complete(kQelAborted);
    }
    expected_ = 0;
}

void UartLink::asleep(uint32_t event) {
    if (event == kEnter) {
        resetChannel();
        // An armed line reports once, so it is armed again on each entry.
        channel_->transport()->line(0, kLineArmed, kPullKeep);
    }
    // Testing the queue on entry too is what repeats a failed wake: waking times out into kAsleep,
    // and packets still waiting send it straight back. resetChannel has removed the control
    // packet, so only user packets count.
    if ((event == kEnter || event == kQueued) && control_ && !queueEmpty()) return go(kWaking);
    if (event == kPeerWake && control_) return go(kPeerWoke);
    if (event == kResetEvent) return go(kReset);
}

void UartLink::waking(uint32_t event) {
    switch (event) {
        case kEnter:
            channel_->transport()->line(0, kLineOwn, kPullKeep);
            acquire();
            ++counters_[kWakeAttempts];
            expected_ = bit(kPeerWake) | bit(kWakeSent);
            queueControl(kWakeKind, true, wakeSent);
            startTimer(parameters_[kWakeTimeout]);
            return sendNext();
        case kPeerWake:
        case kWakeSent:
            if (!expect(event)) return;
            retries_ = parameters_[kWakeRetries];
            ++counters_[kSuccessfulWakes];
            stopTimer();
            return go(kActive);
        case kTimeout:
            expected_ = 0;
            ++counters_[kWakeTimeouts];
            // With kWakeRetries at 2, the first two time-outs lower retries_ to 1 and 0, and the
            // third fails the first queued packet and restores 2 for the next one.
            if (retries_ > 0) {
                --retries_;
            } else {
                ++counters_[kDrops];
                retries_ = parameters_[kWakeRetries];
                resetChannel();  // the wake message leaves the queue first
                failFirstQueued(kQelAborted);
            }
            return go(kAsleep);
        case kResetEvent:
            ++counters_[kResets];
            retries_ = parameters_[kWakeRetries];
            stopTimer();
            return go(kReset);
    }
}

void UartLink::peerWoke(uint32_t event) {
    switch (event) {
        // The answer waits for kAnswerDelay; the channel is acquired and the wake message sent
        // only when that timer fires.
        case kEnter: ++counters_[kPeerWakes]; return startTimer(parameters_[kAnswerDelay]);
        case kTimeout:
            channel_->transport()->line(0, kLineOwn, kPullKeep);
            acquire();
            queueControl(kWakeKind, true, answerSent);
            return sendNext();
        case kResetEvent: stopTimer(); return go(kReset);
    }
}

// Before the active window ends: the next packet, or the linger once the
// queue is empty; after it: to sleep.
void UartLink::activeStep() {
    if (inFlight_) return;
    // The deadline is fixed on entry, so steady traffic cannot extend it: entered at 100000 with a
    // window of 40000, a step at 140000 or later goes to sleep. Packets still queued are sent
    // ahead of the sleep message.
    if (Qel_get_current_timestamp() >= deadline_) return go(kSleeping);
    if (!queueEmpty()) {
        stopTimer();
        return sendNext();
    }
    startTimer(parameters_[lastExpectsReply_ ? kLingerReply : kLingerOther]);
}

void UartLink::active(uint32_t event) {
    switch (event) {
        case kEnter: deadline_ = Qel_get_current_timestamp() + parameters_[kActiveWindow]; return activeStep();
        case kQueued:
        case kSent: return activeStep();
        case kTimeout: return go(kSleeping);
        case kPeerSleep: stopTimer(); return go(kPeerSleeping);
        case kResetEvent: return go(kReset);
    }
}

// Traffic either way keeps the link awake for the idle time-out.
void UartLink::peerActive(uint32_t event) {
    switch (event) {
        case kEnter:
        // Entry and each finished send restart the idle timer; queuing a packet alone does not.
        case kSent: startTimer(parameters_[kIdleTimeout]); return sendNext();
        case kQueued: return sendNext();
        case kTimeout: return go(kSleeping);
        case kPeerSleep: return go(kPeerSleeping);
        case kResetEvent: return go(kReset);
    }
}

void UartLink::sleeping(uint32_t event) {
    switch (event) {
        case kEnter:
            expected_ = bit(kPeerSleep) | bit(kSleepSent);
            queueControl(kSleepKind, false, sleepSent);
            startTimer(parameters_[kWakeTimeout]);
            return sendNext();
        case kSent:
            // After the sleep message has gone out nothing more may follow it. Its completion
            // clears the bit before this kSent arrives, so packets queued behind it wait for the
            // next wake.
            if (expected_ & bit(kSleepSent)) sendNext();
            return;
        case kPeerSleep:
        case kSleepSent:
            if (!expect(event)) return;
            stopTimer();
            return go(kAsleep);
        // Without the peer's agreement the link sleeps anyway; entering kAsleep aborts what is in
        // flight.
        case kTimeout: return go(kAsleep);
        case kResetEvent: return go(kReset);
    }
}

void UartLink::peerSleeping(uint32_t event) {
    switch (event) {
        // Queued packets go first, one per kSent; the sleep message is last, and its successful
        // completion leads to kAsleep.
        case kEnter: queueControl(kSleepKind, false, peerSleepAnswered); return sendNext();
        case kSent: return sendNext();
        case kResetEvent: return go(kReset);
    }
}

void UartLink::reset(uint32_t event) {
    if (event == kEnter) {
        resetChannel();
        channel_->transport()->line(0, kLineOff, kPullKeep);
        channel_->transport()->line(1, kLineOutput, kPullNone);
    }
    // Release counts only in this state. Packets queued during the reset raised no action, but
    // kAsleep finds them on entry and wakes the peer.
    if (event == kRelease) {
        channel_->transport()->line(1, kLineOwn, kPullUp);
        go(kAsleep);
    }
}

// ---- properties ----

uint32_t UartLink::setProperty(uint32_t id, uint32_t value) {
    if (id >= kParameterBase && id < kParameterBase + kParameters) {
        parameters_[id - kParameterBase] = value;
        // The retries left are reset as well, so a new limit applies to a wake already under way.
        if (id - kParameterBase == kWakeRetries) retries_ = value;
        return 0;
    }
    if (id >= kCounterBase && id < kCounterBase + kCounters) {
        counters_[id - kCounterBase] = value;
        return 0;
    }
    return channel_->setProperty(id, value);
}

uint32_t UartLink::getProperty(uint32_t id, uint32_t* value) const {
    if (id >= kParameterBase && id < kParameterBase + kParameters) {
        *value = parameters_[id - kParameterBase];
        return 0;
    }
    if (id >= kCounterBase && id < kCounterBase + kCounters) {
        *value = counters_[id - kCounterBase];
        return 0;
    }
    return channel_->getProperty(id, value);
}

uint32_t UartLink::setWakePayload(const void* data, uint64_t length) {
    // The limit also keeps the length within its uint8_t. A payload that is too long leaves the
    // previous one in place.
    if (length > kWakePayloadBytes) return kQelBadArgument;
    memcpy(wakePayload_, data, length);
    wakePayloadLength_ = uint8_t(length);
    return 0;
}

uint64_t UartLink::wakePayload(void* out, uint64_t size) const {
    uint64_t n = wakePayloadLength_ < size ? wakePayloadLength_ : size;
    memcpy(out, wakePayload_, n);
    return n;
}

void UartLink::clearCounters() { memset(counters_, 0, sizeof counters_); }
