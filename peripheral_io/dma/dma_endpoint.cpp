// DMA endpoints: construction, the host's requests (configure, submit,
// pause, resume; query and stop live in dma_progress.cpp), list moves and
// the page hand-back shared with the shim channel. Service thread, except
// completePage, which the shim interrupt calls.
#include "peripheral_io/dma/dma_endpoint.h"

#include "peripheral_io/core/control_endpoint.h"
#include "peripheral_io/dma/dma_support.h"
#include "peripheral_io/shim/shim_channel.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/vm.h"

namespace vorio {

namespace {

// Takes a port's requests from the host and moves buffer and page records between rings. A request
// is logged and dispatched by type, then checked against the endpoint's state and the bounds of
// the segment list before anything is queued. An endpoint starts in the exception state, so a
// valid configuration has to come before the first submit. An accepted submit takes a free buffer
// record, fills it, puts it on the pending ring and puts an idle endpoint on the active list.
// Finished pages arrive from the interrupt through completePage, and releasePage makes their
// records available again.
constexpr uint8_t kSubmitClearsOverflow = 0x02;
// The subtype is a set of bits: 0x06 clears the overflow and marks the buffer as repeating in one
// submit.
constexpr uint8_t kSubmitRepeats = 0x04;
// segmentUnits checks whole units, so these divisions must leave no remainder; otherwise the range
// checked would be shorter than the bytes read.
constexpr uint32_t kConfigUnits = sizeof(ChannelConfig) / kSegmentUnitBytes;
constexpr uint32_t kHeaderUnits = kDescriptorHeaderBytes / kSegmentUnitBytes;

// Indexed by DmaState, so the order must follow the enum's values 0 to 4.
const char* const kStateNames[] = {"kStateUninitialized", "kStateException", "kStateInactive", "kStateActive",
                                   "kStatePaused"};

// Stops the firmware. It is used when the start index itself is outside the list; a structure that
// starts inside but runs past the end only gets an error reply.
[[noreturn]] void outsideSegmentList() { ZIV_abort("Attempt to retrieve DMA buffer outside of segment list."); }

// Late configuration: the external blocks' types are configured at their
// first submit, when the block is brought up.
bool isLateType(uint32_t type) { return type == 5 || type == 6 || type == 7; }

}  // namespace

// A value of 5 or more yields "Unknown", so a dump can print a damaged state without reading past
// the table.
const char* dmaStateName(uint32_t state) {
    return state < sizeof(kStateNames) / sizeof(kStateNames[0]) ? kStateNames[state] : "Unknown";
}

const uint8_t* segmentUnits(uint32_t index, uint64_t units) {
    uint8_t* base = segmentListBase();
    uint64_t count = segmentListUnits();
    // The index is tested first, so count - index cannot wrap. With 10 units and index 8, a
    // request for 2 units passes and one for 3 returns null.
    if (!base || index >= count || units > count - index) return nullptr;
    return base + uint64_t(index) * kSegmentUnitBytes;
}

DmaEndpoint::DmaEndpoint(uint32_t index_, ShimChannel* channel_)
    : Endpoint(index_),
      channel(channel_),
      overflow(0),
      state(kStateException),
      buffers{},
      pagingBuffer(nullptr),
      entryIndex(0),
      entryOffset(0),
      retiringBuffer(nullptr),
      pagingHistory{},
      pagingHistoryIndex(0),
      retireHistory{},
      retireHistoryIndex(0),
      config{},
      window(0),
      pages{} {
    // The channel is used without a null test, so it must exist before its endpoint is
    // constructed.
    channel->endpoint = this;
    for (BufferRecord& b : buffers) freeBuffers.push(&b);  // 31 fit: the last record is never used
    window = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_SHARED, kPageWindowBytes);
    for (uint32_t i = 0; i < kPageRecords; ++i) {
        PageRecord& p = pages[i];
        // Each record gets its own 4 KiB slot, so pages in flight together do not share addresses;
        // record 3 gets window + 0x3000.
        p.slot = window + i * kPageBytes;
        p.length = 0;
        p.completionTime = kTimeUnknown;
        p.owner = nullptr;
        freePages.push(&p);  // 15 fit
    }
}

