// The held-report queue and its two sinks.
#include "alwayson/hub/endpoints/held_reports.h"

#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "ziv/lock.h"

namespace {

HistoricalQueue s_queue;
_ziv_lock s_queue_lock;
uint8_t s_deferred_flush;
RunLoopEventSource s_deferred_source;
uint8_t s_deferred_attached;

uint32_t run_deferred(void*, RunLoopEventSource*) {
    Qel_held_reports_run_deferred();
    return 0;
}

}  // namespace

HistoricalQueue& Qel_held_queue() { return s_queue; }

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

uint32_t HistoricalQueueSink::flush(HostEndpoint* endpoint, uint32_t maximum) {
    return Qel_held_reports_flush(endpoint, maximum);
}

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
    if (s_queue.used() * 100 >= uint32_t(HistoricalQueue::kCapacity) * HistoricalQueue::kFlushPercent) {
        s_deferred_flush = 1;
        if (s_deferred_attached) s_deferred_source.signal();
    }
    return held;
}

void Qel_held_reports_attach(RunLoop* runLoop) {
    if (s_deferred_attached) return;
    RunLoopEventSource::setHandler(&s_deferred_source, run_deferred, nullptr);
    runLoop->addEventSource(&s_deferred_source.source);
    s_deferred_attached = 1;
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
    if (failed)
        Qel_log(7, "held", __LINE__, "sendToHistorical failed; ep=%p (%s)", static_cast<void*>(failed), failed->name());
    return taken;
}
