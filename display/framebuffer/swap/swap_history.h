// The swap event history: one record per swap, newest first, at most 50
// (the oldest is reused), updated at every state change of its swap. Only
// the driver's event reporting reads it.
#pragma once
#include <stdint.h>

#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

// Swap states.
enum SwapState : uint32_t {
    kSwapPending = 0,
    kSwapQueued = 1,
    kSwapTaken = 2,
    kSwapProgrammed = 3,
    kSwapShown = 4,
    kSwapDropped = 7,
    kSwapCompletedDirectly = 8,
};
constexpr uint32_t kNoRequestIntent = 23;

// The id after `last`; ids are never 0.
constexpr uint32_t nextSwapId(uint32_t last) { return last == 0xFFFFFFFFu ? 1 : last + 1; }

class SwapEventHistory {
public:
    static constexpr unsigned kRecords = 50;
    struct Record {
        uint32_t intent;
        uint32_t programmedValue;  // the request's written registers at state 3
        uint32_t surfaceId[kSwapLayers], width[kSwapLayers], height[kSwapLayers], format[kSwapLayers],
            allocationSize[kSwapLayers];
        uint32_t state;
        uint32_t swapId;
        uint64_t created, createdConverted;
        uint64_t changed, changedConverted;
        uint32_t enabled, completed;
        uint32_t swapParam;  // low word
        uint32_t driverValue;
    };

    // A new newest record for the request (none: intent 23, id 0).
    Record* add(const SwapRequest* request, uint32_t state, uint64_t now, uint64_t converted);
    // The request's state, and its newest record's; a record completed
    // directly (state 8) keeps what it holds.
    void setSwapState(SwapRequest* request, uint32_t state, uint64_t now, uint64_t converted, uint32_t driverValue);
    Record* newest(uint32_t swapId);
    unsigned count() const { return count_; }
    // 0 is the newest.
    const Record& at(unsigned index) const { return records_[(newest_ + kRecords - index) % kRecords]; }

private:
    Record records_[kRecords] = {};
    unsigned count_ = 0;
    unsigned newest_ = kRecords - 1;
};

}  // namespace GLB
