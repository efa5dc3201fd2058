// The HEVC reference picture sets: set choice, long-term entries, the POC
// lists, the set without long-term pictures, and the hierarchical set
// built from the pictures the picture buffer holds.
#include "encoder/hevc/hevc_rps.h"

#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/dpb/hevc_dpb.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

using namespace hevc_rps;
using namespace hevc_rps_block;

// Derived fields of a short-term set.
constexpr uint32_t kNumNegativePics = 216, kNumPositivePics = 220, kUsedS0Derived = 224, kUsedS1Derived = 240,
                   kDeltaPocS0 = 256, kDeltaPocS1 = 320;
// Within the sequence's long-term record.
constexpr uint32_t kSpsLtUsed = kLtUsed;
// At most 64 sets pass HevcRpsBlockValid, so slot 64 at the latest is free for the set
// program_sh_rps_for_ltref writes just past the sequence's own.
constexpr uint32_t kMaxSets = 65, kMaxPics = 16;

uint8_t* setOf(uint8_t* rps, uint32_t i) { return rps + kSets + i * kSetBytes; }
const uint8_t* setOf(const uint8_t* rps, uint32_t i) { return rps + kSets + i * kSetBytes; }

// Both the syntax counts and the derived ones are checked, because calc_rps walks its lists by the
// derived counts, which arrive as data of their own.
bool setCountsFit(const uint8_t* set) {
    return orvoGet32(set, kNumNegative) <= kMaxPics && orvoGet32(set, kNumPositive) <= kMaxPics &&
           orvoGet32(set, kNumNegativePics) <= kMaxPics && orvoGet32(set, kNumPositivePics) <= kMaxPics;
}

}  // namespace

// Turns the syntax deltas, each one less than the distance from the picture before it, into signed
// offsets from the current picture. Deltas 0 and 1 on the negative side give -1 and -3. Four
// entries a side are filled whatever the counts say, so a reader has to go by the counts. Code
// that changes a set's syntax fields must call this again before the derived ones are read.
void HevcFillDerived(uint8_t* set) {
    const uint32_t neg = orvoGet32(set, kNumNegative), pos = orvoGet32(set, kNumPositive);
    orvoPut32(set, kNumNegativePics, neg);
    orvoPut32(set, kNumPositivePics, pos);
    orvoPut32(set, kNumDeltaPocs, neg + pos);
    // Modulo 2^32: a host's deltas may be any word.
    uint32_t d0 = 0, d1 = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        set[kUsedS0Derived + i] = set[kUsedS0 + i];
        set[kUsedS1Derived + i] = set[kUsedS1 + i];
        d0 -= orvoGet32(set, kDeltaS0 + 4 * i) + 1;
        d1 += orvoGet32(set, kDeltaS1 + 4 * i) + 1;
        orvoPut32(set, kDeltaPocS0 + 4 * i, d0);
        orvoPut32(set, kDeltaPocS1 + 4 * i, d1);
    }
}

// Checks the counts and indices that the functions below use as loop bounds and table positions;
// the first that does not fit is logged and refuses the block. Nothing is altered.
bool HevcRpsBlockValid(const uint8_t* block, const uint8_t* rps) {
    const uint8_t* st = block + kShort;
    const uint8_t* lt = block + kLong;
    const uint32_t sets = orvoGet32(rps, kNumShortTerm);
    auto refuse = [](const char* what, uint32_t value) {
        CLogger::Print("ORVO ERROR: reference picture set: %s %u\n", what, value);
        return false;
    };
    if (sets > kMaxSets - 1) return refuse("num_short_term_ref_pic_sets", sets);
    // An index equal to the number of sets passes: it names the slot just past the sequence's
    // sets, which the table still has room for.
    if (orvoGet32(st, kIdx) > sets) return refuse("short_term_ref_pic_set_idx", orvoGet32(st, kIdx));
    if (!setCountsFit(st + kOwnSet))
        return refuse("pictures of the slice's set", orvoGet32(st + kOwnSet, kNumNegative));
    for (uint32_t i = 0; i < sets; ++i)
        if (!setCountsFit(setOf(rps, i))) return refuse("pictures of set", i);
    const uint32_t ltSps = orvoGet32(lt, kNumLtSps), ltPics = orvoGet32(lt, kNumLtPics);
    // The two single comparisons come first because the sum alone could wrap: 0xFFFFFFFF and 1
    // would add up to 0.
    if (ltSps > kMaxPics || ltPics > kMaxPics || ltSps + ltPics > kMaxPics)
        return refuse("long-term pictures", ltSps + ltPics);
    const uint8_t* spsLt = rps + kLongTerm;
    const uint32_t spsCount = orvoGet32(spsLt, kLtNum);
    for (uint32_t i = 0; i < ltSps; ++i) {
        const uint32_t idx = orvoGet32(lt, kLtIdxSps + 4 * i);
        // The sequence's own count is not bounded above, so the index is also held to the 16
        // entries of the table.
        if (idx >= spsCount || idx >= kMaxPics) return refuse("lt_idx_sps", idx);
    }
    return true;
}

