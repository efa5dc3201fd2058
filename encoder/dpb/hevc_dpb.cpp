// The HEVC picture buffer's frame flow: the frame's rate-control
// information and data-rate limits, the non-reference test, the reference
// positions (from the rate controller, or from the POC lists), the intra
// refresh, the references resolved into the hand-over record, the
// reconstruction's store and the picture parameters.
#include "encoder/dpb/hevc_dpb.h"

#include <string.h>

#include "encoder/flow/orvo_commands.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

namespace {

using namespace orvo_frameinfo;
constexpr uint32_t kNone = kDpbNoIndex;
constexpr uint32_t kPicFrameNumber = 0x920, kPicFrameType = 0x924;
constexpr uint32_t kRcFrameTypeRequest = 72, kRcMarkNonRefP = 76, kRcHoldQp = 1784, kRcResetRc = 1785;

void putF(uint8_t* p, uint32_t at, float v) { memcpy(p + at, &v, 4); }

// The types that restart the list. Types 0 and 8 are intra as well but go through the normal store
// flow.
bool intraRefresh(uint32_t type) { return type == 3 || type == 9; }
bool intraKind(uint32_t type) { return type == 0 || type == 3 || type == 8 || type == 9; }

}  // namespace

H265VideoEncoderDPB::H265VideoEncoderDPB(uint32_t w, uint32_t h, uint32_t id, bool dual, uint32_t bitDepth, bool pocs)
    : CORVOCommonDPB(4, w, h, id, dual, bitDepth), m_snapshotCtx(&snapshot[0]), pocListDriven(pocs) {
    memset(snapshot, 0, sizeof snapshot);
}

void H265VideoEncoderDPB::SelectPass(uint32_t pass) {
    // The snapshot has to follow the pass, or DPBContextBookkeeping would copy between contexts of
    // different passes. The base method is not virtual, so the switch must be called on this type.
    CORVOCommonDPB::SelectPass(pass);
    m_snapshotCtx = &snapshot[currentPass];
}

void H265VideoEncoderDPB::DPBContextBookkeeping(bool frameDropped) {
    // A dropped frame puts the whole context back: links, marks, counters and the host's
    // addresses. The snapshot starts zeroed and ProvideReferenceFrames does not fill it, so a call
    // with false must come before the first call with true.
    if (frameDropped) memcpy(m_ctx, m_snapshotCtx, sizeof *m_ctx);
    else memcpy(m_snapshotCtx, m_ctx, sizeof *m_ctx);
}

DPBEntry* H265VideoEncoderDPB::DPBFindEntryFromPOC(int32_t poc) {
    // The reference mark is not looked at, so a free store that still carries the POC is found
    // too. The step limit ends the walk even if the links form a loop.
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next))
        if (e->poc == poc) return e;
    CLogger::Print("DPBFindEntryFromPOC ERROR: finding entry for poc = %d temp == NULL\n", poc);
    return nullptr;
}

// The pictures of one POC list stay references; false when one is missing.
bool H265VideoEncoderDPB::keepPocList(const int32_t* pocs) {
    // The list ends at the first -1 or after four entries; an empty one succeeds. Marks set before
    // a missing POC stay set.
    for (int k = 0; k < 4 && pocs[k] != -1; ++k) {
        DPBEntry* e = DPBFindEntryFromPOC(pocs[k]);
        if (!e) return false;
        e->reference_type = DPB_SHORT_TERM;
    }
    return true;
}

// The position of the first short-term picture of that POC, or the list
// length when there is none.
uint32_t H265VideoEncoderDPB::positionOfPoc(int32_t poc) {
    // For a POC not held in a list of five stores the result is 5. As L0[0] that is pulled to 0 by
    // DPBSanityCheck; in another entry it makes resolve fail, since the walk runs off the end.
    uint32_t position = 0;
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (; e && position < kDpbStores; e = entry(e->next), ++position)
        if (e->reference_type == DPB_SHORT_TERM && e->poc == poc) return position;
    return position;
}

