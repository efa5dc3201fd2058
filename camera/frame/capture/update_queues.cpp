/*
 * Circulates pointers to update units between a free stack and one ring per FIFO, all backed by a
 * single block of units allocated in the constructor. A fetch pops a set off the stack, a put
 * appends it to the rings, a get takes it off again, and a return or a flush pushes units back for
 * reuse. Only pointers move, so a unit keeps its address for the object's life. Nothing here takes
 * a lock.
 */
#include "camera/frame/capture/update_queues.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

CImageCaptureMultiQ::CImageCaptureMultiQ(uint32_t queues, uint32_t depth)
    : mQueues(queues > kMaxQueues ? kMaxQueues : queues), mDepth(depth), mFree(0), mHead(), mCount() {
    const size_t units = size_t{mQueues} * mDepth;
    mUnits = static_cast<sUpdateUnit*>(_ruzCalloc(units ? units : 1, sizeof(sUpdateUnit)));
    mPool = static_cast<sUpdateUnit**>(_ruzCalloc(units ? units : 1, sizeof(sUpdateUnit*)));
    mFifo = static_cast<sUpdateUnit**>(_ruzCalloc(units ? units : 1, sizeof(sUpdateUnit*)));
    // Zero queues marks the failed object: Allocated() turns false and the per-queue loops run no
    // rounds, so the missing arrays are not touched.
    if (!mUnits || !mPool || !mFifo) {
        mQueues = 0;
        return;
    }
    for (size_t i = 0; i < units; ++i) mPool[mFree++] = &mUnits[i];
}

CImageCaptureMultiQ::~CImageCaptureMultiQ() {
    _ruzFree(mFifo);
    _ruzFree(mPool);
    _ruzFree(mUnits);
}

sUpdateUnit* CImageCaptureMultiQ::At(uint32_t queue, uint32_t position) const {
    // Positions count from the head and wrap inside the queue's own slice. With depth 4, queue 2
    // owns slots 8 to 11; head 3 and position 2 give slot 8 + (5 % 4) = 9.
    return mFifo[size_t{queue} * mDepth + (mHead[queue] + position) % mDepth];
}

bool CImageCaptureMultiQ::UpdateFetchFromPool(sUpdateUnit** units, bool releaseAtFrameStart) {
    // Checked before the first pop, so a refused fetch takes nothing from the pool.
    if (!units || mFree < mQueues) return false;
    for (uint32_t q = 0; q < mQueues; ++q) {
        sUpdateUnit* u = mPool[--mFree];
        memset(u, 0, sizeof *u);
        u->id = sUpdateUnit::kNone;
        units[q] = u;
    }
    if (mQueues > kMarkerQueue) {
        units[kMarkerQueue]->releaseAtFrameStart = releaseAtFrameStart;
        units[kMarkerQueue]->repeat = 0;
        if (releaseAtFrameStart) units[kMarkerQueue]->id = kMarkerQueue;
    }
    return true;
}

bool CImageCaptureMultiQ::UpdatePut(sUpdateUnit* const* units) {
    if (!units) return false;
    // Every ring is tested before one is written; a partial put would leave the rings at different
    // lengths and break up the sets.
    for (uint32_t q = 0; q < mQueues; ++q)
        if (mCount[q] >= mDepth) return false;
    for (uint32_t q = 0; q < mQueues; ++q) {
        mFifo[size_t{q} * mDepth + (mHead[q] + mCount[q]) % mDepth] = units[q];
        ++mCount[q];
    }
    return true;
}

bool CImageCaptureMultiQ::UpdatePeek(sUpdateUnit** units) const {
    if (!units) return false;
    for (uint32_t q = 0; q < mQueues; ++q)
        if (!mCount[q]) return false;
    for (uint32_t q = 0; q < mQueues; ++q) units[q] = At(q, 0);
    return true;
}

bool CImageCaptureMultiQ::UpdateGet(sUpdateUnit** units) {
    if (!UpdatePeek(units)) return false;
    for (uint32_t q = 0; q < mQueues; ++q) {
        mHead[q] = (mHead[q] + 1) % mDepth;
        --mCount[q];
    }
    return true;
}

void CImageCaptureMultiQ::UpdateReturn(sUpdateUnit* const* units) {
    if (!units) return;
    // The bound keeps the stack inside its array of mQueues * mDepth pointers; null entries are
    // skipped.
    for (uint32_t q = 0; q < mQueues; ++q)
        if (units[q] && mFree < mQueues * mDepth) mPool[mFree++] = units[q];
}

void CImageCaptureMultiQ::UpdateFlush() {
    for (uint32_t q = 0; q < mQueues; ++q) {
        while (mCount[q]) {
            mPool[mFree++] = At(q, 0);
            mHead[q] = (mHead[q] + 1) % mDepth;
            --mCount[q];
        }
        mHead[q] = 0;
    }
}

int CImageCaptureAEMultiQ::UpdateUnitInsert(const void* values, const void*, const void* values3, int position,
                                            uint16_t id) {
    // Only a unit already queued can be rewritten, and the position counts from the head of FIFO
    // `id`.
    if (position < 0 || id >= Queues() || static_cast<uint32_t>(position) >= Count(id)) return 0;
    sUpdateUnit* u = At(id, static_cast<uint32_t>(position));
    const uint16_t old = u->id;
    if (old != sUpdateUnit::kNone && old != 2 && old != 4 && old != 9)
        CLogger::Print("%s:%d:ERROR: Overwrite settings in Q type %u, id %u\n", "UpdateUnitInsert", 251,
                       static_cast<unsigned>(id), static_cast<unsigned>(old));
    u->id = id;
    if (values) memcpy(u->payload, values, sizeof u->payload);
    // These three ids also stamp the marker unit at the same position, so that the set carries the
    // release flag; a null values3 clears it.
    const bool marks = id == 1 || id == 3 || id == 7;
    if (marks && Queues() > kMarkerQueue && static_cast<uint32_t>(position) < Count(kMarkerQueue)) {
        sUpdateUnit* m = At(kMarkerQueue, static_cast<uint32_t>(position));
        m->id = kMarkerQueue;
        m->releaseAtFrameStart = values3 ? *static_cast<const uint8_t*>(values3) : 0;
    }
    return 1;
}