// Picks the set from the anchor distance `d` and the distance `diff` from the last IRAP picture.
// Pictures soon after the IRAP get sets of their own, and later ones settle into a pattern that
// repeats every `d` pictures. An index the caller passes in comes back unchanged for distances
// without a pattern here, and for 4 and 5 without multiB.
uint32_t HevcRpsIndex(uint32_t d, uint32_t diff, bool fixedP, bool multiB, uint32_t index) {
    switch (d) {
        case 1: return fixedP ? 0 : diff <= 3 ? diff : 0;
        case 2:
            // Odd distances lie between anchors: 1 gives 3, 3 gives 5, and from 5 on it is 1. Even
            // ones give themselves up to 6, then 0.
            if (diff & 1) return diff == 1 ? 3 : diff == 3 ? 5 : 1;
            return diff <= 6 ? diff : 0;
        case 3: {
            const uint32_t q = diff / 3, r = diff % 3;
            // Distances 2 and 5 give sets 8 and 5, then 8, 11 and so on give 2. With remainder 1,
            // distances 1 and 4 give 7 and 4, then 1. The anchors 3, 6 and 9 give 9, 6 and 3, and
            // later ones 0.
            if (r == 2) return q < 2 ? 8 - 3 * q : 2;
            if (r == 1) return q <= 1 ? 7 - 3 * q : 1;
            return q <= 3 && diff >= 3 ? 12 - 3 * q : 0;
        }
        case 4: {
            if (!multiB) return index;
            const uint32_t q = diff / 4, r = diff % 4;
            if (r == 3) return q == 0 ? 7 : 3;
            if (r == 2) return q == 0 ? 6 : 2;
            if (r == 1) return q == 0 ? 5 : 1;
            // Anchors 4 and 8 give sets 8 and 4; the IRAP itself and anchors from 12 on give 0.
            return diff >= 4 && diff <= 8 ? 12 - diff : 0;
        }
        case 5:
            if (!multiB) return index;
            // Distances 1 to 5 give 0 to 4 and 6 starts again at 0; the IRAP is split off because
            // 0 - 1 would wrap.
            return diff == 0 ? 0 : (diff - 1) % 5;
        default: return index;
    }
}

