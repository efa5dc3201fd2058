// The endpoint root, the report path into the firmware-to-host ring, the
// host-to-firmware drain, doorbell coalescing and the sizes table.
#include "alwayson/hub/endpoints/host_endpoint.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"

namespace {

// Moves service reports into the firmware-to-host ring and hands records from the other direction
// to the adapter. enqueueReport picks the ring, the held-report sink or refusal from the endpoint
// state, the options and the report flags. A ring write is reported back through CookieRingHooks
// to ringWritten, which decides whether the other side gets a doorbell. The endpoint's lock covers
// the state and the ring write, and is released before the sink or the adapter's state callback is
// called. A corrupt ring sets failed_, after which enqueueReport and drain return at once.
HostEndpoint* s_endpoints;

// Four rows are filled; the other eight have a null name, which marks them free for
// Qel_endpoint_set_sizes.
constexpr unsigned kSizeEntries = 12;
EndpointSizeEntry s_sizes[kSizeEntries] = {
    {"radez-audio", 0, 0, 786432, 0, 0},
    {"zma", 0, 75, 0, 0, 393216},
    {"accel", 0, 0, 0, 0, 0},
    {"ttw", 0, 75, 0, 0, 65536},
};

EndpointSizeEntry* find_sizes(uint8_t kind, const char* name) {
    for (auto& e : s_sizes)
        if (e.name && e.kind == kind && strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The adapter's code of an endpoint state (told to every routed service).
uint32_t state_code(uint32_t state) {
    switch (state) {
        case kEndpointStopped:
        case kEndpointShutDown: return 0;
        case kEndpointRunning: return 1;
        case kEndpointStarting: return 3;
        // Stopping, shutting down and the initial state 0 all give 2.
        default: return 2;
    }
}

}  // namespace

// For "zma" of kind 0 this gives 75 percent, two 16384-byte rings (both stored as 0) and a third
// buffer of 393216 bytes.
EndpointSizeEntry Qel_endpoint_sizes(uint8_t kind, const char* name) {
    EndpointSizeEntry e = {name, kind, kEndpointDefaultPercent, kEndpointDefaultRing, kEndpointDefaultRing, 0};
    if (const EndpointSizeEntry* found = find_sizes(kind, name)) {
        if (found->thresholdPercent) e.thresholdPercent = found->thresholdPercent;
        if (found->f2hSize) e.f2hSize = found->f2hSize;
        if (found->h2fSize) e.h2fSize = found->h2fSize;
        // Copied even when 0: the third buffer has no default size, and 0 means there is none.
        e.thirdSize = found->thirdSize;
    }
    return e;
}

// Overwrites the matching row, or else takes the first free one. The name pointer itself is
// stored, so the string must outlive the table.
void Qel_endpoint_set_sizes(uint8_t kind, const char* name, uint32_t f2h, uint32_t h2f, uint32_t third,
                            uint8_t percent) {
    EndpointSizeEntry* e = find_sizes(kind, name);
    for (unsigned i = 0; e == nullptr && i < kSizeEntries; ++i)
        if (s_sizes[i].name == nullptr) e = &s_sizes[i];
    if (e == nullptr) QEL_FATAL("endpoint sizes table full");
    *e = {name, kind, percent, f2h, h2f, third};
}

HostEndpoint::HostEndpoint(const char* name, uint8_t kind, uint32_t options)
    : name_(name), kind_(kind), options_(options) {
    // Lock-free push: a failed exchange reloads head, so next_ has to be set again on each pass
    // before `this` is published.
    HostEndpoint* head = __atomic_load_n(&s_endpoints, __ATOMIC_ACQUIRE);
    do next_ = head;
    while (!__atomic_compare_exchange_n(&s_endpoints, &head, this, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
}

HostEndpoint* HostEndpoint::first() { return __atomic_load_n(&s_endpoints, __ATOMIC_ACQUIRE); }
void HostEndpoint::resetList() { s_endpoints = nullptr; }

void HostEndpoint::prepare(RunLoop*, uint64_t) {
    // The lock must be initialised first because setState takes it.
    ZIV_lock_init(&lock_);
    setState(kEndpointRunning);
}

void HostEndpoint::startAndWait(RunLoop* runLoop) {
    start(runLoop);
    while (!ready_ && !failed_) _ziv_workloop_thread(runLoop->workloop());
}

// The state changes under the lock; services are told after it is released
// (they may report at once).
void HostEndpoint::setState(uint32_t state) {
    ZIV_lock_lock(&lock_);
    state_ = state;
    ZIV_lock_unlock(&lock_);
    // Until ready_ is set, state changes are recorded without telling the adapter.
    if (adapter_ && ready_) adapter_->endpointStateChanged(state_code(state));
}

void HostEndpoint::markFailed(const char* why, uint64_t detail) {
    failed_ = 1;
    Qel_log(3, "endpoint", __LINE__, "%s: endpoint failed: %s (%#llx)", name_, why,
            static_cast<unsigned long long>(detail));
}

void CookieRingHooks::bind(_ziv_mc_cookie cookie, uint64_t offset, SharedMemoryEndpoint* notify) {
    cookie_ = cookie;
    offset_ = offset;
    notify_ = notify;
}

void CookieRingHooks::invalidate(uint64_t offset, uint64_t length) {
    // Ring offsets count from the ring's own start. With offset_ 65536, ring offset 128 becomes
    // 65664 in the region. Without a cookie there is nothing to maintain.
    if (cookie_ != ZIV_MC_INVALID_COOKIE) ZIV_mc_invalidate_range(cookie_, offset_ + offset, length);
}

void CookieRingHooks::clean(uint64_t offset, uint64_t length) {
    if (cookie_ != ZIV_MC_INVALID_COOKIE) ZIV_mc_clean_range(cookie_, offset_ + offset, length);
}

void CookieRingHooks::written(uint32_t oldWrite, uint32_t newWrite, uint32_t read, uint32_t, uint32_t flags) {
    // notify_ is null for rings the firmware only reads, so those never ring a doorbell from here.
    if (notify_) notify_->ringWritten(oldWrite, newWrite, read, flags);
}

// Called with lock_ held, which keeps two writers off the ring. A corrupt header fails the
// endpoint for good, while a full ring costs only this report.
bool SharedMemoryEndpoint::writeToRing(uint32_t subChannel, const QelSegment* segments, uint32_t count,
                                       uint32_t reportFlags) {
    uint32_t recordFlags = reportFlags & kReportUrgent ? kRecordDoorbellNow : 0;
    RingStatus status = f2h_.write(subChannel, recordFlags, segments, count);
    if (status == RingStatus::kCorrupt) {
        markFailed("firmware-to-host ring header inconsistent", f2h_.readIndex());
        return false;
    }
    if (status == RingStatus::kOk) return true;
    // One line per full spell: ringWritten clears the flag once a write finds the ring empty.
    if (!queueFullLogged_) {
        queueFullLogged_ = 1;
        Qel_log(5, "endpoint", __LINE__, "%s: queue is full (%d:%s:%d,%#x)", "enqueueReport", kind_, name_, subChannel,
                reportFlags);
    }
    return false;
}

bool SharedMemoryEndpoint::enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count,
                                         uint32_t reportFlags, uint32_t wakeReason) {
    if (options_ & kEndpointOptionReceiveOnly) QEL_FATAL("report on a receive-only endpoint");
    if (failed_) return false;
    ZIV_lock_lock(&lock_);
    uint32_t m = reportFlags & (kReportReplay | kReportDeferrable);
    uint32_t f = options_;
    // A running endpoint writes to the ring whatever the flags. Otherwise replay alone forces the
    // ring, and replay with deferrable does so only without a third buffer; with one it becomes
    // mode 2 below.
    bool to_ring = state_ == kEndpointRunning || m == kReportReplay || (f & kEndpointOptionAlwaysWrite) ||
                   (m == (kReportReplay | kReportDeferrable) && !(f & kEndpointOptionThirdBuffer));
    if (to_ring) {
        bool written = writeToRing(subChannel, segments, count, reportFlags);
        ZIV_lock_unlock(&lock_);
        return written;
    }
    // With options 0x3 on a stopped endpoint, report flags 0x3 give mode 0 and a wake, while flags
    // 0x1 give mode 1. If no case matches, the mode stays -1 and the report is refused.
    int mode = -1;
    bool wake = false;
    if (m == (kReportReplay | kReportDeferrable) && (f & kEndpointOptionThirdBuffer)) mode = 2;
    else if ((f & kEndpointOptionHoldAndWake) &&
             (state_ == kEndpointStarting || (f & kEndpointOptionWakeAlways) || (reportFlags & kReportWake))) {
        mode = 0;
        // A host that is already starting needs no second wake.
        wake = state_ != kEndpointStarting;
    } else if ((reportFlags & kReportDeferrable) && (f & kEndpointOptionThirdBuffer)) {
        mode = 1;
    }
    // Released before the calls below because the mailbox endpoint's requestHostWake takes this
    // same lock.
    ZIV_lock_unlock(&lock_);
    if (mode < 0) return false;
    if (sink_) sink_->hold(this, static_cast<uint32_t>(mode), subChannel, segments, count, reportFlags, wakeReason);
    if (wake) requestHostWake(wakeReason);
    return true;
}

// Doorbells are coalesced: a count of 2 or more rings after that many
// records (or at once for an urgent one); below 2 only when the ring was
// empty before. Crossing half the ring rings with value 2 once.
void SharedMemoryEndpoint::ringWritten(uint32_t oldWrite, uint32_t newWrite, uint32_t read, uint32_t flags) {
    if (oldWrite == read) queueFullLogged_ = 0;
    // A count of 0xFFFF turns counted doorbells off; the half-full doorbell further down still
    // works.
    if (!(flags & kRecordNoDoorbellCount) && coalescing_ < 0xFFFF) {
        ++pending_;
        // With a count of 4 the fourth record rings, or an urgent one earlier. With 0 or 1 only
        // the record that ends an empty ring does.
        bool ring = coalescing_ >= 2 ? (flags & kRecordDoorbellNow) || pending_ >= coalescing_ : oldWrite == read;
        if (ring) {
            pending_ = 0;
            doorbell(0);
        }
    }
    if (threshold_ == 0) return;
    int64_t used = int64_t(newWrite) - int64_t(read);
    // The write index may have wrapped: in a 16000-byte data area, write 100 and read 15900 give
    // -15800, which becomes 200 bytes used.
    if (used < 0) used += f2h_.dataSize();
    bool over = uint64_t(used) > threshold_;
    // Rings only on the way up; overThreshold_ must drop back before value 2 is sent again.
    if (over && !overThreshold_) {
        pending_ = 0;
        doorbell(2);
    }
    overThreshold_ = over;
}

void SharedMemoryEndpoint::setCoalescing(uint16_t count) {
    // Announces records counted under the old setting first. Going from 8 to 0 with three pending
    // could otherwise leave them unannounced, since the new rule rings only on an empty ring.
    flush();
    coalescing_ = count;
}

void SharedMemoryEndpoint::flush() {
    if (pending_ == 0) return;
    pending_ = 0;
    doorbell(0);
}

// The context is the endpoint that drain passed in.
void SharedMemoryEndpoint::deliverRecord(void* context, const RingRecord& record) {
    auto* self = static_cast<SharedMemoryEndpoint*>(context);
    if (self->adapter_) self->adapter_->receive(record.subChannel, record.payload, record.length, record.flags);
}

void SharedMemoryEndpoint::drain() {
    // An endpoint may have no host-to-firmware ring, and then there is nothing to drain.
    if (failed_ || !h2f_.isSet()) return;
    if (h2f_.drain(deliverRecord, this) == RingStatus::kCorrupt)
        markFailed("host-to-firmware ring inconsistent", h2f_.writeIndex());
}
