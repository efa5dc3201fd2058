// The back channel's map of outstanding messages: an entry per message in
// flight, named by a key (sequence << 16 | entry index) that the host
// gives back with the message. A returned key must name an outstanding
// entry holding the same message id; anything else is refused. Free
// entries are taken first in, first out, so a freed entry is reused only
// after every other free one: a late or repeated return of an old key
// meets a sequence that has moved on.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kRpcMapSize = 527;

class CRpcEventMap {
public:
    struct sEntry {
        uint16_t index;
        uint16_t cmdId;
        uint32_t key;
        volatile unsigned long* waiter;
        uint64_t time;
        uint32_t* result;
        uint8_t dirty;
    };

    // Every entry free, the sequence at 0.
    void Reset();
    // The key of a newly taken entry, or 0xFFFFFFFF when all are in use.
    uint32_t Take(uint16_t cmdId, volatile unsigned long* waiter, uint32_t* result, uint64_t time);
    // Frees the entry a returned key names; false (nothing changed) when the
    // key names no outstanding message with this id.
    bool Match(uint32_t key, uint16_t cmdId, volatile unsigned long** waiter, uint32_t** result);
    uint32_t Outstanding() const;
    const sEntry& Entry(uint32_t i) const { return mMap[i]; }
    uint16_t Sequence() const { return mSequence; }

private:
    sEntry mMap[kRpcMapSize];
    uint16_t mFree[kRpcMapSize];  // a ring of the free entries' indexes
    uint32_t mFreeHead, mFreeCount;
    uint16_t mSequence;
};
