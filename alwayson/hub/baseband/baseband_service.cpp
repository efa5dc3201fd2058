/*
 * Bridges a UART packet link and the hub's services in both directions. Outgoing data goes through
 * send(), which takes one of two transmit packets, fills it and queues it on the link. Incoming
 * packets arrive in received(), which counts them and lets handlePacket() choose by type between a
 * waiting reply, a new request, a record and an echo. Two one-slot pending replies tie the
 * services' requests to the answers of the baseband. configure() hands the receive packets to the
 * link and looks up the two partner services, which stay null until then.
 */
#include "alwayson/hub/baseband/baseband_service.h"

#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/patches.h"
#include "alwayson/hub/service/service_table.h"

namespace {

// Bit 2 of the flags and request ids on the hub's side. In a packet the same wish is bit 0 of its
// flags, so the two are converted on the way in and out.
constexpr uint32_t kWakeFlag = 4;
constexpr uint32_t kLinkPropertyData = 0x1010000;
constexpr uint32_t kPropertyDataBytes = 12;
constexpr uint32_t kZmaGyroCoex = 215;

// Index into the per-class counters, from the top bits of the type: 0 and 32 give class 0, 128 and
// 160 class 1, 196 and 228 class 2.
uint32_t class_of(uint8_t type) { return type < 128 ? 0 : type < 192 ? 1 : 2; }

// Answers a four-byte property. With too little room neither the buffer nor the produced length is
// touched.
uint32_t put_u32(void* out, QelAnswerLength* length, uint32_t value) {
    if (length->capacity < 4) return kQelBadArgument;
    memcpy(out, &value, 4);
    length->produced = 4;
    return 0;
}

}  // namespace

uint32_t UartBasebandService::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    uint32_t status = QelService::init(runLoop, row);
    if (status != 0) return QEL_REPORT(status);
    link_->attach(runLoop);
    // True for any pin but -1, which means that there is no presence pin. Then property 209 may
    // set the reset by hand.
    if (pin_ >= 0 || pin_ < -1) {
        GpioRunLoopEventSource::init(&pinSource_, uint16_t(pin_));
        GpioRunLoopEventSource::setMode(&pinSource_, 0, pinMode_);
        // The handler is in place before the source joins the run loop and is armed, so the first
        // edge already finds it.
        RunLoopEventSource::setHandler(&pinSource_.base, onPin, this);
        runLoop->addEventSource(&pinSource_.base.source);
        GpioRunLoopEventSource::arm(&pinSource_);
    }
    return 0;
}

// Decides by the host's patch whether the service runs. The refusal puts the link in reset first,
// so that commands 0 and 32 answer kQelOffline.
uint32_t UartBasebandService::start(RunLoop*) {
    if (Qel_patch_values().basebandOn != 0) {
        Qel_log(5, __FILE__, __LINE__, "UartBasebandService start: baseband %s present", "is");
        return 0;
    }
    link_->setReset(true);
    Qel_log(5, __FILE__, __LINE__, "UartBasebandService start: baseband %s present", "isn't");
    return kQelNoDevice;
}

void UartBasebandService::armReceive() { receive_.setCompletion(received, this); }

uint32_t UartBasebandService::configure(RunLoop*) {
    // The completion is set before the link gets the packet, so a packet that comes in at once is
    // not lost to an empty completion.
    armReceive();
    link_->configure(&receive_, &control_);
    // Without the motion library "zma" is not running: its packets are then
    // dropped, and the rest of the link goes on. An image without it is no
    // fault, so there is no report.
    if (!Qel_service_find_by_name("zma", &zma_)) {
        zma_ = nullptr;
    } else if (Qel_service_register_data_callback(zma_, zmaRecord, this, qel_arg(row())) != 0) {
        QEL_FATAL("baseband: no data callback on zma");
    }
    // A missing supervisor is tolerated like a missing zma: handlePacket() drops its requests and
    // request() matches no client to it.
    if (!Qel_service_find_by_name("quilla-supervisor", &supervisor_)) supervisor_ = nullptr;
    Qel_log(5, __FILE__, __LINE__, "%s ready!!", "UartBasebandService");
    return 0;
}

// The service's records do not go to the host on their own.
uint32_t UartBasebandService::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    // Op 1 is answered with success but not passed to the base class, which handles the other ops.
    if (op == 1) return 0;
    return QelService::endpointControl(endpoint, op, a, b);
}

// ---- sending ----

