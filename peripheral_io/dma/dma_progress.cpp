// Progress query and stop of a DMA endpoint. Both look at the channel with
// its interrupt stopped: the FIFO flushed, the finished pages accounted and
// the current page's progress p read (negative while an M2D FIFO still
// holds bytes of pages already handed back). Service thread.
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/dma/dma_support.h"
#include "peripheral_io/shim/shim_channel.h"
#include "ziv/abort.h"
#include "ziv/cache.h"

namespace vorio {

void DmaEndpoint::accountCompletedPages(Ring<PageRecord, kPageRecords>& ring) {
    while (PageRecord* page = ring.pop()) {
        accountPage(page);
        releasePage(page);
    }
}

BufferRecord* DmaEndpoint::firstUnfinishedBuffer() {
    if (retiringBuffer && retiringBuffer->completed < retiringBuffer->length) return retiringBuffer;
    for (uint32_t i = 0; i < inFlightBuffers.count(); ++i) {
        BufferRecord* b = inFlightBuffers.at(i);
        if (b->completed < b->length) return b;
    }
    if (pagingBuffer && pagingBuffer->completed < pagingBuffer->length) return pagingBuffer;
    return nullptr;
}

void DmaEndpoint::query(const IoMessage& request) {
    IoMessage answer{uint8_t(index), request.tag, kReplyProgress, 0, 0};
    if (state == kStateInactive) return sendReply(*this, answer.word());
    if (state == kStateException) return sendError(*this, request, kErrorBadState, state);

    bool wasEnabled = channel->stopChannelIrq();
    channel->flushChannel();
    int32_t p = channel->channelProgress();
    while (PageRecord* page = completedPages.pop()) queryPages.push(page);
    if (wasEnabled) channel->restartChannel();
    bool accounted = !queryPages.empty();
    while (PageRecord* page = queryPages.pop()) {
        if (!channel->isM2D() && maintainsCache(page))
            ZIV_cache_clean_invalidate(reinterpret_cast<void*>(page->virtualAddress), page->length);
        accountPage(page);
        freePages.push(page);  // the window mapping stays until the slot is used again
    }

    if (p >= 0) {
        if (BufferRecord* b = firstUnfinishedBuffer()) {
            answer.subtype = b->tag;
            answer.value = b->completed + uint32_t(p);
        } else if (p != 0) {
            ZIV_abort("Endpoint: %d Query - Page Offset should be zero but is %08x!", int(index), unsigned(p));
        } else if (BufferRecord* pending = pendingBuffers.peek()) {
            answer.subtype = pending->tag;
            answer.value = pending->completed;
        }
    }
    sendReply(*this, answer.word());
    if (accounted) signalWork();
}

void DmaEndpoint::releaseQueuedPages() {
    while (PageRecord* page = queuedPages.pop()) releasePage(page);
}

// The channel's current and finished pages go back unaccounted.
void DmaEndpoint::stopChannelFully() { channel->resetChannel(); }

// Bytes still in an M2D FIFO are taken back from the newest completed pages.
void DmaEndpoint::takeBackFromPages(int32_t& p) {
    for (uint32_t i = completedPages.count(); i > 0 && p < 0; --i) {
        PageRecord* page = completedPages.at(i - 1);
        uint32_t take = uint32_t(-p) < page->length ? uint32_t(-p) : page->length;
        page->length -= take;
        p += int32_t(take);
    }
}

// A positive p is the current page's bytes of the first unfinished buffer;
// a negative one (bytes still in an M2D FIFO) is taken back from the
// buffers that handed them over, newest first: never added to a buffer
// that moved fewer bytes than that.
void DmaEndpoint::closeOutstandingBuffers(int32_t& p, uint64_t now) {
    auto close = [&](BufferRecord* b) {
        if (b->completed != b->length) {
            if (p > 0) b->completed += uint32_t(p), p = 0;
            b->completionTime = now;
        }
        completedBuffers.push(b);
    };
    if (retiringBuffer) close(retiringBuffer);
    retiringBuffer = nullptr;
    while (BufferRecord* b = inFlightBuffers.pop()) close(b);
    if (pagingBuffer) close(pagingBuffer);
    pagingBuffer = nullptr;
    entryIndex = entryOffset = 0;
    for (uint32_t i = completedBuffers.count(); i > 0 && p < 0; --i) {
        BufferRecord* b = completedBuffers.at(i - 1);
        uint32_t take = uint32_t(-p) < b->completed ? uint32_t(-p) : b->completed;
        b->completed -= take;
        p += int32_t(take);
    }
    // What is still negative belongs to buffers reported already (an M2D
    // page is handed back once written to the FIFO): nothing left to take
    // it from, and a stop is ordinary host use, not a fault.
    if (p > 0) ZIV_abort("Endpoint: %d Stop - Page Offset should be zero but is %08x!", int(index), unsigned(p));
    while (BufferRecord* b = pendingBuffers.pop()) {
        b->completionTime = now;
        b->completed = 0;
        completedBuffers.push(b);
    }
}

void DmaEndpoint::sendStopReport(const IoMessage&) {
    IoMessage report{uint8_t(index), 0, kReplyBufferReport, 0, 0};
    sendReply(*this, report.word());
}

void DmaEndpoint::stop(const IoMessage& request) {
    acknowledge(*this, request, kReplyAcknowledge, 0);
    channel->stopChannelIrq();
    if (state == kStateException || state == kStateInactive) {
        stopChannelFully();
        releaseQueuedPages();
        return sendStopReport(request);
    }

    uint64_t now = nowTicks();
    // Halted first: a FIFO that went on draining (or filling) after its
    // level was read would move bytes the stop never counts.
    channel->haltChannel();
    channel->flushChannel();
    int32_t p = channel->channelProgress();
    takeBackFromPages(p);
    stopChannelFully();
    accountCompletedPages(completedPages);
    releaseQueuedPages();
    closeOutstandingBuffers(p, now);

    if (!completedBuffers.empty()) return signalWork();
    if (state == kStateActive) {
        state = kStateInactive;
        deactivate();
    }
    signalWork();
    sendStopReport(request);
}

}  // namespace vorio
