// The aggregate dictionary: a handler a service attaches to its chain to
// collect counters and values under one-byte keys and send them to the
// host in batches of type-212 records (7-byte entries). It collects from
// start-up but sends nothing until command 30 enables it; each flush
// empties it.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "ziv/thread_mutex.h"

struct __attribute__((packed)) AggregateEntry {
    uint8_t marker;  // 0x4A
    uint8_t kind;    // 1 event, 2 value, 3 sum, 6..254 occurrence count
    uint8_t key;
    uint32_t value;
};
static_assert(sizeof(AggregateEntry) == 7, "an aggregate entry is 7 bytes");

class AggregateDictionary : public QelHandler {
public:
    static constexpr uint16_t kRecordType = 212;
    static constexpr uint8_t kMarker = 0x4A;
    enum Kind : uint8_t { kEvent = 1, kValue = 2, kSum = 3, kFirstOccurrence = 6, kLastOccurrence = 254 };

    AggregateDictionary(AggregateEntry* entries, uint64_t capacity, uint64_t threshold)
        : entries_(entries), capacity_(capacity), threshold_(threshold) {
        lock_.recursion = ZIV_MTX_NO_RECURSION;
        for (uint64_t i = 0; i < capacity; ++i) entries_[i] = {};
    }
    // Appends the handler to the service's chain and takes it as owner;
    // once: a second append would link the handler to itself.
    void attachTo(QelService* service) {
        if (owner_ == service) return;
        owner_ = service;
        service->addHandler(this);
    }

    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;

    uint64_t count() const { return count_; }
    bool enabled() const { return enabled_; }
    const AggregateEntry& entry(uint64_t i) const { return entries_[i]; }

private:
    void store(uint8_t kind, uint8_t key, uint32_t value);
    void flush(bool forced);

    QelService* owner_ = nullptr;
    mtx_t lock_{};
    AggregateEntry* entries_;
    uint64_t capacity_;
    uint64_t threshold_;
    uint64_t count_ = 0;
    bool enabled_ = false;
};

// The dictionary as every service builds it: 16 entries inside the handler,
// flushed when due at 8.
class AggregateDictionaryStorage : public AggregateDictionary {
public:
    AggregateDictionaryStorage() : AggregateDictionary(storage_, kCapacity, kThreshold) {}

private:
    static constexpr uint64_t kCapacity = 16, kThreshold = 8;
    AggregateEntry storage_[kCapacity];
};