bool H265VideoEncoderDPB::pocListCleanUp(const H265ManageDPBBufferParams* p, uint32_t type, uint32_t* L0, uint32_t* L1,
                                         bool lowResByOwnStage) {
    // All marks are dropped first, then the kept POCs get theirs back, so a picture named in no
    // list becomes free.
    for (uint32_t i = 0; i <= m_ctx->num_ref_frame && i < kDpbStores; ++i)
        m_ctx->entries[i].reference_type = DPB_INVALID;
    const bool bi = type == 2 || type == 11;
    // A POC the list does not hold fails the frame, not the encoder.
    if (!keepPocList(p->keepPocs) || !keepPocList(p->l0Pocs) || (bi && !keepPocList(p->l1Pocs))) return false;
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t walked = 0; e && walked < m_ctx->num_ref_frame; ++walked) {
        // Read before the move, because RemoveDPBEntry clears the links of e.
        DPBEntry* following = entry(e->next);
        // Unused stores go to the end while the kept ones hold their order. With a, b, c, d and
        // tail e, dropping b gives a, c, d, e, b. The walk stops after num_ref_frame stores, so
        // those it has moved are not visited again.
        if (e->reference_type == DPB_INVALID && following) {
            if (!RemoveDPBEntry(e)) {
                CLogger::Print("DPBBuffer ERROR: RemoveDPBEntry failed\n");
                return false;
            }
            AppendDPBEntry(e);
        }
        e = following;
    }
    // Positions are looked up only now, since the moves above changed them.
    if (type == 1 || bi) {
        L0[0] = positionOfPoc(p->l0Pocs[0]);
        for (int k = 1; k < 4 && !lowResByOwnStage; ++k)
            if (p->l0Pocs[k] != -1) L0[k] = positionOfPoc(p->l0Pocs[k]);
    }
    if (bi) {
        L1[0] = positionOfPoc(p->l1Pocs[0]);
        for (int k = 1; k < 4; ++k)
            if (p->l1Pocs[k] != -1) L1[k] = positionOfPoc(p->l1Pocs[k]);
    }
    return true;
}

// The frame's data-rate limits into its frame information, the frame's
// bit rate capped by them (windows beyond 8 s are scaled to 8 s).
void H265VideoEncoderDPB::dataRateLimits(H265ManageDPBBufferParams* p, RCFrameInfo* info) {
    using namespace orvo_rclimits;
    uint8_t* fi = p->CurrentFrameSettings;
    uint8_t* rc = p->rcUpdate;
    // R carries over from the first limit to the second, so the tighter of the two decides.
    uint32_t R = orvoGet32(rc, kBitRate);
    const uint32_t sizes[2] = {kLimitASizeBytes, kLimitBSizeBytes},
                   ticks[2] = {kLimitADurationTicks, kLimitBDurationTicks};
    const uint32_t durationsAt[2] = {kLimitADuration, kLimitBDuration}, sizesAt[2] = {kLimitASize, kLimitBSize};
    for (int l = 0; l < 2; ++l) {
        // The durations come in units of 1/10000 second and the sizes in bytes.
        float D = static_cast<float>(orvoGet32(rc, ticks[l])) / 10000.0f;
        const uint32_t bits = orvoGet32(rc, sizes[l]) * 8u;
        float S = static_cast<float>(bits);
        // A limit with no duration or no size caps nothing, but its values are still written to
        // the frame information.
        if (D > 0 && bits) {
            if (D > 8.0f) {
                // Scaling size and duration together keeps the rate: 20000000 bits in 10 s become
                // 16000000 in 8 s, both 2000000 bits per second. A bit rate of 3000000 would be
                // cut to 2000000.
                S = S * 8.0f / D;
                D = 8.0f;
            }
            const double cap = static_cast<double>(S) / static_cast<double>(D);
            if (static_cast<double>(R) > cap) {
                R = static_cast<uint32_t>(cap);
                // The capped rate goes back into the update record as well as into the frame
                // information, so whoever reads that record later sees the lower rate.
                memcpy(rc + kBitRate, &R, 4);
                info->bitRate = R;
            }
        }
        putF(fi, durationsAt[l], D);
        putF(fi, sizesAt[l], S);
    }
}

