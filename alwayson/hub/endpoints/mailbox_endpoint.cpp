// Mailbox endpoints: the set-up handshake with the host's driver (hello,
// region request and grant, ring announcements, ready), then start, stop,
// shut-down and doorbell messages while running.
//
// The handshake is one state machine advanced by the host's answers:
//   0 hello sent -> 1 (0xA0) -> 2 region request sent -> 3 (0xA1) -> 5 rings
//   laid and announced -> 8 ready (or 6/7 with the ready exchange, 0xA5).
// With a firmware-provided region (an allocator) 1 goes to 4 instead: the
// region's capacity (0x8D) and address (0x8E) are announced, then 5.
// A host message the state does not expect marks the endpoint failed.
//
// Option bit 26 serialises the receive work of every endpoint that sets
// it: one is served at a time, the others wait their turn in arrival order.
#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kHelloValue = 8;
constexpr int64_t kSendTimeoutUs = 50000;
constexpr int64_t kEndpointPollUs = 1000000;
constexpr uint64_t kMaxRegionUnits = 0xFFFF;

// The platform's table (the image's, or the one a test put in its place).
uint32_t table_number(const char* name) {
    const _ziv_mbi_config* table = ZIV_platform.endpoints ? ZIV_platform.endpoints : &ZIV_platform_mbi_config;
    for (const _ziv_endpoint_config* e = table->endpoints; e->depth != 0; ++e)
        if (e->name && strcmp(e->name, name) == 0) return e->number | (uint32_t(table->reserved & 7) << 8);
    return 0;
}

uint64_t placement(uint64_t offset, uint64_t size) {
    return (offset / kMsgUnit) << 32 | (size / kMsgUnit) << 16 | kMsgCafe;
}

// The serialised receive (option bit 26): the endpoint being served.
_ziv_lock g_serialLock = {};
MailboxSharedMemoryEndpoint* g_serving = nullptr;

}  // namespace

void MailboxSharedMemoryEndpoint::prepare(RunLoop* runLoop, uint64_t argument) {
    sizes_ = Qel_endpoint_sizes(kind_, name_);
    if (sizes_.thirdSize == 0) options_ &= ~kEndpointOptionThirdBuffer;
    total_ = uint64_t(sizes_.f2hSize) + sizes_.h2fSize + (options_ & kEndpointOptionThirdBuffer ? sizes_.thirdSize : 0);
    if (total_ / kMsgUnit > kMaxRegionUnits || total_ % kMsgUnit) Qel_assert_fail(__FILE__, __LINE__, total_);
    if (allocator_) allocator_->reserve(total_);
    HostEndpoint::prepare(runLoop, argument);
}

void MailboxSharedMemoryEndpoint::setSizes(uint64_t f2h, uint64_t h2f, uint64_t third, uint8_t percent) {
    Qel_endpoint_set_sizes(kind_, name_, static_cast<uint32_t>(f2h), static_cast<uint32_t>(h2f),
                           static_cast<uint32_t>(third), percent);
    // A prepared endpoint's reservation follows its new sizes.
    if (!allocator_ || total_ == 0) return;
    allocator_->release(total_);
    const bool withThird = (options_ & kEndpointOptionThirdBuffer) && third != 0;
    total_ = f2h + h2f + (withThird ? third : 0);
    allocator_->reserve(total_);
}

void MailboxSharedMemoryEndpoint::send(uint8_t type, uint64_t value) {
    ziv_status_t status = ZIV_mbi_endpoint_send_msg(number_, endpoint_message(type, value), kSendTimeoutUs);
    if (status != 0) Qel_log(3, "endpoint", __LINE__, "%s: send %#x failed: %#x", name_, type, status);
}

void MailboxSharedMemoryEndpoint::start(RunLoop* runLoop) {
    number_ = table_number(name_);
    if (number_ == 0) QEL_FATAL("endpoint not in the kernel's table");
    if (source_.source.workloop != nullptr) QEL_FATAL("endpoint started twice");
    RunLoopEventSource::setHandler(&source_, receiveHandler, this);
    runLoop->addEventSource(&source_.source);
    RunLoopEventSource::enable(&source_);
    while (ZIV_mbi_endpoint_is_active(number_) != 0) {
        Qel_log(7, "endpoint", __LINE__, "waiting for endpoint enable, _routing=%x", number_);
        ZIV_scheduler_pause(kEndpointPollUs);
    }
    ZIV_mbi_endpoint_attach(number_, onMessage, this);
    source_.signal();
    handshake_ = options_ & kEndpointOptionSkipHello ? 1 : 0;
    if (handshake_ == 0) {
        send(kMsgHello, kHelloValue);
        handshake_ = 1;
    }
}

