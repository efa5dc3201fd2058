// The shared decoded-picture-buffer operations: the host's buffers taken
// over per pass, the input checks, the list primitives and the hand-over
// of the chosen addresses to the encode command's picture parameters.
#include "encoder/dpb/common_dpb.h"

#include <string.h>

#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

// The low 32 bits of an address into the picture parameters.
void putLow(uint8_t* p, uint32_t at, uint64_t v) { orvoPut32(p, at, static_cast<uint32_t>(v)); }

// Counts the significant bits of v: 0 gives 0, 33 gives 6. For n tiles, bits(n - 1) is the
// exponent of the smallest power of two that covers them.
uint32_t bits(uint32_t v) {
    uint32_t b = 0;
    while (v) ++b, v >>= 1;
    return b;
}

}  // namespace

uint32_t CORVOCommonDPB::LumaMsbPlaneSize(uint32_t w, uint32_t h, uint32_t bitDepth) {
    // A 32x32 tile takes 32 * 32 * bitDepth / 8 = 128 * bitDepth bytes. Adding 35 rounds up h + 4
    // rather than h, so a height that is a multiple of 32 gets one more tile row. 1920x1080 at 8
    // bits gives 60 * 34 * 1024 = 2088960 bytes.
    return ((w + 31) / 32) * ((h + 35) / 32) * 128 * bitDepth;
}

uint32_t CORVOCommonDPB::LumaLsbPlaneSize(uint32_t w, uint32_t h) {
    const uint32_t tw = (w + 31) / 32, th = (h + 35) / 32;
    // Both sides of the tile grid are rounded up to a power of two: 60 x 34 tiles give 6 + 6 = 12,
    // hence 32 << 12 = 131072 bytes. The zero tests keep tw - 1 and th - 1 from wrapping.
    const uint32_t exponent = (bits(tw ? tw - 1 : 0) + bits(th ? th - 1 : 0)) % 32;
    const uint64_t size = uint64_t{32} << exponent;
    // Rounds up to a multiple of 128: a one-tile picture needs 32 bytes and gets 128.
    return static_cast<uint32_t>((size + 127) & ~uint64_t{127});
}

CORVOCommonDPB::CORVOCommonDPB(uint32_t maxDpb, uint32_t w, uint32_t h, uint32_t id, bool dual, uint32_t bitDepth)
    : m_MaxDpbSizeForThisProfileAndLevel(maxDpb),
      width(w),
      height(h),
      lumaMsbPlaneSize(LumaMsbPlaneSize(w, h, bitDepth)),
      lumaLsbPlaneSize(LumaLsbPlaneSize(w, h)),
      dpbId(id),
      dualLowResSets(dual),
      m_ctx(&ctx[0]) {
    // Zeroed links name store 0, not a list end, so a context holds a usable list only once
    // ProvideReferenceFrames has run ResetList on it.
    memset(ctx, 0, sizeof ctx);
}

void CORVOCommonDPB::SelectPass(uint32_t pass) {
    // A pass out of range selects pass 0, which keeps m_ctx inside ctx.
    currentPass = pass < kDpbPasses ? pass : 0;
    m_ctx = &ctx[currentPass];
}

void CORVOCommonDPB::ResetList() {
    DPBContext& c = *m_ctx;
    // There is one store more than there are references, the free tail that takes the next
    // reconstruction. With num_ref_frame 2 the links run 0 -> 1 -> 2, with -1 at both ends.
    for (uint32_t i = 0; i <= c.num_ref_frame && i < kDpbStores; ++i) {
        DPBEntry& e = c.entries[i];
        // The entry is wiped whole; its addresses come back from the host's values kept in the
        // context, so a reset needs no payload.
        e = DPBEntry{};
        e.index = i;
        e.poc = -1;
        e.reference_type = DPB_INVALID;
        e.msbAddr = static_cast<uint32_t>(c.frameStore[i][0]);
        e.lsbAddr = static_cast<uint32_t>(c.frameStore[i][1]);
        e.lowResLuma = c.lowResLuma[i];
        e.frameType = kDpbFreeType;
        e.previous = i ? static_cast<int8_t>(i - 1) : -1;
        e.next = i < c.num_ref_frame ? static_cast<int8_t>(i + 1) : -1;
    }
    c.head = 0;
}

