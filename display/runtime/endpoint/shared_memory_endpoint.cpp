/*
 * Moves messages between a pair of shared-memory rings and a listener, and decides when the peer
 * needs a doorbell. setupRing must prepare a ring before sendMessage or receive can use it;
 * sendMessage then picks the transmit ring or the delegate from state_, the flags and the options.
 * ringNotify, the transmit ring's notify hook, rings according to the batch count and the fill
 * level, while receive drains the other ring into the listener under a lock. Endpoints also link
 * themselves into a global list when constructed.
 */
#include "display/runtime/endpoint/shared_memory_endpoint.h"

#include <string.h>

#include "ziv/cache.h"

namespace {

constexpr const char* kSource = "SharedMemoryEndpoint";
SharedMemoryEndpoint* g_endpoints;

// The firmware's endpoint-configuration section is empty: every endpoint
// takes the defaults.
struct EndpointConfig {
    const char* name;
    uint8_t index;
    char kind;
    uint32_t transmit, receive, third;
};
constexpr EndpointConfig* kEndpointConfigs = nullptr;
constexpr size_t kEndpointConfigCount = 0;

void ring_invalidate(void*, const void* address, size_t size) { ZIV_dcache_invalidate(address, size); }
void ring_clean(void*, const void* address, size_t size) { ZIV_cache_clean(address, size); }
[[noreturn]] void ring_abort(void*, const char* file, uint32_t line) {
    ZIV_abort("ringbuffer abort at %s:%d", file, int(line));
}

const IopRingOps kRingOps = {ring_invalidate, ring_clean, nullptr, ring_abort};
IopRingOps transmit_ops() {
    IopRingOps ops = kRingOps;
    return ops;
}

}  // namespace

const char* sharedMemoryEndpointEventName(uint32_t event) {
    static const char* const names[] = {"kEndpointDidPowerOff", "kEndpointDidPowerOn", "kEndpointWillPowerOff",
                                        "kEndpointWillPowerOn"};
    return event < 4 ? names[event] : "";
}

SharedMemoryEndpoint* sharedMemoryEndpointList() { return __atomic_load_n(&g_endpoints, __ATOMIC_ACQUIRE); }