// Doorbells are coalesced into one flag rather than queued: a prompt host
// rings once per packet, faster than "main" may read its queue, and one
// drain to empty serves every doorbell rung before it. Other messages are
// queued in order.
uint32_t MailboxSharedMemoryEndpoint::onMessage(void* context, uint64_t payload) {
    auto* self = static_cast<MailboxSharedMemoryEndpoint*>(context);
    uint8_t type = endpoint_message_type(payload);
    bool doorbell = type == kMsgHostDoorbell || type == kMsgDoorbell;
    if (doorbell) __atomic_store_n(&self->doorbellPending_, 1, __ATOMIC_RELEASE);
    self->source_.signal();
    return doorbell ? 1 : 0;
}

uint32_t MailboxSharedMemoryEndpoint::receiveHandler(void* argument, RunLoopEventSource*) {
    static_cast<MailboxSharedMemoryEndpoint*>(argument)->receive();
    return 0;
}

// Queued messages first, then the ring, until neither is left; a nested
// call (a service serving "main" inside the drain) leaves both to the
// outer one. A serialised endpoint waits while another one is served.
void MailboxSharedMemoryEndpoint::receive() {
    if (busy_) return;
    const bool serialised = options_ & kEndpointOptionSerialiseReceive;
    if (serialised && !serveSerialised()) return;
    for (;;) {
        receiveQueued();
        if (busy_ || !__atomic_exchange_n(&doorbellPending_, 0, __ATOMIC_ACQ_REL)) break;
        busy_ = 1;
        drain();
        busy_ = 0;
    }
    if (!serialised) return;
    // Done: the first one waiting is served next.
    ZIV_lock_lock(&g_serialLock);
    g_serving = nullptr;
    MailboxSharedMemoryEndpoint* next = waitingHead_;
    if (next) {
        waitingHead_ = next->nextWaiting_;
        next->nextWaiting_ = nullptr;
        next->waiting_ = 0;
    }
    ZIV_lock_unlock(&g_serialLock);
    if (next) next->source_.signal();
}

// True when this endpoint may be served now; otherwise it joins the end of
// the waiting list (once) and is signalled in its turn.
bool MailboxSharedMemoryEndpoint::serveSerialised() {
    ZIV_lock_lock(&g_serialLock);
    bool now = g_serving == nullptr;
    if (now) g_serving = this;
    else if (g_serving != this && !waiting_) {
        waiting_ = 1;
        MailboxSharedMemoryEndpoint** tail = &waitingHead_;
        while (*tail) tail = &(*tail)->nextWaiting_;
        *tail = this;
    }
    ZIV_lock_unlock(&g_serialLock);
    return now;
}

void MailboxSharedMemoryEndpoint::receiveQueued() {
    uint64_t message;
    while (ZIV_mbi_endpoint_receive_msg(number_, &message, 0) == 0) {
        uint8_t type = endpoint_message_type(message);
        uint64_t value = message & kMsgValueMask;
        switch (type) {
            case kMsgHelloAnswer:
            case kMsgRegionGiven:
            case kMsgReadyAnswer: handshake(type, value); break;
            case kMsgHostDoorbell:
            case kMsgDoorbell: __atomic_store_n(&doorbellPending_, 1, __ATOMIC_RELEASE); break;
            case kMsgStart: hostStart(); break;
            case kMsgStop:
                setState(kEndpointStopping);
                send(kMsgStopped, 0);
                setState(kEndpointStopped);
                break;
            case kMsgShutDown:
                setState(kEndpointShuttingDown);
                send(kMsgShutDownDone, 0);
                setState(kEndpointShutDown);
                break;
            default:
                Qel_log(7, "endpoint", __LINE__, "unexpected: msg=%016llx", static_cast<unsigned long long>(message));
        }
    }
}

void MailboxSharedMemoryEndpoint::hostStart() {
    setState(kEndpointStarting);
    Qel_held_reports_flush(nullptr, 0);
    send(kMsgStarted, 0);
    wakeOutstanding_ = 0;
    setState(kEndpointRunning);
}