uint32_t CORVOCommonDPB::ProvideReferenceFrames(uint32_t n, const uint8_t* p, uint32_t pass) {
    // Every refusal comes before the first write, so a failed call leaves both contexts as they
    // were. The pass test also guards the index into ctx.
    if (!p) {
        CLogger::Print("H264 DPB ERROR: pInVideoParams == NULL.\n");
        return kDpbFailed;
    }
    if (n > m_MaxDpbSizeForThisProfileAndLevel) {
        CLogger::Print(
            "H264 DPB ERROR (%d): num_ref_frame (%d) > m_MaxDpbSizeForThisProfileAndLevel (%d).(P %d L %d) "
            "fail.\n",
            dpbId, n, m_MaxDpbSizeForThisProfileAndLevel, profile, level);
        return kDpbFailed;
    }
    if (n > kDpbMaxSize) {
        CLogger::Print("H264 DPB ERROR: num_ref_frame (%d )> ORVOVIDEOENCODER_MaxDpbSize (%d)\n", n, kDpbMaxSize);
        return kDpbFailed;
    }
    if (pass >= kDpbPasses) {
        CLogger::Print("H264 DPB ERROR: lookAheadPassIndex (%d )> ORVOVIDEOENCODER_LOOKAHEAD_MAX_PASSES (%d)\n", pass,
                       kDpbPasses);
        return kDpbFailed;
    }
    // ResetList works through m_ctx, so the pointer moves to the pass being filled and returns at
    // the end; the selected pass does not change.
    DPBContext* keep = m_ctx;
    m_ctx = &ctx[pass];
    DPBContext& c = *m_ctx;
    using namespace orvo_refbuf;
    c.num_ref_frame = n;
    // Store addresses lie per pass: one pass takes 17 * 8 = 136 bytes, so those of pass 1 begin at
    // 36 + 136 = 172. The colo addresses, result sets and auxiliary addresses are read from the
    // same place for either pass.
    for (uint32_t i = 0; i <= n; ++i) {
        c.frameStore[i][0] = orvoGet32(p, kAddr + pass * kDpbStores * 8 + 8 * i);
        c.frameStore[i][1] = orvoGet32(p, kAddr + pass * kDpbStores * 8 + 8 * i + 4);
        c.lowResLuma[i] = orvoGet32(p, kLowResLuma + pass * kDpbStores * 4 + 4 * i);
        c.coloAddr[i] = orvoGet32(p, kColo + 4 * i);
    }
    for (uint32_t s = 0; s < (dualLowResSets ? 2u : 1u); ++s)
        for (uint32_t k = 0; k < 8; ++k) c.lowResResults[s][k] = orvoGet32(p, kResultSets + 32 * s + 4 * k);
    for (uint32_t k = 0; k < 11; ++k) c.auxAddr[k] = orvoGet32(p, kAux + 4 * k);
    c.FrameNumberFromIDR = c.head = c.shortTermCount = c.lowResSet = 0;
    ResetList();
    m_ctx = keep;
    return 0;
}

bool CORVOCommonDPB::DPBSanityCheck(bool* nonReference, uint32_t* l0a, uint32_t frameNumber, uint32_t frameType) {
    // An intra refresh stores its picture as a reference in any case, so the mark is dropped here.
    if (*nonReference && (frameType == 9 || frameType == 3)) {
        CLogger::Print(
            "DPB (%d) WARNING (frame %d): selected IsThisFrameNonReference but current frame is intra frame. "
            "will not honor it\n\n",
            dpbId, frameNumber);
        *nonReference = false;
    }
    const DPBContext& c = *m_ctx;
    // A position must lie inside the list and among the frames since the last refresh. With
    // num_ref_frame 4 and FrameNumberFromIDR 2, position 1 stands and position 2 becomes 0.
    // kDpbNoIndex exceeds both bounds, so an absent L0a becomes 0 as well.
    if (*l0a >= c.num_ref_frame || (c.FrameNumberFromIDR >= 1 && *l0a >= c.FrameNumberFromIDR)) {
        CLogger::Print(
            "DPB (%d) WARNING (frame %d): frame index out of bound (IndexReferenceFrameToBeUsedL0a %d "
            "FrameNumberFromIDR %d num_ref_frame %d) -> default to 0\n\n",
            dpbId, frameNumber, *l0a, c.FrameNumberFromIDR, c.num_ref_frame);
        *l0a = 0;
    }
    return true;
}

