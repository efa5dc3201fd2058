// The H.264 picture buffer's frame flow (see h264_dpb.h).
#include "encoder/dpb/h264_dpb.h"

#include <string.h>

#include "encoder/flow/orvo_commands.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

namespace {
using namespace orvo_frameinfo;
constexpr uint32_t kNone = kDpbNoIndex;
constexpr uint32_t kRcFrameTypeRequest = 72, kRcMarkNonRefP = 76, kRcHoldQp = 1784, kRcResetRc = 1785;

struct LevelLimit {
    uint32_t level, maxDpbMbs;
};
constexpr LevelLimit kLevels[] = {{10, 396},   {11, 900},    {12, 2376},   {13, 2376},  {20, 2376},  {21, 4752},
                                  {22, 8100},  {30, 8100},   {31, 18000},  {32, 20480}, {40, 32768}, {41, 32768},
                                  {42, 34816}, {50, 110400}, {51, 184320}, {52, 184320}};
// Types 0 and 8 count as intra here but leave the list standing; only 3 and 9 restart it in
// ManageWithReferences.
bool intraKind(uint32_t type) { return type == 0 || type == 3 || type == 8 || type == 9; }
bool valid(uint32_t position) { return position != kNone; }
}  // namespace

uint32_t H264VideoEncoderDPB::Capacity(uint32_t level, uint32_t frameMbs) {
    // The level must match a table entry exactly; another code gets 2. At level 40 a 1920x1080
    // picture counts 120 * 67 = 8040 macroblocks, and 32768 / 8040 gives 4. At level 51 the
    // quotient 22 is cut to 16, the most a context can hold. A picture larger than the level's
    // limit gives 0.
    for (const LevelLimit& l : kLevels)
        if (l.level == level) {
            if (frameMbs == 0) return 16;
            const uint32_t n = l.maxDpbMbs / frameMbs;
            return n < 16 ? n : 16;
        }
    return 2;
}

H264VideoEncoderDPB::H264VideoEncoderDPB(uint32_t w, uint32_t h, uint32_t prof, uint32_t lev, uint32_t id, bool dual,
                                         uint32_t bitDepth)
    : CORVOCommonDPB(Capacity(lev, (w / 16) * (h / 16)), w, h, id, dual, bitDepth) {
    // The base starts both at 0 and prints them when it refuses a reference count.
    profile = prof;
    level = lev;
}

// The references into the hand-over record; false when one is missing.
bool H264VideoEncoderDPB::resolve(ReferenceFrameInfoData* info, uint32_t L0a, uint32_t L0b, uint32_t L1a) {
    // Each row ties a position to its list, its entry, the member that keeps the store for
    // reorder, and the message for a missing one.
    struct Slot {
        uint32_t position, list, k;
        DPBEntry** keep;
        const char* missing;
    } slots[3] = {{L0a, 0, 0, &m_refL0a, "DPBBuffer ERROR: ref == NULL 2\n"},
                  {L0b, 0, 1, &m_refL0b, "DPBBuffer ERROR: m_refL1 == NULL 2\n"},
                  {L1a, 1, 0, &m_refL1, "DPBBuffer ERROR: m_refL1 == NULL 3\n"}};
    for (const Slot& s : slots) {
        *s.keep = nullptr;
        if (!valid(s.position)) {
            // Clearing the msb address is enough, as setRefPointers then writes the lsb and chroma
            // addresses as 0.
            info->refMsb[s.list][s.k] = 0;
            continue;
        }
        // A failure here leaves the rows before it already written to the record; the caller then
        // skips setRefPointers, so they do not reach the picture parameters.
        DPBEntry* e = DPBGetFrameRequested(s.position);
        if (!e) {
            CLogger::Print(
                "DPBGetFrameRequested ERROR: temp == NULL and i < IndexReferenceFrameToBeUsed -> cannot be\n");
            CLogger::Print(s.missing);
            return false;
        }
        *s.keep = e;
        info->refMsb[s.list][s.k] = e->msbAddr;
        info->refLsb[s.list][s.k] = e->lsbAddr;
        info->refLowRes[s.list][s.k] = e->lowResLuma;
        info->refFrameId[s.list][s.k] = e->frameNumber;
    }
    return true;
}

// A broken list is reported, not mended: the walk over the stores from
// the head to the tail, then back, names the first missing link, and the
// frame goes on.
void H264VideoEncoderDPB::checkLinks() const {
    const DPBContext& c = *m_ctx;
    const DPBEntry* e = &c.entries[c.head < kDpbStores ? c.head : 0];
    // num_ref_frame + 1 stores have num_ref_frame links, so a list for 4 references takes four
    // steps each way. A link is checked before it is used as an index.
    for (uint32_t i = 0; i < c.num_ref_frame; ++i) {
        if (e->next < 0 || e->next >= static_cast<int8_t>(kDpbStores)) {
            CLogger::Print("DPBBuffer ERROR: next cannot be NULL.\n");
            return;
        }
        e = &c.entries[e->next];
    }
    for (uint32_t i = 0; i < c.num_ref_frame; ++i) {
        if (e->previous < 0 || e->previous >= static_cast<int8_t>(kDpbStores)) {
            CLogger::Print("DPBBuffer ERROR: previous cannot be NULL.\n");
            break;
        }
        e = &c.entries[e->previous];
    }
}