// The references into the hand-over record; false when one is missing.
bool H265VideoEncoderDPB::resolve(H265ManageDPBBufferParams* p, const uint32_t* L0, const uint32_t* L1, uint32_t type,
                                  bool lowResByOwnStage) {
    ReferenceFrameInfoData* info = p->info;
    const uint32_t* lists[2] = {L0, L1};
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 4; ++k) {
            const uint32_t position = lists[l][k];
            if (position == kNone) {
                // Only the msb address marks an entry as absent; the other fields may keep older
                // values, and setRefPointers allows for that.
                info->refMsb[l][k] = 0;
                continue;
            }
            DPBEntry* e = DPBGetFrameRequested(position);
            if (!e) {
                CLogger::Print(
                    "DPBGetFrameRequested ERROR: temp == NULL and i < IndexReferenceFrameToBeUsed -> cannot "
                    "be\n");
                CLogger::Print(l ? "DPBBuffer ERROR: ref == NULL 3\n" : "DPBBuffer ERROR: ref == NULL 2\n");
                return false;
            }
            info->refMsb[l][k] = e->msbAddr;
            info->refLsb[l][k] = e->lsbAddr;
            // The identifier is a POC when the POC lists drive the buffer and a frame number
            // otherwise, so readers of refFrameId must know the mode.
            info->refFrameId[l][k] = pocListDriven ? static_cast<uint32_t>(e->poc) : e->frameNumber;
            // The outputs run through list 0 and then list 1: list 1 entry 2 is output 4 + 2 = 6.
            // A null pointer means the caller does not want the value.
            if (p->refStoreOut[4 * l + k]) *p->refStoreOut[4 * l + k] = e->shortTermAtStore;
            // In the low-resolution stage lowResSearch has already chosen these fields, and
            // writing them here would undo that choice; type 0 is the exception.
            if (type == 0 || !lowResByOwnStage) info->refLowRes[l][k] = e->lowResLuma;
        }
    return true;
}