void CORVOCommonDPB::setRefPointers(uint8_t* pic, const ReferenceFrameInfoData* info) const {
    using namespace orvo_refptr;
    if (!pic || !info) return;
    const DPBContext& c = *m_ctx;
    // The record carries no colo address, so the store is found again by its msb address. When no
    // store matches, the field keeps its value.
    auto colo = [&](uint64_t msb, uint32_t at) {
        for (uint32_t i = 0; i < kDpbStores; ++i)
            if (c.frameStore[i][0] == msb) {
                putLow(pic, at, c.coloAddr[i]);
                return;
            }
    };
    putLow(pic, kRecMsb, info->recMsb);
    putLow(pic, kRecLsb, info->recLsb);
    putLow(pic, kRecChromaMsb, info->recMsb + lumaMsbPlaneSize);
    putLow(pic, kRecChromaLsb, info->recLsb + lumaLsbPlaneSize);
    putLow(pic, kRecLowRes, info->recLowRes);
    colo(info->recMsb, kColoRec);
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t k = 0; k < 4; ++k) {
            // List 1 repeats the layout of list 0, 0x50 bytes further on: the msb address of its
            // entry 2 goes to 0x724 + 0x50 + 8 = 0x77C.
            const uint32_t base = l * kL1Offset + 4 * k;
            const uint64_t msb = info->refMsb[l][k];
            putLow(pic, kL0Msb + base, msb);
            // An msb address of 0 means no reference. refLsb may still hold an earlier frame's
            // address then, so it and the chroma addresses are written as 0. The low-resolution
            // address goes out without this test, because it can be chosen separately.
            putLow(pic, kL0Lsb + base, msb ? info->refLsb[l][k] : 0);
            putLow(pic, kL0ChromaMsb + base, msb ? msb + lumaMsbPlaneSize : 0);
            putLow(pic, kL0ChromaLsb + base, msb ? info->refLsb[l][k] + lumaLsbPlaneSize : 0);
            putLow(pic, kL0LowRes + base, info->refLowRes[l][k]);
        }
    for (uint32_t k = 0; k < 3; ++k) putLow(pic, kAuxFirst + 4 * k, c.auxAddr[k]);
    for (uint32_t k = 3; k < 11; ++k) putLow(pic, kAuxRest + 4 * (k - 3), c.auxAddr[k]);
    for (uint32_t k = 0; k < 8; ++k) putLow(pic, kResults + 4 * k, info->lowResResults[k]);
    if (info->refMsb[1][0]) colo(info->refMsb[1][0], kColoL1);
}

DPBEntry* CORVOCommonDPB::DPBGetFrameRequested(uint32_t n) {
    // Position 0 is the head and num_ref_frame the tail. Walking off the end, or asking for
    // position 17 or more, gives null.
    DPBEntry* e = entry(static_cast<int8_t>(m_ctx->head));
    for (uint32_t i = 0; e && i < n && i < kDpbStores; ++i) e = entry(e->next);
    if (n >= kDpbStores) return nullptr;
    return e;
}

bool CORVOCommonDPB::RemoveDPBEntry(DPBEntry* e) {
    if (!e) {
        CLogger::Print("RemoveDPBEntry ERROR: entry == NULL\n");
        return false;
    }
    // An entry without neighbours is either the whole list or already out of it, and neither can
    // be unlinked.
    if (e->previous < 0 && e->next < 0) {
        CLogger::Print("RemoveDPBEntry ERROR: (entry->previous == NULL) && (entry->next == NULL)\n");
        return false;
    }
    if (DPBEntry* p = entry(e->previous)) p->next = e->next;
    if (DPBEntry* n = entry(e->next)) n->previous = e->previous;
    if (m_ctx->head == e->index && e->next >= 0) m_ctx->head = static_cast<uint32_t>(e->next);
    e->next = e->previous = -1;
    return true;
}

