// The history of good compass calibrations (plain code): admitted
// candidates are kept with their sample times, and the largest cluster of
// agreeing ones (close centres, similar radii) names the stored best and
// how confident the history is in it.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/compass_record.h"

inline constexpr uint32_t kMtqCompassHistorySize = 15;

struct MtqCompassHistoryEntry {
    MtqCompassRecord record;
    uint64_t time;
};

class MtqCompassHistory {
public:
    // True when `r` (scored as kind 5) gives a new stored best.
    bool offer(const MtqCompassRecord& r, uint64_t time);
    void clear();
    // After a saturation reset: only the stored best stays, with little
    // confidence.
    void keepBestOnly();

    MtqRing<MtqCompassHistoryEntry, kMtqCompassHistorySize> entries;
    MtqCompassRecord best = {};
    uint64_t holdOff = 0;
    float confidence = 0;

private:
    bool change(const MtqCompassRecord& r, uint64_t time);
    bool recluster();
    // Members of the cluster about entry `seed`, and its best member.
    uint32_t cluster(uint32_t seed, uint32_t& bestMember) const;
};