// Decides whether the slice names a sequence set or carries its own, and works out the long-term
// entries. It has to run before calc_rps, which reads the index and the derived long-term fields
// left here.
void SetRpsVars(sHevcRpsState& s, uint32_t poc, uint8_t* slice, uint8_t* lt, const uint8_t* spsLt) {
    const bool explicitSet = s.rpsExplicitRequest[s.pass & 1];
    if (explicitSet) slice[kSpsFlag] = 0;
    if (s.hierarchicalMode) {
        // The hierarchical set is built per picture in calc_rps, so the slice must carry it; the
        // index stays as the host gave it.
        slice[kSpsFlag] = 0;
    } else {
        if (s.singleRefRequest) {
            // A single-reference request stays in force over the following pictures until one at
            // the last IRAP's POC clears it.
            if (s.lastIrapPoc != poc) {
                slice[kSpsFlag] = 0;
            } else {
                slice[kSpsFlag] = 1;
                s.singleRefRequest = 0;
            }
        } else if (!explicitSet) {
            // The IRAP picture names a sequence set; after it, long-term references or
            // hierarchical sets make the slice carry its own.
            slice[kSpsFlag] = s.lastIrapPoc == poc ? 1 : s.longTermRef ? 0 : s.bHierRps ? 0 : 1;
        }
        orvoPut32(
            slice, kIdx,
            HevcRpsIndex(s.anchorDistance, poc - s.lastIrapPoc, s.bFixedPRps, s.bMultiBRps, orvoGet32(slice, kIdx)));
    }
    s.shortTermRpsIdx = orvoGet32(slice, kIdx);
    if (s.longTermRef) {
        // Every picture but the IRAP itself gets one long-term entry coded in the slice, in use by
        // the current picture.
        orvoPut32(lt, kNumLtPics, s.lastIrapPoc != poc ? 1 : 0);
        orvoPut32(lt, kPocLsbLt, s.ltrPocLsb);
        lt[kUsedLtFlag] = 1;
    }
    const uint32_t ltSps = orvoGet32(lt, kNumLtSps), total = ltSps + orvoGet32(lt, kNumLtPics);
    // Entries taken from the sequence come first, then those coded in the slice. The MSB cycles
    // are coded as differences and summed within each group, so the sum starts again at `ltSps`:
    // with two sequence entries, cycles 1, 2, 1, 3 become 1, 3, 1, 4.
    for (uint32_t i = 0; i < total && i < kMaxPics; ++i) {
        uint32_t cycle = orvoGet32(lt, kMsbCycle + 4 * i);
        if (i != 0 && i != ltSps) cycle += orvoGet32(lt, kDeltaPocMsbCycleLt + 4 * (i - 1));
        orvoPut32(lt, kDeltaPocMsbCycleLt + 4 * i, cycle);
        if (i < ltSps) {
            const uint32_t idx = orvoGet32(lt, kLtIdxSps + 4 * i) % kMaxPics;
            orvoPut32(lt, kPocLsbLtDerived + 4 * i, orvoGet32(spsLt, kLtPocLsb + 4 * idx));
            orvoPut32(lt, kUsedByCurrPicLt + 4 * i, spsLt[kSpsLtUsed + idx]);
        } else {
            orvoPut32(lt, kPocLsbLtDerived + 4 * i, orvoGet32(lt, kPocLsbLt + 4 * i));
            orvoPut32(lt, kUsedByCurrPicLt + 4 * i, lt[kUsedLtFlag + i]);
        }
    }
}

// Rewrites the chosen set into the slot past the sequence's sets, leaving out pictures whose POC
// is a multiple of ltrPeriod, and points shortTermRpsIdx at the result.
void program_sh_rps_for_ltref(sHevcRpsState& s, uint32_t poc, uint8_t* rps) {
    const uint32_t n = orvoGet32(rps, kNumShortTerm);
    uint8_t* target = setOf(rps, n % kMaxSets);
    const uint8_t* source = setOf(rps, s.shortTermRpsIdx % kMaxSets);
    memset(target, 0, kSetBytes);
    bool dropped = false;
    struct Side {
        uint32_t count, delta, used, countOut;
        int32_t sign;
    } sides[2] = {{orvoGet32(source, kNumNegative), kDeltaS0, kUsedS0, kNumNegative, -1},
                  {orvoGet32(source, kNumPositive), kDeltaS1, kUsedS1, kNumPositive, 1}};
    uint32_t kept[2] = {};
    for (int k = 0; k < 2; ++k) {
        const Side& side = sides[k];
        // Signed 64 bits, so that stepping back past POC 0 gives a negative number rather than a
        // wrapped one and the multiple test still holds.
        int64_t at = poc;
        uint32_t carried = 0;
        for (uint32_t j = 0; j < side.count && j < kMaxPics; ++j) {
            const uint32_t step = orvoGet32(source, side.delta + 4 * j) + 1;
            at += side.sign * static_cast<int64_t>(step);
            if (s.ltrPeriod && at % s.ltrPeriod == 0) {
                // The distance of a picture left out is added to the next one kept. At POC 10 with
                // period 8 and deltas 1, 1, picture 8 goes and picture 6 is written with delta 2 -
                // 1 + 2 = 3.
                carried += step;
                dropped = true;
                continue;
            }
            orvoPut32(target, side.delta + 4 * kept[k], step - 1 + carried);
            target[side.used + kept[k]] = source[side.used + j];
            kept[k] += 1;
            carried = 0;
        }
    }
    // With nothing left out, the farthest negative picture is given up, or the farthest positive
    // one if there is no negative, so the result is shorter than a source that had pictures.
    if (!dropped) {
        if (kept[0]) kept[0] -= 1;
        else if (kept[1]) kept[1] -= 1;
    }
    orvoPut32(target, kNumNegative, kept[0]);
    orvoPut32(target, kNumPositive, kept[1]);
    s.shortTermRpsIdx = n;
    HevcFillDerived(target);
}

