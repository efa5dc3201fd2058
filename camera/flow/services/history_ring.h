// CHistoryRing: the services' short histories. N elements of a fixed size
// from the framework heap; element k (k counts every element ever added)
// lives in slot k mod N. The filled count grows up to N - 2, and only the
// newest min(window, filled) elements are readable, so a reader never
// takes the slot a writer may be filling. Not locked: its owner's lock
// covers it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

class CHistoryRing {
public:
    CHistoryRing(uint32_t capacity, uint32_t window, uint32_t elementBytes);
    ~CHistoryRing();
    CHistoryRing(const CHistoryRing&) = delete;
    CHistoryRing& operator=(const CHistoryRing&) = delete;

    bool Valid() const { return mElements != nullptr; }
    bool Empty() const { return mWritten == 0; }
    uint64_t Written() const { return mWritten; }
    uint64_t Newest() const { return mWritten - 1; }
    uint64_t Oldest() const { return mWritten - (mWindow < mFilled ? mWindow : mFilled); }
    bool Readable(uint64_t k) const { return mElements && k < mWritten && k >= Oldest(); }
    const uint8_t* At(uint64_t k) const { return mElements + (k % mCapacity) * mElementBytes; }
    void Add(const void* element);
    void Reset() { mWritten = 0, mFilled = 0; }
    uint32_t Capacity() const { return mCapacity; }
    uint32_t Window() const { return mWindow; }

private:
    uint8_t* mElements;
    uint64_t mWritten = 0;
    uint32_t mFilled = 0;
    uint32_t mCapacity, mWindow, mElementBytes;
};