uint32_t UartBasebandService::send(uint8_t type, const void* record, uint64_t recordLength, const void* payload,
                                   uint64_t length, bool wake) {
    // Counted before any check, so a packet refused as too long or for want of a free packet still
    // shows in the statistics.
    ++stats_.sent;
    ++stats_.sentByClass[class_of(type)];
    stats_.lastSendUs = Qel_get_current_timestamp();
    // A record no longer than its header adds nothing. With the 24-byte header, a record of 30
    // bytes gives a tail of 6, and the packet then carries those 6 bytes followed by the payload.
    const uint64_t tail = recordLength > sizeof(QelRecordHeader) ? recordLength - sizeof(QelRecordHeader) : 0;
    if (tail + length > kMaxPacketData) return QEL_REPORT(kQelBadArgument);
    // A packet is taken by its claim flag (senders may be on other run
    // loops) and stays busy from its finalise until the link completes it.
    uint32_t index = 0;
    for (; index < 2; ++index) {
        uint8_t idle = 0;
        if (!__atomic_compare_exchange_n(&claimed_[index], &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            continue;
        // The claim alone does not make a packet free: an earlier send may have dropped its claim
        // while the link still holds the packet. In that case the claim is given back and the next
        // packet is tried.
        if (!transmit_[index].isComplete()) break;
        __atomic_store_n(&claimed_[index], 0, __ATOMIC_RELEASE);
    }
    if (index == 2) return kQelBusy;
    UartBasebandPacket* packet = &transmit_[index];
    packet->initialise(0, type, wake ? 1 : 0);
    if (tail) packet->append(static_cast<const uint8_t*>(record) + sizeof(QelRecordHeader), tail);
    if (length) packet->append(payload, length);
    // The counter is 32 bits wide but the packet takes its low byte: the first packet gets 1 and
    // the 256th gets 0. The atomic add keeps numbers distinct between senders on different run
    // loops.
    packet->setSequence(uint8_t(__atomic_add_fetch(&sequence_, 1, __ATOMIC_RELAXED)));
    uint32_t status = packet->finalise() ? 0 : QEL_REPORT(kQelBadArgument);
    if (status == 0) {
        packet->setCompletion(nullptr, nullptr);
        status = link_->queue(packet);
        // The link did not take the packet, so it is completed here. Otherwise it would stay busy
        // and be lost to later sends.
        if (status != 0) packet->complete(status);
    }
    // The claim covers filling and queueing. From here on isComplete() keeps other senders off a
    // packet that is still under way.
    __atomic_store_n(&claimed_[index], 0, __ATOMIC_RELEASE);
    return status;
}

// ---- receiving ----

void UartBasebandService::received(void* argument, uint32_t status, UartBasebandPacket* packet) {
    // The link's completion for the receive packet. With an error status the packet is counted and
    // its contents are not looked at.
    auto* self = static_cast<UartBasebandService*>(argument);
    if (status != 0) {
        ++self->stats_.receiveErrors;
    } else {
        ++self->stats_.received;
        ++self->stats_.receivedByClass[class_of(packet->type())];
        self->stats_.lastReceiveUs = Qel_get_current_timestamp();
        self->handlePacket(packet);
    }
    // Set again after good and bad packets alike, and after the handling, since handlePacket()
    // reads the payload in place.
    self->armReceive();
}

// Runs inside the receive completion. The payload points into the receive packet, so what must
// outlive this call is copied, as for the echo answer.
void UartBasebandService::handlePacket(UartBasebandPacket* packet) {
    const uint8_t* payload = packet->payload();
    const uint64_t length = packet->payloadLength();
    // Moves packet flag bit 0 to bit 2: flags of 1 give 4, flags of 0 give 0.
    const uint32_t wake = (packet->flags() & 1) * kWakeFlag;
    switch (packet->type()) {
        case kSupervisor:
            // Requests and replies share this one type, so the pending slot decides: while a reply
            // is awaited the next packet is taken as that reply, even an empty one. Otherwise a
            // packet with data is a new request.
            if (supervisorPending_.function) {
                QelReplyRecord reply = supervisorPending_;
                // The slot is emptied before the call, so the callback may send its next request
                // at once without being told kQelBusy.
                supervisorPending_ = {};
                reply.function(reply.context, reply.argument, payload, length, wake);
            } else if (supervisor_ && length) {
                Qel_service_request(supervisor_, wake, payload, length, qel_arg(row()));
            }
            return;
        case kZmaRequest: {
            if (zma_ == nullptr || length == 0) return;
            // The reply record names zmaReplied with this service as context, so the answer of zma
            // goes back to the baseband as a kZmaReply packet.
            QelReplyRecord reply = {zmaReplied, this, 0};
            Qel_service_command(zma_, kQelCmdRequestWithReply, wake, qel_arg(payload), length, qel_arg(&reply),
                                qel_arg(row()));
            return;
        }
        case kEchoAnswer:
            // Keeps the first 16 bytes at most for command 33: an answer of 20 bytes is cut to 16.
            // A newer answer replaces one not yet read.
            last128Length_ = uint32_t(length < kLast128Bytes ? length : kLast128Bytes);
            memcpy(last128_, payload, last128Length_);
            return;
        case kZmaReply:
            // Unlike the supervisor's type this one carries nothing but replies, so a packet that
            // nobody waits for is dropped.
            if (zmaPending_.function) {
                QelReplyRecord reply = zmaPending_;
                zmaPending_ = {};
                reply.function(reply.context, reply.argument, payload, length, wake);
            }
            return;
        case kMotion:
            if (row()) Qel_service_send_data(row(), kMotionRecord, wake, 0, payload, uint32_t(length));
            return;
        case kEcho: {
            // The answer is four zero bytes and the payload inverted; a
            // payload that would not fit a packet is not answered.
            uint8_t answer[kMaxPacketData] = {};
            // With the prefix of 4 and a limit of 246, the longest payload that gets an answer is
            // 242 bytes.
            if (length + kEchoPrefix > kMaxPacketData) {
                QEL_REPORT(kQelOverrun);
                return;
            }
            for (uint64_t i = 0; i < length; ++i) answer[kEchoPrefix + i] = uint8_t(~payload[i]);
            send(kEchoAnswer, nullptr, 0, answer, kEchoPrefix + length, false);
            return;
        }
        default: return;
    }
}

void UartBasebandService::zmaReplied(void* context, uint64_t, const void* data, uint64_t length, uint32_t flags) {
    static_cast<UartBasebandService*>(context)->send(kZmaReply, nullptr, 0, data, length, (flags & kWakeFlag) != 0);
}

void UartBasebandService::zmaRecord(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                    const void* data, uint64_t dataLength, uint32_t flags) {
    // zma may send other records through the same callback; those are not for the baseband. The
    // data goes out without its record header.
    if (header->type != kMotionRecord) return;
    static_cast<UartBasebandService*>(context)->send(kMotion, nullptr, 0, data, dataLength, (flags & kWakeFlag) != 0);
}

// ---- requests of the firmware's services ----

uint32_t UartBasebandService::requestFrom(QelReplyRecord* pending, uint8_t type, uint32_t id, const void* in,
                                          uint64_t inLength, void* reply) {
    // One reply can be awaited per partner. The check comes before the send, so a refused request
    // puts nothing on the line.
    if (pending->function) return kQelBusy;
    uint32_t status = send(type, nullptr, 0, in, inLength, (id & kWakeFlag) != 0);
    if (status == 0 && reply) {
        const auto* record = static_cast<const QelReplyRecord*>(reply);
        // Stored after a successful send, so a failed one leaves the slot free. A request without
        // a callback is sent but leaves nothing to wait for.
        if (record->function) *pending = *record;
    }
    return status;
}

uint32_t UartBasebandService::request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) {
    // The client is recognised by the address of its table row. The null test keeps a client of 0
    // from matching a service that was not found.
    if (zma_ && client == qel_arg(zma_)) return requestFrom(&zmaPending_, kZmaRequest, id, in, inLength, reply);
    if (supervisor_ && client == qel_arg(supervisor_))
        return requestFrom(&supervisorPending_, kSupervisor, id, in, inLength, reply);
    return kQelUnsupported;
}

// ---- the baseband's presence pin and quiescing ----

void UartBasebandService::quiesce(bool on) {
    if (on) {
        ++stats_.quiesces;
        stats_.lastQuiesceUs = Qel_get_current_timestamp();
    }
    link_->setReset(on);
}

uint32_t UartBasebandService::onPin(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<UartBasebandService*>(argument);
    // Starts low, so a read that leaves it untouched puts the link in reset.
    uint8_t level = 0;
    Qel_gpio_read(uint16_t(self->pin_), &level);
    self->quiesce(level == 0);
    // Armed again after each event, so that the next change of the pin is seen too.
    GpioRunLoopEventSource::arm(&self->pinSource_);
    return 0;
}

// ---- properties and commands ----

const BasebandStatistics& UartBasebandService::statistics() {
    // The link keeps its own counters; they are copied into the record here, so stats_.link is as
    // old as the last call.
    for (uint32_t c = 0; c < UartLink::kCounters; ++c) stats_.link[c] = link_->counter(UartLink::Counter(c));
    return stats_;
}

uint32_t UartBasebandService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t value = 0;
    switch (id) {
        case 208:
            if (length->capacity < sizeof stats_) return kQelBadArgument;
            memcpy(out, &statistics(), sizeof stats_);
            length->produced = sizeof stats_;
            return 0;
        case 209: return put_u32(out, length, link_->inReset());
        case 210: {
            uint8_t wake[UartLink::kWakePayloadBytes];
            // Fetched into a local array first, because the length must be known before it can be
            // held against the caller's room.
            uint64_t n = link_->wakePayload(wake, sizeof wake);
            if (length->capacity < n) return kQelBadArgument;
            memcpy(out, wake, n);
            length->produced = n;
            return 0;
        }
        case 212: link_->getProperty(UartLink::kParameterBase + UartLink::kWakeRetries, &value); break;
        case 213: link_->getProperty(UartLink::kParameterBase + UartLink::kWakeTimeout, &value); break;
        case 214: value = gyroCoex_; break;
        case 65:
            if (length->capacity < kPropertyDataBytes) return QEL_REPORT(kQelBadArgument);
            {
                // In and out value: the caller's room on the way in, the bytes written on the way
                // out. A failure reports a length of 0.
                uint64_t n = length->capacity;
                uint32_t status = link_->getPropertyData(kLinkPropertyData, out, &n);
                length->produced = status == 0 ? n : 0;
                return status;
            }
        case 66: link_->getProperty(MessageChannel::kPropertyBaud, &value); break;
        default: return QelService::getProperty(id, out, length, client);
    }
    return put_u32(out, length, value);
}

