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

// The entries of a history that bracket `ts`, between the oldest readable
// `o` and the newest `n`: lo = hi at an exact match, or adjacent entries
// around ts; ts 0 names the newest. A ts past the newest gives lo = n and
// hi = 0 only when `extrapolate` came in true (it stays true); otherwise
// and for a ts before the oldest, -1. An entry `valid` refuses is never
// matched. With one readable entry only a history whose
// `singleExtrapolates` is set still extrapolates.
template <typename TsOf, typename Valid>
int HistoryBracket(uint64_t o, uint64_t n, uint64_t ts, const TsOf& tsOf, const Valid& valid, bool singleExtrapolates,
                   uint64_t& lo, uint64_t& hi, bool& extrapolate) {
    const auto exact = [&](uint64_t k) {
        lo = hi = k;
        extrapolate = false;
        return 0;
    };
    if (ts == 0) return exact(n);
    if (valid(o) && tsOf(o) == ts) return exact(o);
    if (o == n && !singleExtrapolates) return -1;
    if (!valid(n)) return -1;
    if (tsOf(n) == ts) return exact(n);
    if (!valid(o) || tsOf(o) > ts) return -1;
    if (tsOf(n) < ts) {
        if (!extrapolate) return -1;
        lo = n;
        hi = 0;
        return 0;
    }
    uint64_t l = o, h = n;
    while (h - l >= 2) {
        const uint64_t mid = l + (h - l) / 2;
        if (!valid(mid)) return -1;
        if (tsOf(mid) == ts) return exact(mid);
        if (ts <= tsOf(mid)) h = mid;
        else l = mid;
    }
    lo = l;
    hi = h;
    extrapolate = false;
    return 0;
}
