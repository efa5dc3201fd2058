// The depth filter's queue of requests that arrive while the engine is
// busy: one ring per use case (structured light, rear portrait, front
// portrait, split PD, general-process stereo), each holding at most 14
// waiting requests. Requests are served in ring order from a cursor that
// follows the ring last served, so no use case starves the others. A full
// ring refuses the request (its buffers stay with the caller's release);
// a waiting request is never overwritten.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sPDEQueueEntry {
    static constexpr uint32_t kMaxBuffers = 10;
    uint64_t pin;
    uint32_t count;
    void* buffers[kMaxBuffers];
    uint64_t value;
    void* argument;
};

class CPDEFilterQueue {
public:
    static constexpr uint32_t kRings = 5, kEntries = 15, kWaiting = kEntries - 1;

    // False for a use case outside the rings, a full ring or a request of
    // more buffers than an entry holds.
    bool Push(uint32_t useCase, const sPDEQueueEntry& entry);
    // The oldest request of the first non-empty ring from the cursor; the
    // cursor moves past its ring.
    bool Pop(sPDEQueueEntry& entry, uint32_t* useCase = nullptr);
    uint32_t Waiting(uint32_t useCase) const { return useCase < kRings ? mCount[useCase] : 0; }
    uint32_t Cursor() const { return mCursor; }
    // Every waiting request's buffers handed to `release`, the rings emptied.
    void Flush(void (*release)(void* buffer, void* user), void* user);

private:
    sPDEQueueEntry mRing[kRings][kEntries] = {};
    uint32_t mHead[kRings] = {}, mCount[kRings] = {};
    uint32_t mCursor = 0;
};
