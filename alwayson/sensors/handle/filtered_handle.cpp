/*
 * Chooses the accelerometer's chip rate and low-passes its samples for the clients.
 * currentInterval does more than report: it switches the filter on or off, and deliver relies on
 * that state for the samples that follow. Filtering happens before dispatchRecords decides who is
 * due, so the filters also see samples that no client receives.
 */
#include "alwayson/sensors/handle/filtered_handle.h"

#include <string.h>

namespace {
// With the usual leading 1, the denominator sums to 0.119818, as does kB, so a steady input keeps
// its size.
const float kB[] = {0.029954582f, 0.059909165f, 0.029954582f};
const float kA[] = {-1.4542435f, 0.57406193f};
constexpr uint32_t kAxisAt[3] = {6, 10, 14};  // x, y, z in a three-axis payload
constexpr uint32_t kAxisPayload = 22;
}  // namespace

FilteredSensorHandle::FilteredSensorHandle(SensorMux& mux, const uint32_t* calibratedState)
    : SensorHandle(mux), state_(calibratedState) {
    flags = kFilterEnable | kFilterNative | kHandleDecimate;
    for (IIRFilter& f : filters_) IIRFilter::configure(&f, kB, 3, kA, 2);
}

uint32_t FilteredSensorHandle::currentInterval() {
    uint32_t i = SensorHandle::currentInterval();
    if (i == 0) return 0;
    if (i < nativeLimit) {
        flags &= uint8_t(~kFilterActive);
        return i;
    }
    if (flags & kFilterNative) i = nativeLimit;
    // Resets only on the way from inactive to active, so samples from before a pause don't leak in
    // and repeated calls don't restart the warm-up. A request for 2500 runs the chip at 1250 with
    // the filter; 800 runs at 800 without it.
    if (!(flags & kFilterActive))
        for (IIRFilter& f : filters_) IIRFilter::reset(&f);
    flags = uint8_t((flags & ~kFilterActive) | ((flags & kFilterEnable) ? kFilterActive : 0));
    return i;
}

uint32_t FilteredSensorHandle::deliver(const SensorRecord& record, uint32_t deliverMode, uint32_t deliverFlags,
                                       RecordSink sink, void* context) {
    if (record.type != 194 || record.length != kAxisPayload)
        return SensorHandle::deliver(record, deliverMode, deliverFlags, sink, context);
    SensorRecord records[2] = {record, record};
    records[0].type = kAccelCopyType;
    uint8_t filtered[kAxisPayload];
    uint32_t index;
    memcpy(&index, static_cast<const uint8_t*>(record.payload) + 2, 4);
    uint32_t count = 2;
    if (index == 0 && state_ && *state_ == 2 && filtering()) {
        memcpy(filtered, record.payload, kAxisPayload);
        for (uint32_t a = 0; a < 3; ++a) {
            int32_t v;
            memcpy(&v, filtered + kAxisAt[a], 4);
            v = IIRFilter::step(&filters_[a], v);
            memcpy(filtered + kAxisAt[a], &v, 4);
        }
        records[1].payload = filtered;
        records[1].length = kAxisPayload;
        // The three filters step together, so the x axis speaks for all. Until it has settled only
        // the raw copy goes out.
        if (filters_[0].count <= warmUp) count = 1;  // the filter is still settling
    }
    return dispatchRecords(records, count, deliverMode, deliverFlags, sink, context);
}
