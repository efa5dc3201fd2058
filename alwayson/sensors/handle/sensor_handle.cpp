/*
 * Tracks when each client of a sensor is next due and passes records to those whose time has come.
 * The slots in the mux hold each client's interval, due time and the sensor period that due time
 * was computed with. Records go from deliver through dispatchRecords, which may add dither, to
 * dispatch, which picks the clients and calls the sink. `earliestDue_` caches the soonest due
 * time, so code that changes a slot must reset it to kUnknown.
 */
#include "alwayson/sensors/handle/sensor_handle.h"

#include <string.h>

namespace {
uint64_t atLeastZero(int64_t v) { return v < 0 ? 0 : uint64_t(v); }
}  // namespace

uint32_t SensorHandle::currentInterval() {
    if (mode == kHandleOff) return 0;
    if (mode == kHandleOneClient) return mux_.getForClient(kMuxInterval, watchedClient);
    return mux_.minimumOverClients(kMuxInterval, true);
}

uint32_t SensorHandle::setClientInterval(uint32_t interval, uint64_t client, uint32_t sensorPeriod) {
    if (client == 0) return 0;
    SensorMuxSlot* s = mux_.slotForClient(client);
    if (!s) return kSensorMuxFull;
    // Moves the due time by the change of interval, so it still counts from the last delivery.
    // After a delivery at 100000 with interval and period 20000, due is 110000; an interval of
    // 40000 makes it 130000. A client without an interval starts at 0 and is due at once. The old
    // interval must be read before it is overwritten.
    int64_t due = s->interval ? int64_t(s->nextDue) + int64_t(interval) - int64_t(s->interval) : 0;
    s->interval = interval;
    s->nextDue = atLeastZero(int64_t(atLeastZero(due)) + s->sensorInterval / 2 - sensorPeriod / 2);
    s->sensorInterval = sensorPeriod;
    earliestDue_ = kUnknown;
    return 0;
}

uint32_t SensorHandle::setClientProperty(uint32_t property, uint32_t value, uint64_t client) {
    earliestDue_ = kUnknown;
    return mux_.setForClient(property, value, client);
}

uint32_t SensorHandle::fastestLatency() const {
    uint32_t best = 0;
    for (uint32_t i = 0; i < mux_.count(); ++i) {
        const SensorMuxSlot& s = mux_.slot(i);
        if (!s.active() || s.latency == 0) continue;
        // A latency shorter than the interval can't be met, so 10000 with an interval of 20000
        // counts as 20000.
        uint32_t v = s.latency > s.interval ? s.latency : s.interval;
        if (best == 0 || v < best) best = v;
    }
    return best ? best : fastestActiveInterval();
}

void SensorHandle::sensorPeriodChanged(uint32_t period) {
    for (uint32_t i = 0; i < mux_.count(); ++i) {
        SensorMuxSlot& s = mux_.slot(i);
        if (!s.active()) continue;
        // Due times lie half a sensor period early, so the old half is added back and the new one
        // taken off: 110000 becomes 115000 when the period drops from 20000 to 10000.
        s.nextDue = atLeastZero(int64_t(s.nextDue) + s.sensorInterval / 2 - period / 2);
        s.sensorInterval = period;
    }
    earliestDue_ = kUnknown;
}

uint64_t SensorHandle::earliestDue() {
    if (earliestDue_ != kUnknown) return earliestDue_;
    // kUnknown is both the start of the search and the mark of an empty cache, so with no active
    // slot the next call scans again.
    uint64_t best = kUnknown;
    for (uint32_t i = 0; i < mux_.count(); ++i) {
        const SensorMuxSlot& s = mux_.slot(i);
        if (s.active() && s.nextDue < best) best = s.nextDue;
    }
    earliestDue_ = best;
    return best;
}