// abs_diff_pic_num_minus1 of the chosen references: the first from the
// current picture, the second from the one placed first.
bool H264VideoEncoderDPB::reorder(ReferenceFrameInfoData* info, uint32_t L0a, uint32_t L0b, uint32_t type) {
    // picNum is stored with the same modulo, so the differences below compare like with like.
    const uint32_t cur = m_ctx->FrameNumberFromIDR % 65535;
    // Position 1 is already second in list 0, so only a position beyond it needs a command.
    const bool second = valid(L0b) && L0b > 1;
    if (L0a != 0 && second) {
        CLogger::Print(
            "DPBBuffer ERROR: IndexReferenceFrameToBeUsed %d && IndexReferenceFrameToBeUsedL1 %d -> not yet "
            "supported...\n",
            kNone, L0b);
        return false;
    }
    // Type 0 stands for no reordering, so values left from an earlier frame do not count.
    info->reorderType[0] = info->reorderType[1] = 0;
    auto first = [&]() {
        // The position may name a free store, which has no valid picture number to refer to.
        if (!m_refL0a || m_refL0a->reference_type != DPB_SHORT_TERM) {
            CLogger::Print("DPBBuffer ERROR: L0a PictureTypeToReorder Invalid (%x)-> cannot be\n",
                           m_refL0a ? m_refL0a->reference_type : 0);
            return false;
        }
        info->reorderType[0] = m_refL0a->reference_type;
        // With cur 5 and a reference of picNum 3 the value is 5 - 3 - 1 = 1; the picture just
        // before the current one gives 0.
        info->reorderValue[0] = cur - m_refL0a->picNum - 1;
        return true;
    };
    if (L0a != 0 && type != 2 && type != 11 && !first()) return false;
    if (second) {
        // Reordering commands fill list 0 from its start, so entry 1 can be placed only after a
        // command for entry 0, even when L0a is 0 and already in place.
        if (!first()) return false;
        if (!m_refL0b || m_refL0b->reference_type != DPB_SHORT_TERM) {
            CLogger::Print("DPBBuffer ERROR: L0b PictureTypeToReorder Invalid (%x)-> cannot be\n",
                           m_refL0b ? m_refL0b->reference_type : 0);
            return false;
        }
        info->reorderType[1] = m_refL0b->reference_type;
        // Counts from the picture placed by the first command: picNum 4 there and 2 here give 4 -
        // 2 - 1 = 1.
        info->reorderValue[1] = m_refL0a->picNum - m_refL0b->picNum - 1;
    }
    return true;
}

// An IDR (or intra kind 9) starts the list again: the picture in store 0,
// store 1 handed out as list-0 entry 0 (nothing when the list holds no
// reference stores).
void H264VideoEncoderDPB::intraRefresh(ReferenceFrameInfoData* info, uint32_t frameNumber, uint8_t* pic) {
    DPBContext& c = *m_ctx;
    // Frees all stores in use and puts the list back in index order, which is why stores 0 and 1
    // can be named directly below.
    ResetList();
    c.FrameNumberFromIDR = c.head = c.shortTermCount = 0;
    m_refL0a = c.num_ref_frame >= 1 ? &c.entries[1] : nullptr;
    info->refMsb[0][0] = m_refL0a ? m_refL0a->msbAddr : 0;
    info->refLsb[0][0] = m_refL0a ? m_refL0a->lsbAddr : 0;
    info->refLowRes[0][0] = m_refL0a ? m_refL0a->lowResLuma : 0;
    info->refMsb[0][1] = info->refMsb[1][0] = 0;
    m_refL0b = m_refL1 = nullptr;
    m_rec = entry(static_cast<int8_t>(c.head));
    info->recMsb = m_rec->msbAddr;
    info->recLsb = m_rec->lsbAddr;
    info->recLowRes = m_rec->lowResLuma;
    info->reorderType[0] = info->reorderType[1] = 0;
    m_rec->picNum = 0;
    // With the counters at 0 and m_rec at the head, this neither moves a store nor evicts one; it
    // marks the picture and counts it.
    StoreShortTerm(info, frameNumber);
    setRefPointers(pic, info);
}