uint32_t H265VideoEncoderDPB::ManageDPBBuffer(H265ManageDPBBufferParams* p, bool lowResByOwnStage) {
    uint32_t L0[4] = {kNone, kNone, kNone, kNone}, L1[4] = {kNone, kNone, kNone, kNone};
    bool nonReference = false;
    uint32_t result = kNone;
    DPBContext& c = *m_ctx;
    ReferenceFrameInfoData* info = p ? p->info : nullptr;
    uint8_t* fi = p ? p->CurrentFrameSettings : nullptr;
    // fi is null whenever p is, so p->rcUpdate is read only through a valid p.
    if (!fi || !info || !p->rcUpdate) {
        CLogger::Print("DPBBuffer ERROR: CurrentFrameSettings == NULL\n");
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    m_rec = nullptr;
    RCFrameInfo rcInfo{};
    rcInfo.frameNumber = orvoGet32(fi, kFrameNumber);
    rcInfo.frameType = orvoGet32(fi, kFrameType);
    memcpy(&rcInfo.timeStamp, fi + kTimeStamp, 8);
    rcInfo.timeScale = static_cast<int32_t>(orvoGet32(fi, kTimeScale));
    rcInfo.frameTypeRequest = orvoGet32(p->rcUpdate, kRcFrameTypeRequest);
    rcInfo.markNonRefP = p->rcUpdate[kRcMarkNonRefP];
    rcInfo.bitRate = orvoGet32(p->rcUpdate, orvo_rclimits::kBitRate);
    rcInfo.holdQpFlag = p->rcUpdate[kRcHoldQp];
    rcInfo.resetRc = p->rcUpdate[kRcResetRc];
    rcInfo.rcIndex = p->rcContext;
    const uint32_t period = p->ui32IdrPeriod;
    // Period 30 gives frames 1, 31 and 61; period 0 gives only frame 1.
    rcInfo.periodStart = (period ? rcInfo.frameNumber % period : rcInfo.frameNumber) == 1;
    rcInfo.excludedBlockCount = p->excludedBlockCount;
    rcInfo.sequenceValue = orvoGet16(fi, kTempIdA);
    // Needs the bit rate already read, as it may lower it, and must run before the rate controller
    // is handed rcInfo.
    dataRateLimits(p, &rcInfo);
    const uint32_t type = rcInfo.frameType;
    bool ok = true;
    // With period 1 or no rate controller the positions stay absent, and the POC clean-up is
    // skipped too.
    if (period != 1 && p->rc) {
        CRateControlCore& rc = *p->rc;
        rc.rcIndex = static_cast<uint8_t>(p->rcContext & 1);
        rc.calcFPSinstantaneous(&rcInfo, p->fpsFrameNumber, p->rcContext);
        // The flags travel through the caller's variable, so what the rate controller leaves there
        // for one frame is its input for the next.
        int flags = p->nonRefFlags ? *p->nonRefFlags : 0;
        nonReference = rc.getIsThisFrameMarkedAsNonReference(&rcInfo, &flags);
        if (p->nonRefFlags) *p->nonRefFlags = flags;
        // Kept as the origin for the distance reported below; type 9 does not move it.
        if (type == 3) lastIntraFrameNumber = rcInfo.frameNumber;
        rcInfo.isNonReference = nonReference;
        info->nonReference = nonReference;
        if (!pocListDriven) {
            L0[0] = rc.getFrameIndexReferenceFrameL00(&rcInfo);
            L1[0] = rc.getFrameIndexReferenceFrameL10(&rcInfo);
            // The low-resolution stage asks only for entry 0 of each list.
            if (!lowResByOwnStage) {
                L0[1] = rc.getFrameIndexReferenceFrameL01(&rcInfo);
                L0[2] = rc.getFrameIndexReferenceFrameL02(&rcInfo);
                L0[3] = rc.getFrameIndexReferenceFrameL03(&rcInfo);
                L1[1] = rc.getFrameIndexReferenceFrameL11(&rcInfo);
                L1[2] = rc.getFrameIndexReferenceFrameL12(&rcInfo);
                L1[3] = rc.getFrameIndexReferenceFrameL13(&rcInfo);
            }
        } else if (type == 0 || type == 1 || type == 2 || type == 11) {
            // A failure is only noted here, so the frame still passes through
            // setRateControlFrameInfo and the outputs are still set.
            ok = pocListCleanUp(p, type, L0, L1, lowResByOwnStage);
        }
    }
    if (p->rc) p->rc->setRateControlFrameInfo(&rcInfo, fi, static_cast<int>(p->rcContext));
    // Comes after both ways of choosing positions, so an intra frame ends with L0[0] at 0 and
    // nothing else.
    if (intraKind(type)) {
        L0[0] = 0;
        for (int k = 1; k < 4; ++k) L0[k] = kNone;
        for (uint32_t& x : L1) x = kNone;
    }
    if (p->frameNumberOut) *p->frameNumberOut = rcInfo.frameNumber;
    // Cleared before the first early return below, so a failed frame reports zeros and not values
    // from an earlier frame.
    for (uint32_t* out : p->refStoreOut)
        if (out) *out = 0;
    if (!ok) {
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    // Only L0[0] is corrected; a bad position in another entry fails in resolve.
    if (period != 1) DPBSanityCheck(&nonReference, &L0[0], rcInfo.frameNumber, type);
    const uint16_t tempA = orvoGet16(fi, kTempIdA), tempB = orvoGet16(fi, kTempIdB);
    // Applied to non-reference pictures as well, because lowResSearch also looks at the type of
    // stores in the free tail.
    auto fill = [&](DPBEntry* e) {
        e->poc = p->currentPoc;
        e->temporalIdA = tempA;
        e->temporalIdB = tempB;
        e->frameType = type;
    };
    if (intraRefresh(type)) {
        ResetList();
        // Zeroed before StoreShortTerm, which would otherwise judge the list full by the old count
        // and free its tail.
        c.FrameNumberFromIDR = c.head = c.shortTermCount = 0;
        for (int k = 1; k < 4; ++k) info->refMsb[0][k] = 0;
        for (uint64_t& msb : info->refMsb[1]) msb = 0;
        m_rec = entry(static_cast<int8_t>(c.head));
        info->recMsb = m_rec->msbAddr;
        info->recLsb = m_rec->lsbAddr;
        info->recLowRes = m_rec->lowResLuma;
        m_rec->picNum = 0;
        fill(m_rec);
        StoreShortTerm(info, rcInfo.frameNumber);
        setRefPointers(p->pic, info);
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    // Comes before resolve, so a frame that fails later has still used up its result set.
    HandOutResults(info);
    if (!resolve(p, L0, L1, type, lowResByOwnStage)) {
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    // With the last type 3 frame at 30 and a reference at frame 33 this reports 3. In POC mode it
    // reports the reference's POC itself.
    if (p->l0aDistanceOut && L0[0] != kNone)
        *p->l0aDistanceOut = pocListDriven ? static_cast<int32_t>(info->refFrameId[0][0])
                                           : static_cast<int32_t>(info->refFrameId[0][0] - lastIntraFrameNumber);
    if (!CheckRec()) {
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    info->recMsb = m_rec->msbAddr;
    info->recLsb = m_rec->lsbAddr;
    info->recLowRes = m_rec->lowResLuma;
    fill(m_rec);
    // A non-reference picture keeps its place in the tail, still free, and the next frame
    // overwrites it.
    if (nonReference) {
        info->nonReference = 1;
        m_rec->frameNumber = rcInfo.frameNumber;
    } else {
        m_rec->picNum = c.FrameNumberFromIDR;
        // Read before StoreShortTerm raises the count: the refresh picture has 0 and the next
        // stored picture gets 1. resolve later hands this number out through refStoreOut.
        m_rec->shortTermAtStore = c.shortTermCount;
        StoreShortTerm(info, rcInfo.frameNumber);
    }
    setRefPointers(p->pic, info);
    // The position is the one resolved before the store moved to the front; it no longer names the
    // same picture in the list as it now stands.
    result = L0[0];
    c.FrameNumberFromIDR += 1;
    return result;
}

// The nearest pictures by frame number, over every store of the list, free
// or not (a non-reference picture still in the free tail counts).
void H265VideoEncoderDPB::lowResSearch(H265ManageDPBBufferParams* p, bool* found) {
    ReferenceFrameInfoData* info = p->info;
    // Zero means nothing found, which also covers the early returns below.
    info->refLowRes[0][0] = info->refLowRes[1][0] = 0;
    if (!p->pic) return;
    // Frame number and type come from the picture parameters, so these must be filled in before
    // the search.
    const uint32_t n = orvoGet32(p->pic, kPicFrameNumber), t = orvoGet32(p->pic, kPicFrameType);
    if (t != 1 && t != 2 && t != 11) return;
    auto anchor = [](uint32_t type) { return type == 0 || type == 1 || type == 3; };
    const DPBEntry *before = nullptr, *after = nullptr;
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next)) {
        // Type 2 may also use a stored type 11 picture; types 1 and 11 may not. For frame 12 with
        // frames 8 (type 1), 10 (type 11) and 16 (type 1) stored, type 2 gets 10 and 16, while
        // type 11 gets 8 and 16.
        const bool l0Kind = anchor(e->frameType) || (t == 2 && e->frameType == 11);
        if (l0Kind && e->frameNumber < n && (!before || e->frameNumber >= before->frameNumber)) before = e;
        const bool l1Kind = anchor(e->frameType) || (t == 2 && e->frameType == 11);
        // Type 1 takes no later picture. The window of 100 leaves out stores with far higher
        // numbers: for frame 12 it accepts 13 to 111.
        if (t != 1 && l1Kind && e->frameNumber > n && e->frameNumber < n + 100 &&
            (!after || e->frameNumber < after->frameNumber))
            after = e;
    }
    if (before) info->refLowRes[0][0] = before->lowResLuma;
    if (after) info->refLowRes[1][0] = after->lowResLuma;
    if (found) {
        found[0] = info->refLowRes[0][0] != 0;
        found[1] = info->refLowRes[1][0] != 0;
    }
}

uint32_t H265VideoEncoderDPB::ManageLrmeDPBBuffer(H265ManageDPBBufferParams* p, bool* found) {
    if (found) found[0] = found[1] = false;
    // The search has to run first, as ManageDPBBuffer reorders the stores and writes the current
    // picture into one of them.
    if (p && p->info) lowResSearch(p, found);
    // The rest is the pipe stage's flow with list-0 and list-1 entry 0 only
    // and the low-resolution fields the search chose.
    return ManageDPBBuffer(p, true);
}

uint32_t H265VideoEncoderDPB::getValidRefPocForP(bool excludeOne, uint32_t curPoc, uint32_t maxLayer,
                                                 uint32_t* layerOut, uint32_t excludeDistance, uint32_t minPoc) {
    // Takes the first match in list order, which is the most recently stored one and not
    // necessarily the nearest POC. maxLayer is inclusive. With curPoc 10 and excludeDistance 0,
    // excludeOne passes over POC 9. Without a match layerOut is left alone.
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next)) {
        const uint32_t poc = static_cast<uint32_t>(e->poc);
        const bool kind = e->frameType == 0 || e->frameType == 1 || e->frameType == 3;
        if (e->reference_type != DPB_SHORT_TERM || !kind || poc >= curPoc || e->temporalIdA > maxLayer ||
            poc < minPoc || (excludeOne && poc == curPoc - excludeDistance - 1))
            continue;
        if (layerOut) *layerOut = e->temporalIdA;
        return poc;
    }
    return 0xFFFFFFFFu;
}

bool H265VideoEncoderDPB::holdsPoc(int32_t poc) {
    // Counts only pictures marked as references and logs nothing, unlike DPBFindEntryFromPOC, so
    // it suits a plain query.
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next))
        if (e->reference_type == DPB_SHORT_TERM && e->poc == poc) return true;
    return false;
}