// An endpoint sits on one list at a time, so it is unlinked before it is appended. The active flag
// makes a repeated call harmless to the lists.
void DmaEndpoint::activate() {
    if (active) return;
    traceEvent(kKtrActivate, index);
    unlink();
    appendTo(gActiveEndpoints);
    active = 1;
}

void DmaEndpoint::deactivate() {
    if (!active) return;
    traceEvent(kKtrDeactivate, index);
    unlink();
    appendTo(gInactiveEndpoints);
    active = 0;
}

void DmaEndpoint::handleMessage(uint64_t word) {
    // Recorded before decoding, so requests that are refused or unsupported also show up in the
    // endpoint's message log.
    record(word);
    IoMessage request = IoMessage::fromWord(word);
    switch (request.type) {
        case kRequestHello: acknowledge(*this, request, kReplyAcknowledge, 0); return;
        case kRequestVersion:
        // These two requests are logged but get no reply.
        case kRequestSetConfig: return;
        case kRequestConfigureChannel: configure(request); return;
        case kRequestSubmitBuffer: submit(request); return;
        case kRequestQueryProgress: query(request); return;
        case kRequestStop: stop(request); return;
        case kRequestPause: pause(request); return;
        case kRequestResume: resume(request); return;
        default: sendError(*this, request, kErrorUnsupported, 0); return;
    }
}

// A paused endpoint still has its buffers outstanding: reprogramming the
// channel would drop its current pages unaccounted, so it is refused as
// in state 3.
void DmaEndpoint::configure(const IoMessage& request) {
    if (state == kStateActive || state == kStatePaused) return sendError(*this, request, kErrorBadState, state);
    if (!segmentListBase()) return sendError(*this, request, kErrorNoSegmentList, 0);
    if (request.value >= segmentListUnits()) outsideSegmentList();
    // A configuration whose second unit lies past the list is refused.
    const uint8_t* units = segmentUnits(request.value, kConfigUnits);
    if (!units) return sendError(*this, request, kErrorInvalid, 0);
    // The host writes the list in memory, so stale cache lines must be dropped before the copy.
    ZIV_dcache_invalidate(units, sizeof(ChannelConfig));
    ChannelConfig c;
    __builtin_memcpy(&c, units, sizeof(c));
    // Checked on the local copy, so the values tested are the ones stored. With a fifoSize of 64,
    // a limit of 64 passes and 65 fails; trigger may be 0, but limit may not.
    bool valid = c.fifoSize != 0 && c.limit != 0 && c.limit <= c.fifoSize && c.trigger <= c.fifoSize;
    if (!valid) return sendError(*this, request, kErrorInvalid, 0);
    config = c;
    acknowledge(*this, request, kReplyAcknowledge, 0);
    if (!isLateType(channel->type)) channel->configureChannel(config);
    // Only the first valid configuration changes the state; a later one on an inactive endpoint
    // just replaces the settings.
    if (state == kStateException) state = kStateInactive;
}

// The descriptor's header and entries must lie inside the segment list and
// name at least one entry; the count is read once, here.
bool DmaEndpoint::checkDescriptor(uint32_t unit, uint32_t& entries, uint8_t& flags) {
    // The header must be inside the list before the entry count can be read from it.
    const uint8_t* header = segmentUnits(unit, kHeaderUnits);
    if (!header) return false;
    ZIV_dcache_invalidate(header, kDescriptorHeaderBytes);
    __builtin_memcpy(&entries, header + kDescriptorCountOffset, sizeof(entries));
    flags = header[kDescriptorFlagsOffset];
    // Each entry takes one unit. The sum is made in 64 bits because a count near 0xFFFFFFFF would
    // wrap in 32 bits and pass as a small size.
    return entries != 0 && segmentUnits(unit, uint64_t(kHeaderUnits) + entries) != nullptr;
}