// The order matters: 210 and 65 take data of other lengths and 208 needs none, so they are settled
// before the check for four bytes.
uint32_t UartBasebandService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id == 210) {
        if (length > UartLink::kWakePayloadBytes) return kQelBadArgument;
        return link_->setWakePayload(data, length);
    }
    if (id == 65) return link_->setPropertyData(kLinkPropertyData, data, length);
    if (id != 208 && id != 209 && id != 212 && id != 213 && id != 214 && id != 66)
        return QelService::setProperty(id, data, length, client);
    if (id == 208) {
        stats_ = {};
        link_->clearCounters();
        return 0;
    }
    if (data == nullptr || length < 4) return QEL_REPORT(kQelBadArgument);
    uint32_t value;
    memcpy(&value, data, 4);
    switch (id) {
        case 209:
            // With a presence pin the pin alone sets the reset, and a write from outside is
            // refused.
            if (pin_ != -1) return kQelNotPermitted;
            quiesce(value != 0);
            Qel_log(5, __FILE__, __LINE__, "UartBasebandService UartQuiesce %s", value ? "enabled" : "disabled");
            return 0;
        case 212: return link_->setProperty(UartLink::kParameterBase + UartLink::kWakeRetries, value);
        case 213: return link_->setProperty(UartLink::kParameterBase + UartLink::kWakeTimeout, value);
        case 214:
            gyroCoex_ = value;
            // Kept here for reading back and passed on to zma under its own property id. The
            // result of that call does not change the answer.
            if (zma_) Qel_service_set_property(zma_, kZmaGyroCoex, &value, 4, qel_arg(row()));
            Qel_log(5, __FILE__, __LINE__, "UartBasebandService BBGyroCoex %s", value ? "enabled" : "disabled");
            return 0;
        // Just id 66 gets here, as the other ids were sorted out above.
        default: return link_->setProperty(MessageChannel::kPropertyBaud, value);
    }
}

uint32_t UartBasebandService::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                      QelAnswerLength* length) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    switch (code) {
        case 0:
            if (link_->inReset()) return kQelOffline;
            // Success means that the echo was queued. The baseband's answer comes later and is
            // fetched with command 33.
            length->produced = 0;
            return send(kEcho, nullptr, 0, in, in ? inLength : 0, false);
        case 32:
            if (in == nullptr || inLength < 2) return kQelBadArgument;
            if (link_->inReset()) return kQelOffline;
            length->produced = 0;
            // The first byte is the packet type and the rest its payload: {64, 9} sends type 64
            // with the single byte 9.
            return send(bytes[0], nullptr, 0, bytes + 1, inLength - 1, false);
        case 33:
            if (last128Length_ == 0) return kQelNotReady;
            if (length->capacity < last128Length_) return kQelBadArgument;
            memcpy(out, last128_, last128Length_);
            length->produced = last128Length_;
            // An answer can be read once. A buffer that is too small was refused above and leaves
            // it in place for another try.
            last128Length_ = 0;
            return 0;
        case 29: length->produced = 0; return 0;
        default: return chainCommand(code, in, inLength, out, length);
    }
}