// Builds the set from what the picture buffer reports as valid references, by temporal layer, and
// fills its derived fields on every path. Frame types 3 and 9, and a call without a buffer, get an
// empty set.
void program_sh_rps_hierarchical(sHevcRpsState& s, uint32_t poc, uint8_t* own, H265VideoEncoderDPB* dpb) {
    memset(own, 0, kSetBytes);
    const uint32_t ft = s.frameType;
    if (ft == 3 || ft == 9 || !dpb) {
        if (ft == 3 || ft == 9) s.lastCraPoc = poc;
        HevcFillDerived(own);
        return;
    }
    if (ft == 0 || ft == 1) {
        const uint32_t t0 = s.t0;
        // The highest layer the first search may take is normally one below the picture's own.
        // With three layers, layer 1 may also refer to layer 1: t0 of 2, 1, 0 gives 1, 1, 0.
        uint32_t maxLayer = s.hierPLayers == 3 ? (t0 > 1 ? t0 - 1 : t0) : (t0 ? t0 - 1 : 0);
        uint32_t found = 0;
        bool anyUsed = false;
        // Type 1 may take two pictures, type 0 one. A search that finds nothing leaves `found` and
        // the layer limit alone, so the next round repeats it.
        for (int round = 0; round < (ft == 1 ? 2 : 1); ++round) {
            uint32_t layer = 0;
            const uint32_t p =
                dpb->getValidRefPocForP(found > 0, poc, maxLayer, &layer, orvoGet32(own, kDeltaS0), s.lastCraPoc);
            if (p == 0xFFFFFFFFu) continue;
            // The second delta counts from the first reference: at POC 8 with references 6 and 4,
            // the deltas are 1 and 8 - 4 - 1 - 2 = 1.
            const uint32_t delta = found == 0 ? poc - p - 1 : poc - p - orvoGet32(own, kDeltaS0 + 4 * (found - 1)) - 2;
            orvoPut32(own, kDeltaS0 + 4 * found, delta);
            const bool mode123 = s.hierarchicalMode >= 1 && s.hierarchicalMode <= 3;
            const bool mode13 = s.hierarchicalMode == 1 || s.hierarchicalMode == 3;
            if (layer <= t0 && (!anyUsed || (s.t1 == 0 && mode123) || (s.t1 == 1 && mode13))) {
                // For type 0 the picture is listed but marked unused, so it stays in the set
                // without being a reference of this one.
                own[kUsedS0 + found] = ft == 1 ? 1 : 0;
                anyUsed = true;
            }
            found += 1;
            maxLayer = 0;
            if (layer == 0 && s.hierarchicalMode == 2) break;
        }
        orvoPut32(own, kNumNegative, found);
        orvoPut32(own, kNumPositive, 0);
        // Moved only after the search, which is given the previous value.
        if (ft == 0) {
            s.lastCraPoc = poc;
            CLogger::Print("Update last CRA POC %d\n", poc);
        }
        HevcFillDerived(own);
        return;
    }
    // A temporal id of 0 stands for no request here and opens the limit to 3 for t1 and 1 for t0.
    const uint32_t limitA = s.t1 ? s.t1 : 3, limitB = s.t0 ? s.t0 : 1;
    uint32_t outA = 0, outB = 0, negatives = 0, positives = 0;
    // Each side searches once more when it found nothing; the searches
    // change nothing, so the second finds what the first did.
    auto back = [&] {
        return dpb->getValidRefPoc(false, false, poc, limitA, &outA, limitB, &outB, orvoGet32(own, kDeltaS0));
    };
    uint32_t p = back();
    if (p == 0xFFFFFFFFu) p = back();
    if (p != 0xFFFFFFFFu) {
        orvoPut32(own, kDeltaS0, poc - p - 1);
        own[kUsedS0] = 1;
        negatives = 1;
        if (!(outB == 0 && outA < 2)) {
            uint32_t a2 = 0, b2 = 0;
            const uint32_t q = dpb->getValidRefPoc(true, false, poc, outA, &a2, 1, &b2, orvoGet32(own, kDeltaS0));
            if (q != 0xFFFFFFFFu) {
                // The used flag stays 0, so calc_rps puts this second picture into PocStFoll: kept
                // for later pictures, not referenced by this one.
                orvoPut32(own, kDeltaS0 + 4, poc - q - orvoGet32(own, kDeltaS0) - 2);
                negatives = 2;
            }
        }
    }
    auto forward = [&] {
        return dpb->getValidRefPoc(false, true, poc, limitA, &outA, 3, &outB, orvoGet32(own, kDeltaS1));
    };
    p = forward();
    if (p == 0xFFFFFFFFu) p = forward();
    if (p != 0xFFFFFFFFu) {
        orvoPut32(own, kDeltaS1, p - poc - 1);
        own[kUsedS1] = 1;
        positives = 1;
        if (!(outA < 2)) {
            uint32_t a2 = 0, b2 = 0;
            const uint32_t q = dpb->getValidRefPoc(true, true, poc, outA, &a2, 3, &b2, orvoGet32(own, kDeltaS1));
            if (q != 0xFFFFFFFFu) {
                // Mirrors the backward side: at POC 4 with 6 and 8 ahead, the deltas are 1 and 8 -
                // 4 - 1 - 2 = 1.
                orvoPut32(own, kDeltaS1 + 4, q - poc - orvoGet32(own, kDeltaS1) - 2);
                positives = 2;
            }
        }
    }
    orvoPut32(own, kNumNegative, negatives);
    orvoPut32(own, kNumPositive, positives);
    HevcFillDerived(own);
}