void MailboxSharedMemoryEndpoint::handshake(uint8_t type, uint64_t value) {
    if (failed_) return;
    switch (handshake_) {
        case 1:
            if (type != kMsgHelloAnswer) return markFailed("handshake: expected the hello answer", type);
            if (allocator_) {
                takeFromAllocator();
                if (regionLaid()) return;
                break;
            }
            send(kMsgRegionRequest, (total_ / kMsgUnit) << 16 | kMsgCafe);
            handshake_ = 3;
            return;
        case 3: {
            if (type != kMsgRegionGiven) return markFailed("handshake: expected the region", type);
            uint64_t address = 0;
            if (ZIV_mc_register_remote(value, total_, &address, &cookie_, 0) != 0 || ZIV_mc_assume(cookie_) != 0 ||
                address == 0) {
                if (cookie_ != ZIV_MC_INVALID_COOKIE) ZIV_mc_unregister(cookie_);
                cookie_ = ZIV_MC_INVALID_COOKIE;
                return markFailed("handshake: the region cannot be mapped", value);
            }
            hostAddress_ = value;
            local_ = reinterpret_cast<uint8_t*>(address);
            if (regionLaid()) return;
            break;
        }
        case 7:
            if (type != kMsgReadyAnswer) return markFailed("handshake: expected the ready answer", type);
            break;
        default: return markFailed("handshake: message after the handshake", type);
    }
    handshake_ = 8;
    ready_ = 1;
    if (adapter_) adapter_->endpointUp();
}

// State 4: the endpoint's total at the allocator's bump offset (mapping
// the region first), its capacity and address told to the host.
void MailboxSharedMemoryEndpoint::takeFromAllocator() {
    if (!allocator_->initialised() && allocator_->initialise() != 0) QEL_FATAL("endpoint allocator not mapped");
    if (allocator_->base() == nullptr || !allocator_->take(total_, &base_)) QEL_FATAL("endpoint allocator full");
    hostAddress_ = allocator_->hostAddress();
    cookie_ = allocator_->cookie();
    local_ = allocator_->base();
    handshake_ = 4;
    send(kMsgAllocatorSize, allocator_->capacity() / kMsgUnit);
    send(kMsgAllocatorAddress, hostAddress_);
}

// State 5: the rings laid and announced; true when the ready exchange
// follows (state 7), false when the handshake is done.
bool MailboxSharedMemoryEndpoint::regionLaid() {
    handshake_ = 5;
    layRegion();
    if (!(options_ & kEndpointOptionReadyExchange)) return false;
    send(kMsgReady, 0);
    handshake_ = 7;
    return true;
}

// Third buffer, host-to-firmware ring, firmware-to-host ring, back to back
// (from the endpoint's offset in a firmware-provided region).
void MailboxSharedMemoryEndpoint::layRegion() {
    uint8_t granule = options_ & kEndpointOptionGranule4 ? 4 : 64;
    bool six = options_ & kEndpointOptionLayout6;
    uint64_t offset = base_;
    uint64_t third = options_ & kEndpointOptionThirdBuffer ? sizes_.thirdSize : 0;
    if (third) {
        thirdHooks_.bind(cookie_, offset, nullptr);
        if (sink_)
            sink_->layHistorical(this, local_ + offset, third, true, granule, sizes_.thresholdPercent, &thirdHooks_);
        send(kMsgThirdBuffer, placement(offset, third));
        offset += third;
    }
    if (sizes_.h2fSize) {
        h2fHooks_.bind(cookie_, offset, nullptr);
        h2f_.lay(local_ + offset, sizes_.h2fSize, granule, six, true, &h2fHooks_);
        send(kMsgH2FRing, placement(offset, sizes_.h2fSize));
        offset += sizes_.h2fSize;
    }
    if (sizes_.f2hSize) {
        f2hHooks_.bind(cookie_, offset, this);
        f2h_.lay(local_ + offset, sizes_.f2hSize, granule, six, true, &f2hHooks_);
        threshold_ = f2h_.dataSize() / 2;
        send(kMsgF2HRing, placement(offset, sizes_.f2hSize));
    }
}

void MailboxSharedMemoryEndpoint::doorbell(uint32_t value) {
    if (ready_) send(kMsgDoorbell, value);
}

bool MailboxSharedMemoryEndpoint::enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count,
                                                uint32_t reportFlags, uint32_t wakeReason) {
    if (!ready_) return false;
    return SharedMemoryEndpoint::enqueueReport(subChannel, segments, count, reportFlags, wakeReason);
}

void MailboxSharedMemoryEndpoint::requestHostWake(uint32_t reason) {
    ZIV_lock_lock(&lock_);
    bool stopped = state_ == kEndpointStopped;
    ZIV_lock_unlock(&lock_);
    if (!stopped) return;
    send(kMsgDoorbell, reason >= 0x10000 ? reason >> 16 : reason);
    wakeOutstanding_ = 1;
    setState(kEndpointStarting);
}