SharedMemoryEndpoint::SharedMemoryEndpoint(uint32_t options, uint8_t index, const char* name, uint64_t parameter,
                                           uint64_t transmit_size, uint64_t receive_size)
    : options_(options),
      index_(index),
      name_(name),
      parameter_(parameter),
      transmit_size_(transmit_size),
      receive_size_(receive_size) {
    mtx_init(&receive_lock_, 5);
    SharedMemoryEndpoint* head = __atomic_load_n(&g_endpoints, __ATOMIC_ACQUIRE);
    // Lock-free push: a failed exchange reloads head with the current first entry, so next_ must
    // be set again on each pass before this becomes visible to readers of the list.
    do {
        next_ = head;
    } while (!__atomic_compare_exchange_n(&g_endpoints, &head, this, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
}

bool SharedMemoryEndpoint::configureAndStart() {
    if (listener_) listener_->init();
    state_ = kShmRunning;
    return true;
}

void SharedMemoryEndpoint::setState(uint32_t state) {
    if (state == state_) return;
    state_ = state;
    // Indexed by the state number; slot 0 is filler, since the range test below lets through 1 to
    // 4. state_ is already updated when the listener is called.
    static const uint32_t events[] = {0xff, kEndpointDidPowerOff, kEndpointDidPowerOn, kEndpointWillPowerOn,
                                      kEndpointWillPowerOff};
    if (state >= 1 && state <= 4 && listener_) listener_->endpointPowerStateChange(events[state]);
}

void SharedMemoryEndpoint::sizes(uint64_t* transmit, uint64_t* receive, uint64_t* third, char* kind) const {
    *transmit = transmit_size_ ? transmit_size_ : kShmDefaultRingBytes;
    *receive = receive_size_ ? receive_size_ : kShmDefaultRingBytes;
    *third = 0;
    *kind = '2';
    for (size_t i = 0; i < kEndpointConfigCount; ++i) {
        const EndpointConfig& c = kEndpointConfigs[i];
        if (c.index != index_ || !c.name || !name_ || strcmp(c.name, name_) != 0) continue;
        if (c.transmit) *transmit = c.transmit;
        if (c.receive) *receive = c.receive;
        *third = c.third;
        *kind = c.kind;
    }
}

void SharedMemoryEndpoint::setupRing(uint32_t kind, void* address, uint32_t size, bool initialise) {
    // One table serves the transmit rings of all endpoints; the context passed to iop_ring_setup
    // is what leads ringNotify back to the right one.
    static IopRingOps tx_ops = [] {
        IopRingOps ops = transmit_ops();
        ops.notify = ringNotify;
        return ops;
    }();
    uint32_t align = ringAlign();
    uint32_t layout = (options_ & kShmOptionLayout6) ? kIopLayout6 : kIopLayout7;
    if (kind == 2) {
        iop_ring_setup(&tx_, address, size, align, layout, initialise, &tx_ops, this);
        tx_.high_watermark = tx_.data_size / 2;
        tx_.above_watermark = false;
        tx_ready_ = true;
    } else if (kind == 1) {
        iop_ring_setup(&rx_, address, size, align, layout, initialise, &kRingOps, this);
        rx_ready_ = true;
    } else if (delegate_) {
        char config_kind;
        uint64_t t, r, third;
        sizes(&t, &r, &third, &config_kind);
        delegate_->setupQueue(this, address, size, initialise, align, config_kind);
    }
}

void SharedMemoryEndpoint::ringNotify(void* context, uint32_t old_write, uint32_t new_write, uint32_t read, uint32_t,
                                      uint32_t options) {
    auto* self = static_cast<SharedMemoryEndpoint*>(context);
    iop_ringbuffer& tx = self->tx_;
    // Option 1 mutes this doorbell, and so does a batch of 65535. With a batch of 4, the fourth
    // message rings, or an earlier one carrying option 4. Below 2, it rings when old_write equals
    // read, meaning the ring was empty before this write; a peer with unread data is not rung
    // again.
    if (!(options & 1) && tx.doorbell_batch < 65535) {
        ++tx.doorbell_count;
        bool ring =
            tx.doorbell_batch >= 2 ? ((options & 4) || tx.doorbell_count >= tx.doorbell_batch) : old_write == read;
        if (ring) {
            tx.doorbell_count = 0;
            self->doorbell(0);
        }
    }
    if (tx.high_watermark) {
        // Allows for wrap-around: with data_size 1024, read 900 and new_write 100 the fill is 100
        // + 1024 - 900 = 224. Doorbell 2 goes out on the crossing from below to above the mark,
        // not on later messages while the fill stays above it, and option 1 does not mute it.
        uint32_t fill = new_write >= read ? new_write - read : new_write + tx.data_size - read;
        bool above = fill > tx.high_watermark;
        if (above && !tx.above_watermark) {
            tx.doorbell_count = 0;
            self->doorbell(2);
        }
        tx.above_watermark = above;
    }
}

bool SharedMemoryEndpoint::sendMessage(uint32_t type, const Qumb_iovec* vectors, uint32_t count, uint32_t flags,
                                       uint64_t extra) {
    uint32_t s = state_;
    if (s == kShmNotStarted) return false;
    if (s == kShmRunning || ((flags & 0x10) && !(flags & 1)) || (options_ & kShmOptionForceRing)) {
        uint32_t packet_options = 0;
        // A forced message to a stopped endpoint goes into the ring with its ordinary doorbell
        // muted.
        if (s == kShmStopped && (options_ & kShmOptionForceRing)) packet_options |= 1;
        if (flags & 8) packet_options |= 4;
        if (!tx_ready_ || !iop_ring_enqueue(&tx_, type, packet_options, vectors, count)) {
            if (!queue_full_logged_) {
                queue_full_logged_ = true;
                QUMB_ERROR(kSource, "[Qumb]%s: queue is full (%#x)", "sendMessage", flags);
            }
            return false;
        }
        return true;
    }
    int32_t code = -1;
    // The order of these tests matters: flags 1 and 0x10 together win over the delegate options,
    // which win over the third queue.
    if ((flags & 1) && (flags & 0x10)) {
        code = 2;
    } else if ((options_ & kShmOptionDelegateRoute) &&
               (s == kShmStarting || (options_ & kShmOptionDelegatePolicy) || (flags & 2))) {
        code = 0;
        if (s != kShmStarting) kick(extra);
    } else if ((flags & 1) && (options_ & kShmOptionThirdQueue)) {
        code = 1;
    }
    if (code < 0) return false;
    if (delegate_) delegate_->route(this, uint32_t(code), type, vectors, count, flags, extra);
    return true;
}

namespace {
void deliver_to_listener(void* context, uint32_t type, const uint8_t* payload, uint32_t length, uint32_t options) {
    static_cast<SharedMemoryEndpointListener*>(context)->handleMessage(type, payload, length, options);
}
}  // namespace

void SharedMemoryEndpoint::receive() {
    if (!rx_ready_ || !listener_) return;
    mtx_lock(&receive_lock_);
    iop_ring_drain(&rx_, deliver_to_listener, listener_);
    mtx_unlock(&receive_lock_);
}

void SharedMemoryEndpoint::setDoorbellBatch(uint16_t batch) {
    // Announces messages counted under the old batch first; three held back by a batch of 4 could
    // otherwise wait until a later message happens to ring.
    flushDoorbell();
    tx_.doorbell_batch = batch;
}

void SharedMemoryEndpoint::flushDoorbell() {
    if (tx_.doorbell_count == 0) return;
    tx_.doorbell_count = 0;
    doorbell(0);
}

void SharedMemoryEndpoint::kick(uint64_t argument) {
    if (state_ != kShmStopped) return;
    state_ = kShmStarting;
    // Arguments from 0x10000 up carry the doorbell value in their upper part: 0x30000 rings 3,
    // while 5 rings 5. The state has already changed, so a repeated kick returns at the first
    // test.
    doorbell(argument >= 0x10000 ? argument >> 16 : argument);
}