uint32_t SensorHandle::dispatch(uint64_t timestamp, uint32_t deliverMode, uint32_t deliverFlags, Sink sink,
                                void* context) {
    bool forced = deliverMode != 0 || (deliverFlags & kDeliverForced);
    // Even undecimated, a sample before every client's due time reaches nobody.
    if (!forced && timestamp < earliestDue()) return 0;
    uint32_t reached = 0;
    for (uint32_t i = 0; i < mux_.count(); ++i) {
        SensorMuxSlot& s = mux_.slot(i);
        // A nonzero deliver mode also reaches clients that have set no interval.
        if (s.client == 0 || (deliverMode == 0 && s.interval == 0)) continue;
        if (!forced && decimating() && !(s.nextDue < timestamp)) continue;
        if (deliverMode == 0 && !(deliverFlags & kDeliverForced)) {
            // The half period absorbs jitter. With period 20000 and interval 60000, a sample at
            // 100000 sets due to 150000, so those at 120000 and 140000 are skipped and 160000 is
            // delivered. Forced deliveries leave the due time alone and so don't disturb this
            // rhythm.
            s.nextDue = atLeastZero(int64_t(timestamp) + s.interval - s.sensorInterval / 2);
            earliestDue_ = kUnknown;
        }
        if (s.client == watchedClient) ++watchedDeliveries;
        sink(context, s.client);
        ++reached;
    }
    return reached;
}

uint32_t SensorHandle::deliver(const SensorRecord& record, uint32_t deliverMode, uint32_t deliverFlags, RecordSink sink,
                               void* context) {
    SensorRecord records[2] = {record, record};
    uint32_t count = 1;
    if (record.type == 194) {
        records[0].type = kAccelCopyType;
        count = 2;
    }
    return dispatchRecords(records, count, deliverMode, deliverFlags, sink, context);
}

namespace {
struct RecordDispatch {
    const SensorRecord* records;
    uint32_t count;
    SensorHandle::RecordSink sink;
    void* context;
};
}  // namespace

namespace {
constexpr uint32_t kMaxDithered = 2, kDitherPayload = 64;
bool threeAxis(const SensorRecord& r) {
    // The axes fill bytes 6 to 17, hence at least 18 bytes; the upper bound is the size of the
    // copy buffer.
    return (r.type == 193 || r.type == 194 || r.type == 195 || r.type == kAccelCopyType) && r.length >= 18 &&
           r.length <= kDitherPayload;
}
}  // namespace

uint32_t SensorHandle::dispatchRecords(const SensorRecord* records, uint32_t count, uint32_t deliverMode,
                                       uint32_t deliverFlags, RecordSink sink, void* context) {
    SensorRecord dithered[kMaxDithered];
    uint8_t payloads[kMaxDithered][kDitherPayload];
    if (dither > 0 && random && count <= kMaxDithered) {
        int32_t noise[3];
        // One set of noise serves all the records, so an accelerometer sample and its copy shift
        // alike. With dither 3, draws of 0 to 4 become -2 to 2.
        for (int32_t& n : noise) n = int32_t(random(uint32_t(2 * dither - 1))) - (dither - 1);
        for (uint32_t i = 0; i < count; ++i) {
            dithered[i] = records[i];
            if (!threeAxis(records[i])) continue;
            memcpy(payloads[i], records[i].payload, records[i].length);
            for (uint32_t a = 0; a < 3; ++a) {
                int32_t v;
                memcpy(&v, payloads[i] + 6 + 4 * a, 4);
                // In test mode the axes are replaced, not shifted: by the noise at level 1,
                // otherwise by the constant `dither`.
                if (mode == kHandleTestSet) v = testLevel == 1 ? noise[a] : dither;
                else v = int32_t(uint32_t(v) + uint32_t(noise[a]));
                memcpy(payloads[i] + 6 + 4 * a, &v, 4);
            }
            dithered[i].payload = payloads[i];
        }
        records = dithered;
    }
    // The first record's timestamp decides for the whole group, so `count` must be at least 1 and
    // a client gets all the records or none. `d` and the dithered payloads live on this stack
    // frame, so a sink must not keep pointers to them.
    RecordDispatch d{records, count, sink, context};
    return dispatch(
        records[0].timestamp, deliverMode, deliverFlags,
        [](void* c, uint64_t client) {
            auto* d = static_cast<RecordDispatch*>(c);
            d->sink(d->context, client, d->records, d->count);
        },
        &d);
}