uint32_t H265VideoEncoderDPB::nearestHeldPoc(uint32_t curPoc, bool after, uint32_t minPoc) {
    // All stores are compared, so list order does not matter. With POCs 4, 8 and 16 held and
    // curPoc 10, the result is 8 before and 16 after; a minPoc of 9 leaves nothing before.
    uint32_t best = 0xFFFFFFFFu;
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next)) {
        const uint32_t poc = static_cast<uint32_t>(e->poc);
        if (e->reference_type != DPB_SHORT_TERM || poc < minPoc || (after ? poc <= curPoc : poc >= curPoc)) continue;
        if (best == 0xFFFFFFFFu || (after ? poc < best : poc > best)) best = poc;
    }
    return best;
}

uint32_t H265VideoEncoderDPB::getValidRefPoc(bool excludeOne, bool after, uint32_t curPoc, uint32_t limitB,
                                             uint32_t* outB, uint32_t limitA, uint32_t* outA, uint32_t distance) {
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < kDpbStores; ++i, e = entry(e->next)) {
        const uint32_t poc = static_cast<uint32_t>(e->poc);
        const bool side = after ? poc > curPoc : poc < curPoc;
        // The excluded POC lies on the side being searched: with curPoc 8 and distance 1 it is 10
        // after and 6 before.
        const uint32_t skip = after ? curPoc + distance + 1 : curPoc - distance - 1;
        // Both limits are exclusive, unlike maxLayer in getValidRefPocForP. The reference test is
        // needed for the search after curPoc, where the POC -1 of a free store would read as
        // 0xFFFFFFFF and pass as later.
        if (e->reference_type != DPB_SHORT_TERM || !side || e->temporalIdB >= limitB || e->temporalIdA >= limitA ||
            (excludeOne && poc == skip))
            continue;
        if (outB) *outB = e->temporalIdB;
        if (outA) *outA = e->temporalIdA;
        return poc;
    }
    return 0xFFFFFFFFu;
}
