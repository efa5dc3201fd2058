// A DMA endpoint: one direction of one peripheral port. The host configures
// it, submits buffers described in the segment list, queries, pauses,
// resumes and stops it. The endpoint cuts buffers into pages of at most
// 4096 bytes, maps each into its own slot of a 64 KiB window and queues it
// for its shim channel, which hands finished pages back; every finished
// buffer is reported with reply 104. Everything runs on the service thread;
// the queued-page ring is written here (interrupts masked, the channel's
// interrupt stopped) and read by the shim interrupt, the completed-page
// ring the other way round.
#pragma once
#include <stdint.h>

#include "peripheral_io/core/endpoint.h"
#include "peripheral_io/dma/records.h"
#include "peripheral_io/dma/ring.h"

namespace vorio {

class ShimChannel;

constexpr uint32_t kBufferRecords = 32;
constexpr uint32_t kPageRecords = 16;
constexpr uint32_t kHistoryDepth = 8;
constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kPageWindowBytes = kPageRecords * kPageBytes;

enum DmaState : uint32_t {
    kStateUninitialized = 0,
    kStateException = 1,
    kStateInactive = 2,
    kStateActive = 3,
    kStatePaused = 4,
};
const char* dmaStateName(uint32_t state);

class DmaEndpoint : public Endpoint {
public:
    DmaEndpoint(uint32_t index, ShimChannel* channel);

    void dump() override;
    void service() override { retireBuffers(); }
    void handleMessage(uint64_t word) override;
    void finish() override {
        pageBuffers();
        reportBuffers();
    }

    void activate();
    void deactivate();

    // Page hand-back: the page's window mapping is dropped (cache maintained
    // first for device-to-memory pages) and it goes back to the free ring.
    void releasePage(PageRecord* page);
    // Shim side: a finished page onto the completed ring, and work flagged.
    void completePage(PageRecord* page);

    ShimChannel* channel;
    uint8_t overflow;
    uint32_t state;
    BufferRecord buffers[kBufferRecords];
    Ring<BufferRecord, kBufferRecords> freeBuffers;
    Ring<BufferRecord, kBufferRecords> pendingBuffers;
    Ring<BufferRecord, kBufferRecords> inFlightBuffers;
    Ring<BufferRecord, kBufferRecords> completedBuffers;
    BufferRecord* pagingBuffer;
    uint32_t entryIndex;
    uint32_t entryOffset;
    BufferRecord* retiringBuffer;
    BufferRecord* pagingHistory[kHistoryDepth];
    uint32_t pagingHistoryIndex;
    BufferRecord* retireHistory[kHistoryDepth];
    uint32_t retireHistoryIndex;
    ChannelConfig config;
    uint64_t window;
    PageRecord pages[kPageRecords];
    Ring<PageRecord, kPageRecords> freePages;
    Ring<PageRecord, kPageRecords> queuedPages;
    Ring<PageRecord, kPageRecords> completedPages;
    Ring<PageRecord, kPageRecords> queryPages;

private:
    void configure(const IoMessage& request);
    void submit(const IoMessage& request);
    void query(const IoMessage& request);
    void stop(const IoMessage& request);
    void pause(const IoMessage& request);
    void resume(const IoMessage& request);

    void retireBuffers();
    void pageBuffers();
    void reportBuffers();

    // Paging helpers.
    bool startPagingBuffer();
    void queueNextChunk(const DescriptorEntry& entry);
    void advancePaging(uint32_t chunk, uint32_t entryLength);

    // Stop and query helpers.
    void accountPage(PageRecord* page);
    void accountCompletedPages(Ring<PageRecord, kPageRecords>& ring);
    void releaseQueuedPages();
    void stopChannelFully();
    void takeBackFromPages(int32_t& progress);
    void closeOutstandingBuffers(int32_t& progress, uint64_t now);
    void sendStopReport(const IoMessage& request);
    BufferRecord* firstUnfinishedBuffer();

    bool checkDescriptor(uint32_t unit, uint32_t& entries, uint8_t& flags);
    static bool maintainsCache(const PageRecord* page);
    void unmapPage(PageRecord* page);
};

// The segment-list structure of `units` units at unit `index`, or null when
// it does not lie wholly inside the list.
const uint8_t* segmentUnits(uint32_t index, uint64_t units);

}  // namespace vorio