uint32_t H264VideoEncoderDPB::ManageDPBBuffer(CRateControlCore* rc, uint8_t* fi, uint8_t* rcUpdate,
                                              ReferenceFrameInfoData* info, uint32_t period, int32_t excluded,
                                              uint32_t fpsFrameNumber, uint8_t* pic) {
    DPBContext& c = *m_ctx;
    // A frame refused here still advances FrameNumberFromIDR, as do the failures further down. pic
    // is not tested because setRefPointers returns on null.
    if (!fi || !info || !rcUpdate) {
        CLogger::Print("DPBBuffer ERROR: CurrentFrameSettings == NULL\n");
        c.FrameNumberFromIDR += 1;
        return kNone;
    }
    m_refL0a = m_refL0b = m_rec = nullptr;
    RCFrameInfo r{};
    r.frameNumber = orvoGet32(fi, kFrameNumber);
    r.frameType = orvoGet32(fi, kFrameType);
    memcpy(&r.timeStamp, fi + kTimeStamp, 8);
    r.timeScale = static_cast<int32_t>(orvoGet32(fi, kTimeScale));
    r.frameTypeRequest = orvoGet32(rcUpdate, kRcFrameTypeRequest);
    r.markNonRefP = rcUpdate[kRcMarkNonRefP];
    r.bitRate = orvoGet32(rcUpdate, 0);
    r.holdQpFlag = rcUpdate[kRcHoldQp];
    r.resetRc = rcUpdate[kRcResetRc];
    // True for the frame after each multiple of the period: with period 30, frames 1, 31 and 61.
    // Period 0 leaves only frame 1, and period 1 none.
    r.periodStart = (period ? r.frameNumber % period : r.frameNumber) == 1;
    r.excludedBlockCount = static_cast<uint32_t>(excluded);
    bool nonReference = false;
    // Without a rate controller all three stay absent; DPBSanityCheck then turns L0a into position
    // 0 unless the period is 1.
    uint32_t L0a = kNone, L0b = kNone, L1a = kNone;
    if (rc) {
        rc->calcFPSinstantaneous(&r, fpsFrameNumber, 0);
        int flags = 0;
        nonReference = rc->getIsThisFrameMarkedAsNonReference(&r, &flags);
        // The mark goes into r before the positions are asked for, since those calls receive r.
        r.isNonReference = nonReference;
        info->nonReference = nonReference;
        L0a = rc->getFrameIndexReferenceFrameL00(&r);
        L0b = rc->getFrameIndexReferenceFrameL01(&r);
        L1a = rc->getFrameIndexReferenceFrameL10(&r);
        rc->setRateControlFrameInfo(&r, fi, 0);
    }
    return ManageWithReferences(info, period, pic, r.frameNumber, r.frameType, L0a, L0b, L1a, nonReference);
}

uint32_t H264VideoEncoderDPB::ManageWithReferences(ReferenceFrameInfoData* info, uint32_t period, uint8_t* pic,
                                                   uint32_t frameNumber, uint32_t type, uint32_t L0a, uint32_t L0b,
                                                   uint32_t L1a, bool nonReference) {
    DPBContext& c = *m_ctx;
    m_refL0a = m_refL0b = m_rec = nullptr;
    // Intra kinds override whatever positions came in, and only L0a keeps a value.
    if (intraKind(type)) L0a = 0, L0b = L1a = kNone;
    if (period != 1) DPBSanityCheck(&nonReference, &L0a, frameNumber, type);
    // Taken after the check, so the caller gets the corrected position and not the one requested.
    uint32_t result = L0a;
    if (type == 3 || type == 9) {
        intraRefresh(info, frameNumber, pic);
        result = kNone;
    } else {
        checkLinks();
        HandOutResults(info);
        // The order matters: reorder reads the stores that resolve found, and CheckRec sets m_rec.
        // The first failure ends the chain, and the picture parameters are then not written.
        if (!resolve(info, L0a, L0b, L1a) || !reorder(info, L0a, L0b, type) || !CheckRec()) {
            result = kNone;
        } else {
            info->recMsb = m_rec->msbAddr;
            info->recLsb = m_rec->lsbAddr;
            info->recLowRes = m_rec->lowResLuma;
            m_rec->frameType = type;
            // A non-reference picture stays in the tail and remains free, so the next frame takes
            // the same store.
            if (nonReference) {
                info->nonReference = 1;
                m_rec->frameNumber = frameNumber;
            } else {
                // Must precede StoreShortTerm and the increment below: the picture is numbered
                // with the count that reorder used as cur.
                m_rec->picNum = c.FrameNumberFromIDR % 65535;
                StoreShortTerm(info, frameNumber);
            }
            setRefPointers(pic, info);
        }
    }
    // Advances for failed and non-reference frames too, so it counts frames since the refresh and
    // not stored pictures.
    c.FrameNumberFromIDR += 1;
    return result;
}
