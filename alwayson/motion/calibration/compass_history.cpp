/*
 * Decides which scored calibration is the stored best. offer() sends admitted records through
 * change(), which limits how fast entries are added, and then recluster(), which counts agreeing
 * entries and sets confidence to that count over 15. Records that aren't admitted never enter the
 * ring, but may serve as best while confidence is low. Times passed in must not decrease, because
 * ages are unsigned differences.
 */
#include "alwayson/motion/calibration/compass_history.h"

#include <math.h>

namespace {

constexpr float kNear = 17.64f;  // 4.2 squared
constexpr float kRadiusSpread = 0.2f;
constexpr float kOneOfFifteen = 1.0f / 15.0f;
constexpr uint64_t kHoldOff = 60'000'000, kGoodNewer = 999'999, kFairNewer = 4'999'999;
constexpr uint64_t kSeedAge = 7'200'000'000;

bool admitted(const MtqCompassRecord& r) {
    // -1 is the exact value score() stores without a reference magnitude; with no radius check to
    // back it, the model score must be higher.
    if (r.radiusError == -1.0f) return r.modelScore >= 0.8f;
    return r.modelScore >= 0.52f && r.radiusError >= 0 && r.radiusError <= 0.2f;
}

bool good(const MtqCompassRecord& r) {
    return r.modelScore >= 0.95f || (r.modelScore > 0.8f && r.radiusError >= 0 && r.radiusError <= 0.102f);
}

// Not symmetric, as the radius tolerance is a fifth of b's: radii 41 and 50 agree with b = 50 (9
// <= 10) but not with b = 41 (9 > 8.2). cluster() passes the seed as b.
bool agree(const MtqCompassRecord& a, const MtqCompassRecord& b) {
    MtqVec3 d = mtq::difference(mtqcompass::offset(a), mtqcompass::offset(b));
    float ra = mtqcompass::radius(a), rb = mtqcompass::radius(b);
    return mtq::dot(d, d) <= kNear && fabsf(ra - rb) <= kRadiusSpread * rb;
}

}  // namespace

void MtqCompassHistory::clear() {
    entries.clear();
    best = {};
    holdOff = 0;
    confidence = 0;
}

void MtqCompassHistory::keepBestOnly() {
    MtqCompassRecord kept = best;
    // The kept record takes the newest entry's time, read before the ring is cleared. best itself
    // is zeroed, so a modest candidate can become the next best.
    uint64_t time = entries.count ? entries[entries.count - 1u].time : 0;
    entries.clear();
    if (kept.kind != kMtqCompassNone) entries.push({kept, time});
    confidence = fminf(confidence, kOneOfFifteen);
    best = {};
}

bool MtqCompassHistory::offer(const MtqCompassRecord& r, uint64_t time) {
    if (!admitted(r)) {
        if (r.modelScore > fmaxf(best.modelScore, 0.05f) && confidence <= kOneOfFifteen) {
            best = r;
            best.kind = kMtqCompassRefined;
            return true;
        }
        return false;
    }
    return change(r, time) && recluster();
}

bool MtqCompassHistory::change(const MtqCompassRecord& r, uint64_t time) {
    // After the hold-off a record is added whatever its score. Before that, a strong one must be
    // newer than the last entry by a set margin, or a better-scored one replaces that entry.
    if (entries.count == 0 || time >= holdOff) {
        entries.push({r, time});
        holdOff = time + kHoldOff;
        return true;
    }
    MtqCompassHistoryEntry& newest = entries[entries.count - 1u];
    const uint64_t newer = time - newest.time;
    if ((good(r) && newer > kGoodNewer) || (r.modelScore > 0.8f && r.radiusError >= 0 && newer > kFairNewer)) {
        entries.push({r, time});
        return true;
    }
    if (r.modelScore > newest.record.modelScore) {
        newest = {r, time};
        return true;
    }
    return false;
}

uint32_t MtqCompassHistory::cluster(uint32_t seed, uint32_t& bestMember) const {
    uint32_t members = 0;
    bestMember = seed;
    for (uint32_t i = 0; i < entries.count; ++i) {
        if (!agree(entries[i].record, entries[seed].record)) continue;
        ++members;
        if (entries[i].record.modelScore > entries[bestMember].record.modelScore) bestMember = i;
    }
    return members;
}

bool MtqCompassHistory::recluster() {
    const uint32_t newest = entries.count - 1u;
    uint32_t bestMember;
    uint32_t size = cluster(newest, bestMember);
    if (entries.count >= 3) {
        for (uint32_t i = 0; i < newest; ++i) {
            const MtqCompassHistoryEntry& e = entries[i];
            // Old or weak entries still count as members of a cluster but can't be the seed of
            // one.
            if (!(e.record.modelScore > 0.8f) || entries[newest].time - e.time >= kSeedAge) continue;
            uint32_t member;
            uint32_t n = cluster(i, member);
            // On a tie the cluster about the newest entry wins.
            if (n > size) {
                size = n;
                bestMember = member;
            }
        }
    }
    const float previous = confidence;
    confidence = float(size) / 15.0f;
    const MtqCompassRecord& candidate = entries[bestMember].record;
    // Growing from 2 to 3 members (0.133 to 0.2) replaces best even with a lower score; at equal
    // confidence the score decides.
    bool newBest = confidence > previous || (confidence == previous && candidate.modelScore >= best.modelScore);
    if (entries.count < 3 && previous > 0.2f) newBest = false;
    if (!newBest) return false;
    best = candidate;
    best.kind = kMtqCompassRefined;
    if (confidence >= 0.2f) best.confident = 1;
    return true;
}
