// The held-report queue and its two sinks.
#include "alwayson/hub/endpoints/held_reports.h"

#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "ziv/lock.h"

namespace {

constexpr uint32_t kLengthBits = 0x3FFF;
constexpr uint32_t kPayloadBias = 12;

uint32_t align4(uint32_t v) { return (v + 3) & ~3u; }

HistoricalQueue s_queue;
_ziv_lock s_queue_lock;
uint8_t s_deferred_flush;

}  // namespace

HistoricalQueue& Qel_held_queue() { return s_queue; }

HistoricalQueue::Header HistoricalQueue::headerAt(uint16_t offset) const {
    Header h;
    memcpy(&h, buffer_ + offset, sizeof h);
    return h;
}

uint32_t HistoricalQueue::used() const {
    if (empty()) return 0;
    return headerAt(newest_).end - oldest_;
}

bool HistoricalQueue::store(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments,
                            uint32_t count, uint32_t reportFlags, uint32_t wakeReason) {
    uint64_t length = iovec_total_length(segments, count);
    if (length + kPayloadBias > kLengthBits) return false;
    uint32_t start = empty() ? 0 : headerAt(newest_).end;
    uint32_t end = start + kEntryHeaderBytes + align4(static_cast<uint32_t>(length));
    if (end > kCapacity) return false;
    Header h = {endpoint, static_cast<uint16_t>(end), newest_,
                static_cast<uint16_t>((length + kPayloadBias) | (mode & 3) << 14), 0, subChannel, reportFlags, wakeReason};
    memcpy(buffer_ + start, &h, sizeof h);
    uint8_t* at = buffer_ + start + kEntryHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(at, segments[i].address, segments[i].length);
        at += segments[i].length;
    }
    if (empty()) oldest_ = static_cast<uint16_t>(start);
    newest_ = static_cast<uint16_t>(start);
    return true;
}

// Entries are taken oldest first; one of another endpoint is skipped over
// but stays, so the queue compacts only once it is empty.
bool HistoricalQueue::takeOldest(HostEndpoint* endpoint, Entry* out, uint8_t* scratch, uint32_t scratchBytes) {
    if (empty()) return false;
    for (uint16_t at = oldest_;;) {
        Header h = headerAt(at);
        uint32_t length = (h.lengthWord & kLengthBits) - kPayloadBias;
        bool taken = h.endpoint != nullptr && (endpoint == nullptr || h.endpoint == endpoint);
        if (taken && length <= scratchBytes) {
            memcpy(scratch, buffer_ + at + kEntryHeaderBytes, length);
            *out = {h.endpoint, uint32_t(h.lengthWord >> 14), h.subChannel, h.reportFlags, h.wakeReason, length, scratch};
            h.endpoint = nullptr;  // a hole until the entries before it are gone
            memcpy(buffer_ + at, &h, sizeof h);
            while (!empty() && headerAt(oldest_).endpoint == nullptr) {
                if (oldest_ == newest_) {
                    clear();
                    break;
                }
                oldest_ = headerAt(oldest_).end;
            }
            return true;
        }
        if (at == newest_) return false;
        at = h.end;
    }
}

void HistoricalQueueSink::layHistorical(HostEndpoint*, uint8_t*, uint64_t, bool, uint8_t, uint8_t, RingHooks*) {
    QEL_FATAL("not supported");
}

bool HistoricalQueueSink::writeHistorical(uint32_t, const QelSegment*, uint32_t) { QEL_FATAL("not supported"); }

bool HistoricalQueueSink::hold(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments,
                               uint32_t count, uint32_t reportFlags, uint32_t wakeReason) {
    ZIV_lock_lock(&s_queue_lock);
    bool held = s_queue.store(endpoint, mode, subChannel, segments, count, reportFlags, wakeReason);
    ZIV_lock_unlock(&s_queue_lock);
    return held;
}

uint32_t HistoricalQueueSink::flush(HostEndpoint* endpoint, uint32_t maximum) { return Qel_held_reports_flush(endpoint, maximum); }

void HistoricalBufferSink::layHistorical(HostEndpoint*, uint8_t* address, uint64_t size, bool initialise,
                                         uint8_t granule, uint8_t percent, RingHooks* hooks) {
    ring_.lay(address, size, granule, false, initialise, hooks);
    threshold_ = static_cast<uint32_t>(uint64_t(ring_.dataSize()) * percent / 100);
}

bool HistoricalBufferSink::writeHistorical(uint32_t subChannel, const QelSegment* segments, uint32_t count) {
    if (!ring_.isSet()) return false;
    return ring_.write(subChannel, kRecordNoDoorbellCount, segments, count) == RingStatus::kOk;
}

bool HistoricalBufferSink::hold(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments,
                                uint32_t count, uint32_t reportFlags, uint32_t wakeReason) {
    if (mode == 2) return writeHistorical(subChannel, segments, count);
    bool held = HistoricalQueueSink::hold(endpoint, mode, subChannel, segments, count, reportFlags, wakeReason);
    if (s_queue.used() * 100 >= uint32_t(HistoricalQueue::kCapacity) * HistoricalQueue::kFlushPercent)
        s_deferred_flush = 1;
    return held;
}

void Qel_held_reports_run_deferred() {
    if (!s_deferred_flush) return;
    s_deferred_flush = 0;
    Qel_held_reports_flush(nullptr, 0);
}

uint32_t Qel_held_reports_flush(HostEndpoint* endpoint, uint32_t maximum) {
    static uint8_t scratch[HistoricalQueue::kCapacity];
    uint32_t taken = 0;
    HostEndpoint* failed = nullptr;
    while (maximum == 0 || taken < maximum) {
        HistoricalQueue::Entry entry;
        ZIV_lock_lock(&s_queue_lock);
        bool found = s_queue.takeOldest(endpoint, &entry, scratch, sizeof scratch);
        ZIV_lock_unlock(&s_queue_lock);
        if (!found) break;
        ++taken;
        QelSegment segment = {entry.payload, entry.length};
        if (entry.mode == 0) {
            entry.endpoint->enqueueReport(entry.subChannel, &segment, 1, entry.reportFlags | kReportReplay,
                                          entry.wakeReason);
        } else if (!entry.endpoint->sink() || !entry.endpoint->sink()->writeHistorical(entry.subChannel, &segment, 1)) {
            failed = entry.endpoint;
        }
    }
    if (failed) Qel_log(7, "held", __LINE__, "sendToHistorical failed; ep=%p (%s)", static_cast<void*>(failed), failed->name());
    return taken;
}
