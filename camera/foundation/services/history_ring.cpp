/*
 * Allocates, fills and frees the ring; a capacity of 0 becomes 1, so the slot modulo never divides
 * by zero, and after a failed allocation Add does nothing.
 */
#include "camera/foundation/services/history_ring.h"

#include "framework/heap/ruz_heap.h"

CHistoryRing::CHistoryRing(uint32_t capacity, uint32_t window, uint32_t elementBytes)
    : mElements(static_cast<uint8_t*>(_ruzCalloc(capacity ? capacity : 1, elementBytes))),
      mCapacity(capacity ? capacity : 1),
      mWindow(window),
      mElementBytes(elementBytes) {}

CHistoryRing::~CHistoryRing() { _ruzFree(mElements); }

void CHistoryRing::Add(const void* element) {
    if (!mElements) return;
    memcpy(mElements + (mWritten % mCapacity) * mElementBytes, element, mElementBytes);
    ++mWritten;
    if (mFilled + 2 < mCapacity) ++mFilled;
}