// A set chosen by the picture's place names pictures that may never have
// been coded (frames a FLUSH or a frame drop took, the anchor a B that
// COMPLETE turned into a P was to have). `own` becomes the set of the
// named pictures the buffer holds (at most four a side); a P keeps a
// used picture before it and a B one either side where the buffer has
// them, the nearest held one taking the place of the missing. False when
// every named picture is held (the set stands).
bool HevcKeepHeldReferences(sHevcRpsState& s, uint8_t sliceType, const uint8_t* set, uint8_t* own,
                            H265VideoEncoderDPB* dpb) {
    // Slice type 2 is intra here, 0 is P and 1 is B, which differs from the numbering of
    // slice_type in the HEVC syntax.
    if (!dpb || sliceType == 2) return false;
    // The pictures the slice header names: from the set's syntax fields
    // (an SPS set's derived fields may not be filled).
    uint8_t named[kSetBytes];
    memcpy(named, set, kSetBytes);
    HevcFillDerived(named);
    set = named;
    const uint32_t neg = orvoGet32(set, kNumNegativePics) % (kMaxPics + 1),
                   pos = orvoGet32(set, kNumPositivePics) % (kMaxPics + 1);
    struct Pic {
        uint32_t poc;
        uint8_t used;
    } side[2][4];
    uint32_t count[2] = {0, 0}, used[2] = {0, 0};
    bool missing = false;
    // Held pictures are packed without gaps and keep the set's order, nearest first; the insertion
    // and the deltas below depend on it.
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < (k ? pos : neg) && i < 4; ++i) {
            const uint32_t poc = s.currentPoc + orvoGet32(set, (k ? kDeltaPocS1 : kDeltaPocS0) + 4 * i);
            const uint8_t u = set[(k ? kUsedS1Derived : kUsedS0Derived) + i] != 0;
            if (!dpb->holdsPoc(static_cast<int32_t>(poc))) {
                missing = true;
                continue;
            }
            side[k][count[k]++] = {poc, u};
            used[k] += u;
        }
    if (!missing) return false;
    // The nearest held picture a side, when that side has no used one.
    for (uint32_t k = 0; k < (sliceType == 1 ? 2u : 1u); ++k) {
        if (used[k]) continue;
        const uint32_t near = dpb->nearestHeldPoc(s.currentPoc, k == 1, k ? 0 : s.lastIrapPoc);
        if (near == 0xFFFFFFFFu) continue;
        uint32_t at = 0;
        while (at < count[k] && (k ? side[k][at].poc < near : side[k][at].poc > near)) ++at;
        if (at < count[k] && side[k][at].poc == near) {
            side[k][at].used = 1;
        } else if (at < 4) {
            // A full side gives its farthest picture's place to the nearest.
            const uint32_t last = count[k] < 4 ? count[k] : 3;
            // With the current picture at 10, held pictures 8 and 4 and a nearest of 9, the side
            // becomes 9, 8, 4. A full side 8, 6, 4, 2 becomes 9, 8, 6, 4.
            for (uint32_t j = last; j > at; --j) side[k][j] = side[k][j - 1];
            side[k][at] = {near, 1};
            count[k] = last + 1;
        }
    }
    memset(own, 0, kSetBytes);
    orvoPut32(own, kNumNegative, count[0]);
    orvoPut32(own, kNumPositive, count[1]);
    // Deltas are taken from picture to picture, so 9, 8, 4 before picture 10 is written as 0, 0,
    // 3. A repeated or misordered POC would wrap the subtraction.
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t prev = s.currentPoc;
        for (uint32_t i = 0; i < count[k]; ++i) {
            const uint32_t poc = side[k][i].poc;
            orvoPut32(own, (k ? kDeltaS1 : kDeltaS0) + 4 * i, (k ? poc - prev : prev - poc) - 1);
            own[(k ? kUsedS1 : kUsedS0) + i] = side[k][i].used;
            prev = poc;
        }
    }
    HevcFillDerived(own);
    CLogger::Print("HEVC RPS: picture %d names a picture never coded: its own set of %d before, %d after\n",
                   s.currentPoc, count[0], count[1]);
    return true;
}

