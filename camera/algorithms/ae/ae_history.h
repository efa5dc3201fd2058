// The exposure filter's per-channel record of what it sent: a ring of 20
// entries of 80 bytes, the entry for count n at n mod 20; the count only
// grows (but in a diagnostic dump), so the 21st entry overwrites the
// first. The first frame of a channel seeds it from the exposure the
// frame was taken with; later a result adds an entry only when its
// request is 2 or more (slave exposures set with it), and a bracket
// result one per frame of the bracket.
#pragma once
#include <stdint.h>

struct sAEMetaData;      // image capture's record
struct EITUpdateParams;  // one of its frames

namespace aefilter {

struct sAEHistoryEntry {
    uint16_t request, counter;
    uint8_t bracket;  // 255: none
    uint32_t frameLength;
    uint64_t exposure;
    uint16_t analogGain, secondGain, ev0;
    uint32_t gO;
    uint64_t total;  // exposure x gains x gO x ev0, each product >> 8
    uint64_t sifrExposure;
    uint16_t sifrGains[2];
    uint32_t readoutOffset, sifr;
    float hdrRatio;
    uint8_t vhdr, spd;
};
static_assert(sizeof(sAEHistoryEntry) == 80);

class CAEHistory {
public:
    static constexpr uint32_t kEntries = 20;
    static constexpr uint8_t kNoBracket = 255;
    // The first frame's entry: request 0, no bracket. When the group's
    // camera the channel joins runs SIFR (`groupSifr` 1) and the applied
    // exposure has none, the entry is marked SIFR: a quarter of the
    // exposure at unit gains and `fixedOffset` where the record gives none.
    void Seed(const ::sAEMetaData& applied, uint16_t counter, int groupSifr = -1, uint32_t fixedOffset = 0);
    // A result's entry; false (nothing added) below request 2.
    bool Update(const ::sAEMetaData& result, uint16_t counter);
    // A bracket frame's entry, of the bracket's type.
    const sAEHistoryEntry& AddBracket(const ::EITUpdateParams& frame, uint16_t request, uint16_t counter, uint8_t type,
                                      float hdrRatio);
    // A copy of an entry at another counter.
    const sAEHistoryEntry& Append(const sAEHistoryEntry& from, uint16_t counter);
    void Clear() { mCount = 0; }
    uint32_t Count() const { return mCount; }
    // The newest entry; null while empty.
    const sAEHistoryEntry* Newest() const { return mCount ? &mRing[(mCount - 1) % kEntries] : nullptr; }
    const sAEHistoryEntry& At(uint32_t index) const { return mRing[index % kEntries]; }
    // The newest entry, taken off the history (a diagnostic dump's); null
    // while empty.
    const sAEHistoryEntry* Take() { return mCount ? &mRing[--mCount % kEntries] : nullptr; }

private:
    void Add(const ::sAEMetaData& r, uint16_t request, uint16_t counter);
    sAEHistoryEntry& Next();
    sAEHistoryEntry mRing[kEntries] = {};
    uint32_t mCount = 0;
};

}  // namespace aefilter