void CORVOCommonDPB::InsertBeforeDPBEntry(DPBEntry* pos, DPBEntry* e) {
    if (!e || !pos) {
        CLogger::Print("InsertBeforeDPBEntry ERROR: entry == NULL\n");
        return;
    }
    // The entry must be unlinked first, since its old links are overwritten. Moving store 2 of 0
    // -> 1 -> 2 before store 0 gives 2 -> 0 -> 1 with head 2.
    e->next = static_cast<int8_t>(pos->index);
    e->previous = pos->previous;
    if (DPBEntry* p = entry(pos->previous)) p->next = static_cast<int8_t>(e->index);
    pos->previous = static_cast<int8_t>(e->index);
    if (m_ctx->head == pos->index) m_ctx->head = e->index;
}

void CORVOCommonDPB::AppendDPBEntry(DPBEntry* e) {
    // The walk has no step limit and relies on the -1 at the end of the list.
    DPBEntry* tail = entry(static_cast<int8_t>(m_ctx->head));
    while (tail && tail->next >= 0) tail = entry(tail->next);
    if (!tail || tail == e) return;
    tail->next = static_cast<int8_t>(e->index);
    e->previous = static_cast<int8_t>(tail->index);
    e->next = -1;
}

void CORVOCommonDPB::HandOutResults(ReferenceFrameInfoData* info) {
    DPBContext& c = *m_ctx;
    // With two sets the frames alternate between set 0 and set 1. An intra refresh does not come
    // here, so it does not advance the set.
    for (uint32_t k = 0; k < 8; ++k) info->lowResResults[k] = c.lowResResults[c.lowResSet & 1][k];
    if (dualLowResSets) c.lowResSet = 1 - (c.lowResSet & 1);
}

bool CORVOCommonDPB::CheckRec() {
    // The last store must end the list and be free, or the reconstruction would overwrite a
    // picture still in use as a reference.
    m_rec = DPBGetFrameRequested(m_ctx->num_ref_frame);
    if (!m_rec) {
        CLogger::Print("DPBBuffer ERROR: m_rec == NULL\n");
        return false;
    }
    if (m_rec->next >= 0) {
        CLogger::Print("DPBBuffer ERROR: m_rec->next != NULL\n");
        return false;
    }
    if (m_rec->reference_type != DPB_INVALID) {
        CLogger::Print("DPBBuffer ERROR: m_rec->reference_type != Invalid\n");
        return false;
    }
    return true;
}

void CORVOCommonDPB::StoreShortTerm(ReferenceFrameInfoData* info, uint32_t frameNumber) {
    DPBContext& c = *m_ctx;
    DPBEntry* front = entry(static_cast<int8_t>(c.head));
    // Moving the store to the front shifts the positions of the others, so the frame's references
    // must be resolved before this call.
    if (m_rec != front && RemoveDPBEntry(m_rec)) InsertBeforeDPBEntry(front, m_rec);
    // With num_ref_frame 2, frames 0 and 1 after a refresh evict nothing. At frame 2 the list has
    // become 1 -> 2 -> 0, and store 0, the oldest, is freed as the new tail.
    const bool full = !(c.FrameNumberFromIDR < c.num_ref_frame || c.shortTermCount == 0);
    if (full) {
        DPBEntry* tail = DPBGetFrameRequested(c.num_ref_frame);
        // In a list of a single store the tail is the current picture itself and must not be
        // freed.
        if (tail && tail != m_rec) {
            tail->poc = -1;
            tail->reference_type = DPB_INVALID;
            tail->frameType = kDpbFreeType;
        }
    }
    m_rec->reference_type = DPB_SHORT_TERM;
    m_rec->frameNumber = frameNumber;
    // Counts the pictures stored since the last reset, not those still held; an eviction does not
    // lower it.
    c.shortTermCount += 1;
    info->nonReference = 0;
    info->markingFlag = 0;
}