// Settles the picture's set, then sorts its pictures into those the current picture uses and those
// only kept for later ones. `s.currentPoc` and the outcome of SetRpsVars must be in place.
void calc_rps(sHevcRpsState& s, uint8_t sliceType, int32_t lsb, uint8_t* rps, uint8_t* own, const uint8_t* spsLt,
              uint8_t* lt, H265VideoEncoderDPB* dpb) {
    s.ownHeldSet = 0;
    // Read before program_sh_rps_for_ltref moves shortTermRpsIdx, so the lists below come from the
    // set first chosen.
    const uint32_t idx = s.shortTermRpsIdx;
    if (sliceType != 2 && spsLt[kLtPresent]) program_sh_rps_for_ltref(s, s.currentPoc, rps);
    const uint8_t* set;
    if (s.hierarchicalMode || s.bHierRps) {
        program_sh_rps_hierarchical(s, s.currentPoc, own, dpb);
        set = own;
    } else {
        if (s.rpsExplicitRequest[s.pass & 1] || (sliceType != 2 && s.singleRefRequest)) {
            memset(own, 0, kSetBytes);
            orvoPut32(own, kNumNegative, 1);
            // One picture before the current one: LSB 12 and singleRefPoc 9 give delta 2.
            orvoPut32(own, kDeltaS0, static_cast<uint32_t>(lsb) - s.singleRefPoc - 1);
            own[kUsedS0] = 1;
            HevcFillDerived(own);
        }
        set = setOf(rps, idx % kMaxSets);
        // In the two cases above `own` already holds the single-picture set, which
        // HevcKeepHeldReferences could overwrite.
        if (!s.rpsExplicitRequest[s.pass & 1] && !(sliceType != 2 && s.singleRefRequest) &&
            HevcKeepHeldReferences(s, sliceType, set, own, dpb)) {
            set = own;
            s.ownHeldSet = 1;
        }
    }
    const uint32_t neg = orvoGet32(set, kNumNegativePics) % (kMaxPics + 1),
                   pos = orvoGet32(set, kNumPositivePics) % (kMaxPics + 1);
    const uint32_t lts = orvoGet32(lt, kNumLtSps) + orvoGet32(lt, kNumLtPics);
    uint32_t total = 0;
    for (uint32_t i = 0; i < neg; ++i) total += set[kUsedS0Derived + i] != 0;
    for (uint32_t i = 0; i < pos; ++i) total += set[kUsedS1Derived + i] != 0;
    for (uint32_t i = 0; i < lts && i < kMaxPics; ++i) total += orvoGet32(lt, kUsedByCurrPicLt + 4 * i) != 0;
    s.NumPocTotalCurr = total;
    memset(s.PocStCurrBefore, 0, sizeof s.PocStCurrBefore);
    memset(s.PocStCurrAfter, 0, sizeof s.PocStCurrAfter);
    memset(s.PocStFoll, 0, sizeof s.PocStFoll);
    uint32_t before = 0, after = 0, foll = 0;
    for (uint32_t i = 0; i < neg; ++i) {
        const uint32_t poc = s.currentPoc + orvoGet32(set, kDeltaPocS0 + 4 * i);
        if (set[kUsedS0Derived + i]) s.PocStCurrBefore[before++] = poc;
        else s.PocStFoll[foll++] = poc;
    }
    // The negative side alone can bring PocStFoll to 16 entries, so the loop ends there.
    for (uint32_t i = 0; i < pos && foll < kMaxPics; ++i) {
        const uint32_t poc = s.currentPoc + orvoGet32(set, kDeltaPocS1 + 4 * i);
        if (set[kUsedS1Derived + i]) s.PocStCurrAfter[after++] = poc;
        else s.PocStFoll[foll++] = poc;
    }
    s.NumPocStCurrBefore = before;
    s.NumPocStCurrAfter = after;
    s.NumPocStFoll = foll;
    uint32_t curr = 0, follLt = 0;
    for (uint32_t i = 0; i < lts && i < kMaxPics; ++i) {
        uint32_t pocLt = orvoGet32(lt, kPocLsbLtDerived + 4 * i);
        const bool msb = lt[kMsbPresent + i];
        // With the MSB known, the entry becomes a full POC: at POC 300 with LSB 44, a range of 256
        // and cycle 1, LSB 40 gives 40 + 300 - 256 - 44 = 40. Otherwise the LSBs alone are stored,
        // and the flag kept beside each entry tells the two apart.
        if (msb)
            pocLt += s.currentPoc - s.MaxPicOrderCntLsb * orvoGet32(lt, kDeltaPocMsbCycleLt + 4 * i) -
                     static_cast<uint32_t>(lsb);
        if (orvoGet32(lt, kUsedByCurrPicLt + 4 * i)) {
            s.PocLtCurr[curr] = pocLt;
            s.CurrDeltaPocMsbPresentFlag[curr++] = msb;
        } else {
            s.PocLtFoll[follLt] = pocLt;
            s.FollDeltaPocMsbPresentFlag[follLt++] = msb;
        }
    }
    // The long-term lists are not cleared as the short-term ones are, so entries past these counts
    // may be left from an earlier picture.
    s.NumPocLtCurr = curr;
    s.NumPocLtFoll = follLt;
}
