// The capture filter's queues of per-frame update units: n FIFOs of one
// depth over one pool of n x depth units. A frame's updates form a set of
// one unit per FIFO, put and taken together; FIFO 8 holds the set's marker
// (release at frame start). The exposure path fills and drains them.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sUpdateUnit {
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr size_t kPayloadBytes = 128;  // the largest: a frame record
    uint16_t id;
    uint8_t releaseAtFrameStart;
    uint8_t repeat;
    uint8_t payload[kPayloadBytes];
};

class CImageCaptureMultiQ {
public:
    static constexpr uint32_t kMaxQueues = 10, kMarkerQueue = 8;
    CImageCaptureMultiQ(uint32_t queues, uint32_t depth);
    ~CImageCaptureMultiQ();
    CImageCaptureMultiQ(const CImageCaptureMultiQ&) = delete;
    CImageCaptureMultiQ& operator=(const CImageCaptureMultiQ&) = delete;

    // One unit per FIFO from the pool (ids none); false when the pool is short.
    bool UpdateFetchFromPool(sUpdateUnit** units, bool releaseAtFrameStart);
    // One unit into each FIFO; false (nothing put) when one is full.
    bool UpdatePut(sUpdateUnit* const* units);
    // The head of each FIFO, taken or only looked at; false when one is empty.
    bool UpdateGet(sUpdateUnit** units);
    bool UpdatePeek(sUpdateUnit** units) const;
    void UpdateReturn(sUpdateUnit* const* units);
    void UpdateFlush();
    uint32_t UpdateQueueSize() const { return mQueues ? mCount[0] : 0; }
    uint32_t PoolFree() const { return mFree; }
    // False when the heap could not give the pool: the set is unusable.
    bool Allocated() const { return mQueues != 0; }

protected:
    sUpdateUnit* At(uint32_t queue, uint32_t position) const;
    uint32_t Count(uint32_t queue) const { return mCount[queue]; }
    uint32_t Queues() const { return mQueues; }
    uint32_t Depth() const { return mDepth; }

private:
    uint32_t mQueues, mDepth;
    sUpdateUnit* mUnits;
    sUpdateUnit** mPool;
    uint32_t mFree;
    sUpdateUnit** mFifo;  // mQueues rings of mDepth
    uint32_t mHead[kMaxQueues], mCount[kMaxQueues];
};

class CImageCaptureAEMultiQ : public CImageCaptureMultiQ {
public:
    using CImageCaptureMultiQ::CImageCaptureMultiQ;
    // Writes a unit of `id` at `position` of FIFO id (values: its payload);
    // 0 for a position outside the FIFO, else 1.
    int UpdateUnitInsert(const void* values, const void* values2, const void* values3, int position, uint16_t id);
};
