/*
 * Keeps a fixed ring of event records and copies swap details into them as states change. Adding a
 * record moves the newest index forward; a state change searches back from that index by swap id.
 * The request's own state is written along with the record's, so both normally agree.
 */
#include "display/framebuffer/swap/swap_history.h"

#include <string.h>

namespace GLB {

SwapEventHistory::Record* SwapEventHistory::add(const SwapRequest* request, uint32_t state, uint64_t now,
                                                uint64_t converted) {
    // The index starts at 49, so the first record lands in slot 0; after slot 49 it returns to 0
    // and overwrites the oldest.
    newest_ = (newest_ + 1) % kRecords;
    if (count_ < kRecords) ++count_;
    Record& r = records_[newest_];
    memset(&r, 0, sizeof r);
    r.state = state;
    r.created = r.changed = now;
    r.createdConverted = r.changedConverted = converted;
    r.intent = request ? request->body.intent : kNoRequestIntent;
    r.swapId = request ? request->body.swapId : 0;
    return &r;
}

SwapEventHistory::Record* SwapEventHistory::newest(uint32_t swapId) {
    for (unsigned i = 0; i < count_; ++i) {
        // Adding kRecords keeps the unsigned subtraction from wrapping: newest 2 and i = 3 give
        // slot 49.
        Record& r = records_[(newest_ + kRecords - i) % kRecords];
        if (r.swapId == swapId) return &r;
    }
    return nullptr;
}

void SwapEventHistory::setSwapState(SwapRequest* request, uint32_t state, uint64_t now, uint64_t converted,
                                    uint32_t driverValue) {
    SwapRequest::Body& b = request->body;
    Record* r = newest(b.swapId);
    if (!r) {
        b.state = state;
        return;
    }
    // Returns before the request's state is written too, so both stay at 8.
    if (r->state == kSwapCompletedDirectly) return;
    r->state = state;
    r->enabled = b.enabled;
    r->completed = b.completed;
    r->intent = b.intent;
    r->swapParam = uint32_t(b.swap_param);
    b.state = state;
    switch (state) {
        // Surface details are copied now because completing the swap takes the surfaces out of the
        // request.
        case kSwapQueued:
            for (unsigned l = 0; l < kSwapLayers; ++l) {
                const Surface* s = b.surfaces[l];
                r->surfaceId[l] = s ? s->id() : 0;
                r->width[l] = s ? s->width() : 0;
                r->height[l] = s ? s->height() : 0;
                r->format[l] = s ? s->format() : 0;
                r->allocationSize[l] = s ? s->allocationSize() : 0;
            }
            break;
        case kSwapProgrammed:
            // The value moves into the record and is cleared, so it is recorded once per
            // programming.
            r->programmedValue = b.written_registers;
            b.written_registers = 0;
            break;
        default: break;
    }
    // Only these final states stamp the change time; earlier ones leave the creation time in
    // place.
    if (state == kSwapShown || state == kSwapDropped || state == kSwapCompletedDirectly) {
        r->driverValue = driverValue;
        r->changed = now;
        r->changedConverted = converted;
    }
}

}  // namespace GLB
