/*
 * Each ring is a circular buffer described by a head and a count, and a shared cursor gives the
 * rings turns, oldest request first within each.
 */
#include "camera/algorithms/depth/pde_queue.h"

bool CPDEFilterQueue::Push(uint32_t useCase, const sPDEQueueEntry& entry) {
    if (useCase >= kRings || mCount[useCase] >= kWaiting || entry.count > sPDEQueueEntry::kMaxBuffers) return false;
    bool othersEmpty = true;
    for (uint32_t r = 0; r < kRings; ++r)
        if (r != useCase && mCount[r]) othersEmpty = false;
    mRing[useCase][(mHead[useCase] + mCount[useCase]) % kEntries] = entry;
    ++mCount[useCase];
    // With cursor 3 and all rings empty, a push to ring 1 moves the cursor to 1, so that request
    // is served before later ones.
    if (othersEmpty) mCursor = useCase;
    return true;
}

bool CPDEFilterQueue::Pop(sPDEQueueEntry& entry, uint32_t* useCase) {
    for (uint32_t i = 0; i < kRings; ++i) {
        const uint32_t r = (mCursor + i) % kRings;
        if (!mCount[r]) continue;
        entry = mRing[r][mHead[r]];
        mHead[r] = (mHead[r] + 1) % kEntries;
        --mCount[r];
        // Serving ring 4 wraps the cursor to 0.
        mCursor = (r + 1) % kRings;
        if (useCase) *useCase = r;
        return true;
    }
    return false;
}

void CPDEFilterQueue::Flush(void (*release)(void* buffer, void* user), void* user) {
    sPDEQueueEntry e;
    while (Pop(e))
        for (uint32_t b = 0; b < e.count; ++b)
            if (e.buffers[b] && release) release(e.buffers[b], user);
    mCursor = 0;
}
