// Reports a service produces while the host has stopped its endpoint: one
// queue in firmware memory for the whole image (entries: endpoint,
// sub-channel, flags, payload), replayed when the host starts the endpoint
// again, or moved into the endpoint's third (historical) shared buffer.
#pragma once
#include <stdint.h>

#include "alwayson/hub/endpoints/ring.h"
#include "alwayson/hub/service/qel_types.h"

class HostEndpoint;

// Hold modes: 0 replay to the ring, 1 and 2 write to the third buffer.
class HistoricalQueue {
public:
    static constexpr uint32_t kCapacity = 16384;
    static constexpr uint32_t kEntryHeaderBytes = 28;
    static constexpr uint8_t kFlushPercent = 75;

    struct Entry {
        HostEndpoint* endpoint;
        uint32_t mode;
        uint32_t subChannel;
        uint32_t reportFlags;
        uint32_t wakeReason;
        uint32_t length;
        const uint8_t* payload;  // valid until the next store
    };

    // False when the entry would pass the capacity (the report is lost).
    bool store(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments, uint32_t count,
               uint32_t reportFlags, uint32_t wakeReason);
    // Copies the oldest entry (of `endpoint`, or of any for null) into
    // `scratch` and unlinks it; false when there is none.
    bool takeOldest(HostEndpoint* endpoint, Entry* out, uint8_t* scratch, uint32_t scratchBytes);
    uint32_t used() const;
    bool empty() const { return newest_ == kEmpty; }
    void clear() {
        oldest_ = 0;
        newest_ = kEmpty;
    }

private:
    static constexpr uint16_t kEmpty = 0xFFFF;
    struct __attribute__((packed)) Header {
        HostEndpoint* endpoint;
        uint16_t end;
        uint16_t previous;
        uint16_t lengthWord;  // bits 0..13 payload + 12, bits 14..15 mode
        uint16_t reserved;
        uint32_t subChannel;
        uint32_t reportFlags;
        uint32_t wakeReason;
    };
    static_assert(sizeof(Header) == kEntryHeaderBytes, "a held entry's header is 28 bytes");
    Header headerAt(uint16_t offset) const;

    uint16_t oldest_ = 0;
    uint16_t newest_ = kEmpty;
    uint8_t buffer_[kCapacity];
};

class HeldReportSink {
public:
    virtual void layHistorical(HostEndpoint* endpoint, uint8_t* address, uint64_t size, bool initialise,
                               uint8_t granule, uint8_t percent, RingHooks* hooks) = 0;
    virtual bool hold(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments,
                      uint32_t count, uint32_t reportFlags, uint32_t wakeReason) = 0;
    virtual uint32_t flush(HostEndpoint* endpoint, uint32_t maximum) = 0;
    virtual bool writeHistorical(uint32_t subChannel, const QelSegment* segments, uint32_t count) = 0;

protected:
    ~HeldReportSink() = default;
};

class HistoricalQueueSink : public HeldReportSink {
public:
    void layHistorical(HostEndpoint*, uint8_t*, uint64_t, bool, uint8_t, uint8_t, RingHooks*) override;
    bool hold(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments, uint32_t count,
              uint32_t reportFlags, uint32_t wakeReason) override;
    uint32_t flush(HostEndpoint* endpoint, uint32_t maximum) override;
    bool writeHistorical(uint32_t, const QelSegment*, uint32_t) override;
};

class HistoricalBufferSink : public HistoricalQueueSink {
public:
    void layHistorical(HostEndpoint* endpoint, uint8_t* address, uint64_t size, bool initialise, uint8_t granule,
                       uint8_t percent, RingHooks* hooks) override;
    bool hold(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments, uint32_t count,
              uint32_t reportFlags, uint32_t wakeReason) override;
    bool writeHistorical(uint32_t subChannel, const QelSegment* segments, uint32_t count) override;
    const EndpointRing& ring() const { return ring_; }

private:
    EndpointRing ring_;
    uint32_t threshold_ = 0;
};

// Every endpoint's held reports (the host's start flushes them all).
uint32_t Qel_held_reports_flush(HostEndpoint* endpoint, uint32_t maximum);
HistoricalQueue& Qel_held_queue();
// The deferred flush the buffer sink asks for at 75 % use: run on the run
// loop given here (the start-up gives "main").
class RunLoop;
void Qel_held_reports_attach(RunLoop* runLoop);
void Qel_held_reports_run_deferred();
