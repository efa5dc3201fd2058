// CDepthService "<registry>Depth": per channel a ring of the newest
// depth-focus entries of the time-of-flight depth filter, for the lens
// controller's focus assist. One process-wide instance
// (ms_depthService); one recursive lock shared by the six rings.
// Channels past 5 are refused (-1).
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct _ruz_mutex;

// One depth-focus entry (the time-of-flight filter's 264-byte depth
// record), copied whole; the time stamp rises strictly. The rest is the
// filter's measurement, which the service does not read.
struct sDepthServiceFocusData {
    uint64_t timestamp;
    uint8_t measurement[256];
};
static_assert(sizeof(sDepthServiceFocusData) == 264);

class CDepthService : public CObject {
public:
    static constexpr uint32_t kChannels = 6, kDefaultDepth = 1024, kDefaultReserve = 20;
    CDepthService(const char* name, CObject* parent, uint32_t depth, uint32_t reserve);
    ~CDepthService() override;
    CDepthService(const CDepthService&) = delete;
    CDepthService& operator=(const CDepthService&) = delete;
    static inline CDepthService* ms_depthService = nullptr;

    int PushDepthFocusEntry(uint64_t ch, const sDepthServiceFocusData& entry);
    int GetLatestDepthFocusEntry(uint64_t ch, sDepthServiceFocusData* out, uint64_t* index);
    // Whether the channel's ring holds an entry (false past channel 5).
    bool HoldsData(uint64_t ch) const { return ch < kChannels && mRings[ch].storage && mRings[ch].count != 0; }
    uint32_t Capacity() const { return mCapacity; }

private:
    struct sRing {
        sDepthServiceFocusData* storage;
        uint64_t writes;
        uint32_t count;
    };
    sRing mRings[kChannels] = {};
    uint32_t mCapacity, mLimit;
    _ruz_mutex* mMutex = nullptr;
};