void DmaEndpoint::submit(const IoMessage& request) {
    if (state == kStateException) return sendError(*this, request, kErrorBadState, state);
    if (request.tag == 0) return sendError(*this, request, kErrorTagZero, 0);
    if (!segmentListBase()) return sendError(*this, request, kErrorNoSegmentList, 0);
    // The overflow is sticky: after one submit finds no free record, later ones are refused too,
    // even once records are free, until the host sets this bit. Clearing comes before the test, so
    // the same request can be accepted, or set the flag again if the ring is still empty.
    if (request.subtype & kSubmitClearsOverflow) overflow = 0;
    if (overflow || freeBuffers.empty()) {
        overflow = 1;
        return sendError(*this, request, kErrorNoBuffer, 0);
    }
    if (request.value >= segmentListUnits()) outsideSegmentList();
    uint32_t entries;
    uint8_t flags;
    if (!checkDescriptor(request.value, entries, flags)) return sendError(*this, request, kErrorInvalid, 0);

    // Taken only after the last check, so a refused request does not use up a record.
    BufferRecord* b = freeBuffers.pop();
    acknowledge(*this, request, kReplyAcknowledge, 0);
    b->completed = 0;
    b->length = 0;
    b->submitTime = nowTicks();
    b->completionTime = kTimeUnknown;
    b->unitIndex = request.value;
    b->descriptor = segmentListBase() + uint64_t(request.value) * kSegmentUnitBytes;
    b->responseSlot = responseSlot(index, request.tag);
    b->tag = request.tag;
    b->repeat = (request.subtype & kSubmitRepeats) ? 1 : 0;
    b->entryCount = entries;
    b->noMap = flags & kDescriptorNoMap;
    // Done on each submit that finds the endpoint inactive, and before the state changes below,
    // which would hide that condition.
    if (state == kStateInactive && isLateType(channel->type)) channel->configureChannel(config);
    pendingBuffers.push(b);
    if (state == kStateInactive) activate();
    state = kStateActive;
}

// Pausing leaves the buffer and page rings as they are, so resume can carry on from them. In any
// other state the error reply carries that state, for example 2 when inactive.
void DmaEndpoint::pause(const IoMessage& request) {
    if (state != kStateActive) return sendError(*this, request, kErrorBadState, state);
    acknowledge(*this, request, kReplyAcknowledge, 0);
    state = kStatePaused;
    channel->stopChannelIrq();
}

void DmaEndpoint::resume(const IoMessage& request) {
    if (state != kStatePaused) return sendError(*this, request, kErrorBadState, state);
    acknowledge(*this, request, kReplyAcknowledge, 0);
    state = kStateActive;
    channel->restartChannel();
}

// Cache operations work on whole lines, so on a partial-line page they would also affect
// neighbouring bytes.
bool DmaEndpoint::maintainsCache(const PageRecord* page) { return !page->noMap && page->style != kStylePartialLine; }

// The order matters: cache maintenance needs the virtual address still mapped, and the mapping
// must be gone before the record is free to be reused with the same slot.
void DmaEndpoint::releasePage(PageRecord* page) {
    if (!channel->isM2D() && maintainsCache(page))
        ZIV_cache_clean_invalidate(reinterpret_cast<void*>(page->virtualAddress), page->length);
    unmapPage(page);
    freePages.push(page);
}

void DmaEndpoint::unmapPage(PageRecord* page) {
    // The flag makes a second call do nothing, so the slot is not unmapped twice.
    if (!page->mapped) return;
    ZIV_mmu_unmap(page->virtualAddress >> 12, page->mappedPages);
    page->mapped = 0;
}

void DmaEndpoint::completePage(PageRecord* page) {
    // Pushed before the signal, so the woken thread finds the page. Only 15 records circulate and
    // this ring has the same capacity as the free ring, so it has room for all of them.
    completedPages.push(page);
    signalWork();
}

}  // namespace vorio
