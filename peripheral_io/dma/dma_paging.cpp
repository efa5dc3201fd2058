// The two passes of the service loop over an active DMA endpoint: the
// service pass retires finished pages and buffers, the finish pass cuts
// pending buffers into pages for the shim channel and reports finished
// buffers to the host. Service thread.
#include "peripheral_io/core/control_endpoint.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/dma/dma_support.h"
#include "peripheral_io/shim/shim_channel.h"
#include "ziv/cache.h"
#include "ziv/vm.h"

namespace vorio {

namespace {

constexpr uint32_t kPrefetchLine = 64;

uint32_t lineSize() {
    uint32_t line = ZIV_cache_get_line_size();
    return line ? line : 1;
}

const DescriptorEntry* entryAt(const BufferRecord* b, uint32_t i) {
    return reinterpret_cast<const DescriptorEntry*>(b->descriptor + kDescriptorHeaderBytes +
                                                    uint64_t(i) * kDescriptorEntryBytes);
}

void resetForRound(BufferRecord* b) {
    b->completed = 0;
    b->length = 0;
    b->submitTime = nowTicks();
    b->completionTime = kTimeUnknown;
}

}  // namespace

void DmaEndpoint::accountPage(PageRecord* page) {
    page->owner->completed += page->length;
    page->owner->completionTime = page->completionTime;
}

void DmaEndpoint::retireBuffers() {
    while (PageRecord* page = completedPages.pop()) {
        accountPage(page);
        releasePage(page);
    }
    while (!completedBuffers.full()) {
        if (!retiringBuffer) {
            retiringBuffer = inFlightBuffers.pop();
            if (!retiringBuffer) return;
            retireHistory[retireHistoryIndex] = retiringBuffer;
            retireHistoryIndex = (retireHistoryIndex + 1) % kHistoryDepth;
        }
        BufferRecord* b = retiringBuffer;
        if (b->completed < b->length) return;
        if (b->repeat) {
            resetForRound(b);
            pendingBuffers.push(b);
            signalWork();
        } else {
            completedBuffers.push(b);
        }
        retiringBuffer = nullptr;
    }
    signalWork();
}

// Step 2 of the paging pass: the next pending buffer becomes the paging
// buffer, its descriptor and entries made visible and its length summed.
bool DmaEndpoint::startPagingBuffer() {
    pagingBuffer = pendingBuffers.pop();
    if (!pagingBuffer) return false;
    pagingHistory[pagingHistoryIndex] = pagingBuffer;
    pagingHistoryIndex = (pagingHistoryIndex + 1) % kHistoryDepth;
    BufferRecord* b = pagingBuffer;
    uint32_t line = lineSize();
    ZIV_cache_clean_invalidate(b->descriptor, 2 * line);
    ZIV_cache_clean_invalidate(entryAt(b, 0), b->entryCount * kDescriptorEntryBytes + 2 * line);
    entryIndex = 0;
    entryOffset = 0;
    b->length = 0;
    for (uint32_t i = 0; i < b->entryCount; ++i) b->length += entryAt(b, i)->length;
    b->completed = 0;
    return true;
}

void DmaEndpoint::queueNextChunk(const DescriptorEntry& entry) {
    uint64_t physical = entry.physical + entryOffset;
    uint32_t remaining = entry.length - entryOffset;
    uint32_t line = lineSize();
    uint32_t chunk, style;
    if (physical % line != 0 || remaining < line) {
        uint32_t toBoundary = line - uint32_t(physical % line);
        chunk = remaining < toBoundary ? remaining : toBoundary;
        style = kStylePartialLine;
    } else {
        uint32_t whole = remaining - remaining % line;
        uint32_t toPage = uint32_t(kPageBytes - (physical & 0xFFF));
        chunk = whole < toPage ? whole : toPage;
        style = channel->isM2D() ? kStyleWholeLinesM2D : kStyleWholeLinesD2M;
    }

    PageRecord* page = freePages.pop();
    BufferRecord* owner = pagingBuffer;
    page->owner = owner;
    page->length = chunk;
    page->done = 0;
    page->physical = physical;
    page->noMap = owner->noMap;
    page->reserved[0] = page->reserved[1] = 0;
    // A no-map buffer's pages are still mapped into their own slot, so the
    // copy reaches this buffer's bytes and never what the slot mapped
    // before; non-cached, so that no cache maintenance is needed.
    page->style = page->noMap ? kStylePartialLine : style;
    unmapPage(page);
    page->mappedPages = uint32_t(((physical & 0xFFF) + chunk + 0xFFF) >> 12);
    ZIV_mmu_map(physical >> 12, page->slot >> 12, page->mappedPages, page->style);
    page->virtualAddress = page->slot | (physical & 0xFFF);
    page->mapped = 1;
    if (channel->isM2D() && maintainsCache(page)) {
        ZIV_cache_clean_invalidate(reinterpret_cast<void*>(page->virtualAddress), chunk);
        if (channel->type <= 1) {
            for (uint32_t o = 0; o < chunk; o += kPrefetchLine)
                __builtin_prefetch(reinterpret_cast<const void*>(page->virtualAddress + o));
        }
    }

    InterruptsMasked masked;
    channel->stopChannelIrq();
    queuedPages.push(page);
    channel->armChannel();
    advancePaging(chunk, entry.length);
}

void DmaEndpoint::advancePaging(uint32_t chunk, uint32_t entryLength) {
    entryOffset += chunk;
    if (entryOffset < entryLength) return;
    entryOffset = 0;
    if (++entryIndex < pagingBuffer->entryCount) return;
    inFlightBuffers.push(pagingBuffer);
    pagingBuffer = nullptr;
}

void DmaEndpoint::pageBuffers() {
    while (!freePages.empty() && !inFlightBuffers.full()) {
        if (!pagingBuffer && !startPagingBuffer()) return;
        DescriptorEntry entry;
        __builtin_memcpy(&entry, entryAt(pagingBuffer, entryIndex), sizeof(entry));
        // An entry of length 0 is skipped (as is one the host shortened
        // below the bytes already paged).
        if (entry.length <= entryOffset) {
            advancePaging(0, 0);
            continue;
        }
        queueNextChunk(entry);
    }
}

void DmaEndpoint::reportBuffers() {
    while (outboxHasRoom() && !completedBuffers.empty()) {
        BufferRecord* b = completedBuffers.pop();
        IoMessage report{uint8_t(index), b->tag, kReplyBufferReport, kBufferReportCompleted, b->completed};
        if (b->responseSlot) {
            uint64_t times[2] = {b->submitTime, b->completionTime};
            __builtin_memcpy(b->responseSlot, times, sizeof(times));
            ZIV_cache_clean_invalidate(b->responseSlot, sizeof(times));
        }
        freeBuffers.push(b);
        if (freeBuffers.count() == kBufferRecords - 1) {
            state = kStateInactive;
            deactivate();
            signalWork();
        }
        sendReply(*this, report.word());
    }
    if (!completedBuffers.empty()) signalWork();
}

}  // namespace vorio
