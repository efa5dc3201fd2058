/*
 * Moves bytes between one client and a UART transport through two event sources on a run loop.
 * sendAsync() notes the buffer and signals the transmit source; transmitAction() then writes until
 * the transport is full and runs again when it signals, and completeSend() ends the send. attach()
 * must come first, and nothing moves in a direction until that direction has been acquired.
 */
#include "alwayson/hub/baseband/message_channel.h"

#include "alwayson/hub/service/qel_types.h"
#include "ziv/power.h"

void MessageChannel::attach(RunLoop* runLoop) {
    ZIV_eventsource_init(&transmit_, transmitAction, this);
    ZIV_eventsource_init(&receive_, receiveAction, this);
    runLoop->addEventSource(&transmit_);
    runLoop->addEventSource(&receive_);
    transport_->registerEvent(UartGpioTransport::kTransmitReady, &transmit_);
    transport_->registerEvent(UartGpioTransport::kReceiveReady, &receive_);
    transport_->setId(id_);
    // Power is needed just for the initialisation; afterwards the transport stays off until
    // open().
    transport_->power(true);
    transport_->initialise();
    transport_->power(false);
}

uint32_t MessageChannel::sendAsync(const uint8_t* buffer, uint32_t length, uint8_t mode) {
    uint8_t idle = 0;
    if (!__atomic_compare_exchange_n(&busy_, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return kQelBusy;
    // The buffer is not copied, so it must stay valid until channelSendComplete(). The signal
    // comes last, when the action can see all fields.
    buffer_ = buffer;
    remaining_ = length;
    mode_ = mode;
    ZIV_eventsource_signal(&transmit_);
    return 0;
}

void MessageChannel::completeSend(uint32_t status) {
    if (!busy_) return;
    buffer_ = nullptr;
    remaining_ = 0;
    // Cleared before the client is told, so the client can start its next send from within the
    // callback.
    __atomic_store_n(&busy_, 0, __ATOMIC_RELEASE);
    if (client_) client_->channelSendComplete(status);
}

void MessageChannel::abortSend(uint32_t status) { completeSend(status); }

uint32_t MessageChannel::transmitAction(void* context) {
    auto* self = static_cast<MessageChannel*>(context);
    while (self->busy_ && self->txUsers_ && self->remaining_) {
        // In: bytes left; out: bytes taken. Of 300 bytes with 128 taken, 172 remain for the next
        // pass.
        uint32_t n = self->remaining_;
        uint32_t status = self->transport_->write(self->buffer_, &n);
        if (status != 0) {
            self->completeSend(status);
            return 0;
        }
        if (n == 0) return 0;  // the transport tells us when it takes more
        if (self->mode_ == 0) self->buffer_ += n;
        self->remaining_ -= n;
    }
    // A send ends once its last byte has left the line.
    if (self->busy_ && self->txUsers_ && self->remaining_ == 0 && self->transport_->transmitDrained())
        self->completeSend(0);
    return 0;
}

uint32_t MessageChannel::receiveAction(void* context) {
    auto* self = static_cast<MessageChannel*>(context);
    uint8_t bytes[kReadChunk];
    // Tested on each pass, since the client may release the receive path while it handles a chunk.
    while (self->rxUsers_) {
        uint32_t n = sizeof bytes;
        if (self->transport_->read(bytes, &n, 0) != 0 || n == 0) break;
        if (self->client_) self->client_->channelReceived(bytes, n);
    }
    return 0;
}

// The held byte pairs each prevention with one release, even if the no-nap flag changes in
// between.
void MessageChannel::holdNap(uint8_t* held, bool on) {
    if (on && !noNap_ && !*held) {
        ZIV_power_prevent_nap(true);
        *held = 1;
    } else if (!on && *held) {
        ZIV_power_prevent_nap(false);
        *held = 0;
    }
}

// Counts the users of both directions together: two senders and one receiver make 3.
void MessageChannel::open() {
    if (openCount_++ != 0) return;
    transport_->power(true);
    transport_->setBaud(baud_);
    transport_->setLineWord(lineWord_);
}

void MessageChannel::closeIfIdle() {
    if (openCount_ == 0 || --openCount_ != 0) return;
    transport_->power(false);
}

void MessageChannel::acquireTx() {
    open();
    if (txUsers_++ != 0) return;
    transport_->startTransmitting();
    holdNap(&txNap_, true);
}

void MessageChannel::releaseTx() {
    // A release without a user must not reach closeIfIdle(), or it would take away the other
    // direction's power.
    if (txUsers_ == 0) return;
    if (--txUsers_ == 0) {
        // A send still in flight ends with kQelAborted, before the transmitter stops.
        completeSend(kQelAborted);
        transport_->stopTransmitting();
        holdNap(&txNap_, false);
    }
    closeIfIdle();
}

void MessageChannel::acquireRx() {
    open();
    if (rxUsers_++ != 0) return;
    transport_->startReceiving();
    holdNap(&rxNap_, true);
}

void MessageChannel::releaseRx() {
    if (rxUsers_ == 0) return;
    if (--rxUsers_ == 0) {
        transport_->stopReceiving();
        holdNap(&rxNap_, false);
    }
    closeIfIdle();
}

uint32_t MessageChannel::setProperty(uint32_t id, uint32_t value) {
    if (id == kPropertyBaud) {
        baud_ = value;
        // While closed the rate is just stored; the next open() applies it.
        return openCount_ ? transport_->setBaud(value) : 0;
    }
    if (id == kPropertyNoNap) {
        noNap_ = value != 0;
        return 0;
    }
    return kQelBadArgument;
}

uint32_t MessageChannel::getProperty(uint32_t id, uint32_t* value) const {
    if (id == kPropertyBaud) *value = baud_;
    else if (id == kPropertyNoNap) *value = noNap_;
    else return kQelBadArgument;
    return 0;
}

uint32_t MessageChannel::setPropertyData(uint32_t, const void*, uint64_t) { return kQelBadArgument; }
uint32_t MessageChannel::getPropertyData(uint32_t, void*, uint64_t*) { return kQelBadArgument; }
