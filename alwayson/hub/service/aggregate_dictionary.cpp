#include "alwayson/hub/service/aggregate_dictionary.h"

#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint32_t kGroup = 7;

struct Locked {
    explicit Locked(mtx_t* m) : mutex(m) { mtx_lock(mutex); }
    ~Locked() { mtx_unlock(mutex); }
    mtx_t* mutex;
};

bool isOccurrence(uint8_t kind) {
    return kind >= AggregateDictionary::kFirstOccurrence && kind <= AggregateDictionary::kLastOccurrence;
}

}  // namespace

// Codes: 5/24 count (key, value) occurrences, 8/23 add to a sum, 19/21 mark
// an event, 20/22 set a value; the first of each pair flushes now, the
// second only when due; 9 flushes, 30 enables and flushes.
uint32_t AggregateDictionary::command(uint32_t code, const void* in, uint64_t inLength, void*,
                                      QelAnswerLength* length) {
    uint32_t pair[2] = {};
    bool needsPair = code != 9 && code != 30;
    if (needsPair) {
        if (in == nullptr || inLength < sizeof pair) return kQelBadArgument;
        memcpy(pair, in, sizeof pair);
    }
    uint8_t key = static_cast<uint8_t>(pair[0]);
    switch (code) {
        case 5:
        case 24:
            store(kFirstOccurrence, key, pair[1]);
            flush(code == 5);
            break;
        case 8:
        case 23:
            store(kSum, key, pair[1]);
            flush(code == 8);
            break;
        case 19:
        case 21:
            store(kEvent, key, 0);
            flush(code == 19);
            break;
        case 20:
        case 22:
            store(kValue, key, pair[1]);
            flush(code == 20);
            break;
        case 30: enabled_ = true; [[fallthrough]];
        case 9: flush(true); break;
        default: return kQelUnsupported;
    }
    if (length) length->produced = 0;  // no code answers data
    return 0;
}

void AggregateDictionary::store(uint8_t kind, uint8_t key, uint32_t value) {
    Locked l(&lock_);
    bool occurrence = kind == kFirstOccurrence;
    for (uint64_t i = 0; i < capacity_; ++i) {
        AggregateEntry& e = entries_[i];
        if (e.marker != kMarker) {
            e = {kMarker, kind, key, value};
            ++count_;
            return;
        }
        bool same = occurrence ? (isOccurrence(e.kind) && e.key == key && e.value == value && e.kind < 255)
                               : (e.kind == kind && e.key == key);
        if (!same) continue;
        if (occurrence) ++e.kind;
        else if (kind == kSum) e.value += value;
        else e.value = value;
        return;
    }
    if (!occurrence) QEL_REPORT(kQelNoSpace);
}

void AggregateDictionary::flush(bool forced) {
    Locked l(&lock_);
    if (!enabled_ || count_ == 0 || (!forced && count_ < threshold_)) return;
    HostEndpoint* endpoint = owner_ ? owner_->endpoint() : nullptr;
    for (uint64_t first = 0; first < count_; first += kGroup) {
        QelRecordHeader headers[kGroup];
        QelSegment segments[2 * kGroup];
        uint32_t n = 0;
        for (uint64_t i = first; i < count_ && n < kGroup; ++i, ++n) {
            qel_record_header_fill(&headers[n], kRecordType, sizeof(AggregateEntry), 0, static_cast<uint16_t>(i), 0);
            segments[2 * n] = {&headers[n], sizeof headers[n]};
            segments[2 * n + 1] = {&entries_[i], sizeof(AggregateEntry)};
        }
        if (endpoint && endpoint->adapter())
            endpoint->adapter()->send(owner_->row(), 0, kReportDeferrable, segments, 2 * n);
    }
    for (uint64_t i = 0; i < capacity_; ++i) entries_[i] = {};
    count_ = 0;
}
