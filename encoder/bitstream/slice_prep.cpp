// H.264 slice-header preparation: by frame type the NAL reference and
// unit type, frame_num (not advanced after a non-reference frame, nor for
// the low-resolution stage), the IDR's idr_pic_id alternating 0 and 1, the
// reference counts from the references present, the QP delta, the POC LSB
// and the temporal-direct factor of B frames.
#include "encoder/bitstream/slice_prep.h"

#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/hevc_headers.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

using namespace h264_slice;
// Byte offsets in the slice record of two 16-bit fields, both stored with orvoPut16.
constexpr uint32_t kUnknown255 = 116, kDistScale = 108;

int32_t clip(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The active count minus 1: present(1) + present(2) + present(3) - absent(0).
int32_t activeMinus1(const sSlicePrepParams& c, int list) {
    // A set p[0] adds nothing and a clear one takes 1 away, so the sum is already in minus1 form:
    // references at 0 and 1 give 1, no reference gives -1. The range is -1 to 3.
    const uint8_t* p = c.refPresent[list];
    return (p[1] != 0) + (p[2] != 0) + (p[3] != 0) - (p[0] == 0);
}

// Gathers the frame's decisions for both codecs. The QP starts from the stream's initial value for
// the frame type, or 0 for a type not listed, before rate control may replace it.
SlicePerFrameFields fields(const sSlicePrepParams& c) {
    SlicePerFrameFields f{};
    f.frame_type = c.frameType;
    f.frame_number = c.frameNumber;
    f.non_reference = c.nonReference;
    f.temporal_id = c.temporalId;
    uint32_t qp = 0;
    if (c.frameType == 0 || c.frameType == 3) qp = c.initialQpI;
    else if (c.frameType == 1) qp = c.initialQpP;
    else if (c.frameType == 2 || c.frameType == 11) qp = c.initialQpB;
    // An rcFlag of exactly 1 is needed here; the HEVC path repeats the step for any nonzero value.
    // The mask keeps the index inside the two entries of frameQp.
    if (c.rcFlag == 1) qp = c.frameQp[c.lookAheadPassRcIndex & 1];
    f.qp = static_cast<uint8_t>(qp);
    return f;
}

// Signed values travel as their 32-bit pattern, so the -1 of an empty reference list is stored as
// 0xFFFFFFFF and get returns it as -1.
void put(uint8_t* r, uint32_t at, int32_t v) { orvoPut32(r, at, static_cast<uint32_t>(v)); }
int32_t get(const uint8_t* r, uint32_t at) { return static_cast<int32_t>(orvoGet32(r, at)); }

void prepareSliceHeaderForFW(sSlicePrepParams& c, const uint8_t* pps, uint8_t* sh, const SlicePerFrameFields& f,
                             int keep) {
    const uint32_t s = c.ref_set_index & 1;
    orvoPut16(sh, kUnknown255, 255);
    // The counter is kept per reference set and goes into the record even when it does not step. A
    // nonzero keep blocks the step but not the IDR's reset to 0.
    auto advance = [&](bool allowed) {
        if (!keep && allowed) c.frame_num[s] += 1;
        put(sh, kFrameNum, static_cast<int32_t>(c.frame_num[s]));
    };
    switch (f.frame_type) {
        case 0:
            put(sh, kNalRefIdc, 1);
            put(sh, kNalUnitType, 1);
            sh[kIdr] = 0;
            put(sh, kSliceType, 2);
            advance(true);
            put(sh, kNumRefIdxL0, -1);
            put(sh, kNumRefIdxL1, -1);
            break;
        case 1:
        case 2:
        case 11: {
            const bool b = f.frame_type != 1;
            put(sh, kNalRefIdc, 1 - f.non_reference);
            put(sh, kNalUnitType, 1);
            sh[kIdr] = 0;
            put(sh, kSliceType, b ? 1 : 0);
            // Whether the number steps depends on the frame before: after an IDR (0) with
            // nonReference clear, a reference P gets 1, a non-reference B gets 2, and the next P
            // stays at 2 because the B left prev_non_reference set.
            advance(!c.prev_non_reference);
            put(sh, kNumRefIdxL0, activeMinus1(c, 0));
            put(sh, kNumRefIdxL1, b ? activeMinus1(c, 1) : -1);
            if (b)
                orvoPut16(sh, kDistScale,
                          static_cast<uint16_t>(OrvoDistScaleFactor(static_cast<int32_t>(f.frame_number),
                                                                    static_cast<int32_t>(c.refFrameId[0][0]),
                                                                    static_cast<int32_t>(c.refFrameId[1][0]))));
            break;
        }
        case 3: {
            put(sh, kNalRefIdc, 1);
            put(sh, kNalUnitType, 5);
            sh[kIdr] = 1;
            put(sh, kSliceType, 2);
            c.frame_num[s] = 0;
            put(sh, kFrameNum, 0);
            // The last IDR's id is read back from the slice record itself, so the alternation
            // holds only while the caller passes a record that still carries it. A previous -1
            // gives 0, 0 gives 1, and 1 gives 0 again.
            const int32_t previous = get(sh, kIdrPicId);
            put(sh, kIdrPicId, f.frame_number == 0 ? 0 : (previous == 0 || previous == -1) ? previous + 1 : 0);
            put(sh, kNumRefIdxL0, -1);
            put(sh, kNumRefIdxL1, -1);
            // Base from which the later frames of this reference set count their POC LSB.
            c.idr_frame_number[s] = f.frame_number;
            put(sh, kPocLsb, 0);
            break;
        }
        // Leaves before the QP delta, POC LSB, override flag and prev_non_reference are touched.
        default: CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW frametype not recognized\n"); return;
    }
    // The PPS field holds the initial QP less 26: with 2 stored and a frame QP of 30 the delta is
    // 30 - 2 - 26 = 2.
    put(sh, kQpDelta, static_cast<int32_t>(f.qp) - get(pps, h264_pps::kInitQp) - 26);
    // Frame 35 after an IDR at 30 gets 5. The IDR has already written its 0 in the switch.
    if (f.frame_type != 3) put(sh, kPocLsb, static_cast<int32_t>(f.frame_number - c.idr_frame_number[s]));
    // The PPS carries default reference counts, and a slice whose own counts differ has to
    // announce them through the override flag. List 1 is compared for B frames alone.
    const bool l0Differs = get(sh, kNumRefIdxL0) != get(pps, h264_pps::kNumRefIdxL0);
    const bool l1Differs =
        (f.frame_type == 2 || f.frame_type == 11) && get(sh, kNumRefIdxL1) != get(pps, h264_pps::kNumRefIdxL1);
    put(sh, kOverride, l0Differs || l1Differs ? 1 : 0);
    // Must come after the switch, where advance still needs the value of the frame before.
    c.prev_non_reference = f.non_reference;
}

}  // namespace

// Fixed-point ratio of the distances frame to R0 and R1 to R0, with 256 standing for 1. For frame
// 2 between 0 and 4, tb is 2 and td is 4, tx is 16386 / 4 = 4096, and (8192 + 32) >> 6 gives 128,
// one half. Equal references make td 0, which skips the division and returns 0.
int16_t OrvoDistScaleFactor(int32_t frameNumber, int32_t r0, int32_t r1) {
    const int32_t tb = clip(frameNumber - r0, -128, 127), td = clip(r1 - r0, -128, 127);
    const int32_t tx = td ? (16384 + (td / 2 < 0 ? -(td / 2) : td / 2)) / td : 0;
    const int32_t v = tb * tx;
    // The limits allow for the rounding: 65504 + 32 would shift to 1024, one too many, while
    // -65568 + 32 shifts to exactly -1024.
    if (v > 65503) return 1023;
    if (v < -65568) return -1024;
    return static_cast<int16_t>((v + 32) >> 6);
}

// Returns 1 for a null c; a null pps or slice is logged and returns 0 with nothing written. The
// SPS argument is not used.
int ORVO_H264_PrepareSliceHeader(sSlicePrepParams* c, const uint8_t*, const uint8_t* pps, uint8_t* slice,
                                 int keepFrameNum) {
    if (!c) {
        CLogger::Print("ORVO ERROR: ORVO_H264_PrepareSliceHeader pEncParams == NULL\n");
        return 1;
    }
    if (!pps) {
        CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW with pps = NULL \n");
        return 0;
    }
    if (!slice) {
        CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW with slice_header = NULL \n");
        return 0;
    }
    prepareSliceHeaderForFW(*c, pps, slice, fields(*c), keepFrameNum);
    slice[kFwCreatesHeader] = 1;
    c->last_frame_num = get(slice, kFrameNum);
    c->last_idr_pic_id = get(slice, kIdrPicId);
    return 0;
}

// ---- HEVC ----

namespace {

// Marks an entry of the slot tables S and T that holds no picture; the scale loops pass over such
// entries.
constexpr int32_t kNoPicture = -256;
constexpr uint8_t kNoSlot = 0xFF;

// Each unit of the SPS depth field lowers the delta by 6, the QP range added per extra bit. With a
// QP of 40, a PPS value of 4 and a depth field of 2 it is 40 - 4 - 12 - 26 = -2, returned as a bit
// pattern that callers cast back to signed.
uint32_t hevcQpDelta(const uint8_t* sps, const uint8_t* pps, uint8_t qp) {
    const int32_t bitDepth = static_cast<int32_t>(orvoGet32(sps, hevc_sps::kBitDepthLuma));
    return static_cast<uint32_t>(static_cast<int32_t>(qp) - static_cast<int32_t>(orvoGet32(pps, hevc_pps::kInitQp)) -
                                 6 * bitDepth - 26);
}

// The ring keeps four rows, chosen by the distance from the IDR: frame 37 after an IDR at 30 takes
// row 7 % 4 = 3, replacing what frame 33 left there.
uint32_t ringRow(const sSlicePrepParams& c) { return (c.frameNumber - c.idr_frame_number[c.ref_set_index & 1]) % 4; }

// Gives row r to the current picture and empties its reference entries. Entries 0-3 belong to list
// 0 and 4-7 to list 1.
void clearRing(sSlicePrepParams& c, uint32_t r, bool useDisplayPoc) {
    c.ring_poc[r] = static_cast<int32_t>(useDisplayPoc ? c.picOrderCntVal
                                                       : c.frameNumber - c.idr_frame_number[c.ref_set_index & 1]);
    for (int i = 0; i < 8; ++i) {
        c.ring_ref_poc[r][i] = -1;
        c.ring_slot[r][i] = kNoSlot;
    }
}

// Slots 0-3 are the hardware's; a reference whose store number is above 3
// takes the next free slot, and so does every later position of the same
// picture.
void assignSlots(sSlicePrepParams& c, uint32_t activeL0, uint32_t activeL1) {
    // With list 0 ids 0, 5, 5 and list 1 id 2, slots 0 and 2 are taken as they are and both 5s get
    // slot 1. The ids of both lists are marked before any slot is handed out, or list 0 could take
    // one that list 1 already names.
    bool used[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        c.slot_l0[i] = c.ref_id_l0[i];
        c.slot_l1[i] = c.ref_id_l1[i];
    }
    for (uint32_t i = 0; i < activeL0; ++i)
        if (c.slot_l0[i] < 4) used[c.slot_l0[i]] = true;
    for (uint32_t i = 0; i < activeL1; ++i)
        if (c.slot_l1[i] < 4) used[c.slot_l1[i]] = true;
    // Kept between calls of freeSlot, so the search never goes back. Once all four slots are taken
    // the answer is 3, which stays in range.
    uint32_t next = 0;
    auto freeSlot = [&]() -> uint32_t {
        while (next < 4 && used[next]) ++next;
        if (next >= 4) return 3;
        used[next] = true;
        return next++;
    };
    for (uint32_t i = 0; i < activeL0; ++i) {
        if (c.ref_id_l0[i] <= 3 || c.slot_l0[i] <= 3) continue;
        const uint32_t value = c.ref_id_l0[i], slot = freeSlot();
        for (uint32_t j = i; j < activeL0; ++j)
            if (c.ref_id_l0[j] == value) c.slot_l0[j] = slot;
        for (uint32_t j = 0; j < activeL1; ++j)
            if (c.ref_id_l1[j] == value) c.slot_l1[j] = slot;
    }
    // Pictures shared with list 0 got their slot in the loop above, so what is still over 3 here
    // appears in list 1 alone.
    for (uint32_t i = 0; i < activeL1; ++i) {
        if (c.slot_l1[i] <= 3) continue;
        const uint32_t value = c.ref_id_l1[i], slot = freeSlot();
        for (uint32_t j = i; j < activeL1; ++j)
            if (c.ref_id_l1[j] == value) c.slot_l1[j] = slot;
    }
}

// Builds the scales from slot to slot. S holds the picture number behind each slot, and
// mv_scale[i][k] turns a vector over the distance to slot i into one over the distance to slot k:
// with C = 8, S[0] = 6 and S[1] = 4, mv_scale[0][1] is 512, twice 256. Pairs with an empty slot
// keep their old entry.
void scaleTables(sSlicePrepParams& c, const uint8_t* sh, bool bFrame, bool useDisplayPoc, uint32_t r, uint32_t activeL0,
                 uint32_t activeL1) {
    int32_t S[4] = {kNoPicture, kNoPicture, kNoPicture, kNoPicture};
    for (uint32_t i = 0; i < activeL0; ++i) {
        S[c.slot_l0[i] % 4] = static_cast<int32_t>(c.refFrameId[0][i]);
        c.ring_ref_poc[r][i] = static_cast<int32_t>(c.refFrameId[0][i]);
        c.ring_slot[r][i] = static_cast<uint8_t>(c.slot_l0[i]);
    }
    for (uint32_t i = 0; bFrame && i < activeL1; ++i) {
        S[c.slot_l1[i] % 4] = static_cast<int32_t>(c.refFrameId[1][i]);
        c.ring_ref_poc[r][4 + i] = static_cast<int32_t>(c.refFrameId[1][i]);
        c.ring_slot[r][4 + i] = static_cast<uint8_t>(c.slot_l1[i]);
    }
    const int32_t C = static_cast<int32_t>(useDisplayPoc ? c.picOrderCntVal : c.frameNumber);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            if (S[i] != kNoPicture && S[k] != kNoPicture) c.mv_scale[i][k] = OrvoMvScale(C - S[i], C - S[k]);
    // Without temporal prediction the collocated map and scales are left as they were.
    if (!sh[hevc_slice::kTemporalMvp]) return;
    const bool fromL0 = !bFrame || sh[hevc_slice::kCollocatedFromL0];
    const uint32_t position = (fromL0 ? c.ref_id_l0[0] : c.ref_id_l1[0]) % 4;
    const int32_t colPoc = static_cast<int32_t>(c.refFrameId[fromL0 ? 0 : 1][position]);
    // Looks for the ring row whose picture is the collocated one; with no match, row 0 is used.
    uint32_t col = 0;
    for (uint32_t e = 0; e < 4; ++e)
        if (c.ring_poc[e] == colPoc) {
            col = e;
            break;
        }
    int32_t T[4] = {kNoPicture, kNoPicture, kNoPicture, kNoPicture};
    uint32_t map = 0;
    const int32_t l0 = static_cast<int32_t>(orvoGet32(sh, hevc_slice::kNumRefIdxL0));
    const int32_t l1 = static_cast<int32_t>(orvoGet32(sh, hevc_slice::kNumRefIdxL1));
    for (int32_t i = 0; i < l0 && i < 4; ++i) {
        const uint8_t t = c.ring_slot[col][i];
        if (t == kNoSlot) continue;
        T[t % 4] = c.ring_ref_poc[t % 4][i];
        map |= uint32_t{t % 4u} << (2 * i);
    }
    for (int32_t i = 0; i < l1 && i < 4; ++i) {
        const uint8_t t = c.ring_slot[col][4 + i];
        if (t == kNoSlot) continue;
        T[t % 4] = c.ring_ref_poc[t % 4][4 + i];
        map |= uint32_t{t % 4u} << (8 + 2 * i);
    }
    c.col_ref_id_map = map;
    const int32_t D = c.ring_poc[col];
    // An empty slot on either side, or two equal distances, leaves the entry unchanged.
    for (int i = 0; i < 4; ++i) {
        if (T[i] == kNoPicture) continue;
        for (int k = 0; k < 4; ++k)
            if (S[k] != kNoPicture && D - T[i] != C - S[k]) c.col_mv_scale[i][k] = OrvoMvScale(D - T[i], C - S[k]);
    }
}

// Fills the record for P and B frames, then the slot map and scales. The order matters:
// scaleTables reads the reference counts back from the record, indexes by the slots assignSlots
// chose, and writes into the ring row that clearRing has just emptied.
void setupInter(sSlicePrepParams& c, const uint8_t* sps, const uint8_t* pps, uint8_t* sh, const SlicePerFrameFields& f,
                bool useDisplayPoc, int32_t firstLeadingPoc) {
    const bool bFrame = f.frame_type != 1;
    const bool ref = !f.non_reference;
    // The HEVC unit types used are RASL_R and RASL_N (9, 8), TRAIL_R (1), and TSA_R and TSA_N (3,
    // 2). The comparison is unsigned, so a firstLeadingPoc of 0 turns the RASL case off. Temporal
    // layer 0 is TRAIL_R even for a non-reference frame.
    uint32_t nal;
    if (bFrame && c.picOrderCntVal < static_cast<uint32_t>(firstLeadingPoc)) nal = ref ? 9 : 8;
    else if (f.temporal_id == 0 || (!bFrame && f.temporal_id == 1 && c.hierPLayers == 3 && c.hierPMode != 0)) nal = 1;
    else nal = ref ? 3 : 2;
    put(sh, hevc_slice::kNalUnitType, static_cast<int32_t>(nal));
    put(sh, hevc_slice::kTemporalId, f.temporal_id);
    put(sh, hevc_slice::kSliceType, bFrame ? 1 : 0);
    const int32_t l0 = activeMinus1(c, 0), l1 = bFrame ? activeMinus1(c, 1) : -1;
    put(sh, hevc_slice::kNumRefIdxL0, l0);
    put(sh, hevc_slice::kNumRefIdxL1, l1);
    put(sh, hevc_slice::kQpDelta, static_cast<int32_t>(hevcQpDelta(sps, pps, f.qp)));
    c.frame_kind = bFrame ? 2 : 1;
    const uint32_t r = ringRow(c);
    clearRing(c, r, useDisplayPoc);
    // activeMinus1 gives -1 to 3, so the counts run from 0 to 4 and fit the four-entry lists.
    const uint32_t activeL0 = static_cast<uint32_t>(l0 + 1), activeL1 = static_cast<uint32_t>(l1 + 1);
    assignSlots(c, activeL0, bFrame ? activeL1 : 0);
    c.ref_id_map = 0;
    // Two bits per position, list 0 in bits 0-7 and list 1 in bits 8-15: slot 1 at list 0 position
    // 1 and slot 2 at list 1 position 0, the rest 0, give 4 + 512 = 516. Inactive positions
    // contribute the low two bits of their id.
    for (uint32_t i = 0; i < 4; ++i) c.ref_id_map |= (c.slot_l0[i] % 4) << (2 * i) | (c.slot_l1[i] % 4) << (8 + 2 * i);
    scaleTables(c, sh, bFrame, useDisplayPoc, r, activeL0 > 4 ? 4 : activeL0, activeL1 > 4 ? 4 : activeL1);
}

}  // namespace

// Same fixed-point ratio as OrvoDistScaleFactor, but with a wider range and a 13-bit two's
// complement result. Distances td = 4 and tb = -2 give (-8192 + 32) >> 6 = -128, returned as 8064.
// A td of 0 gives 0.
uint32_t OrvoMvScale(int32_t tdDistance, int32_t tbDistance) {
    const int32_t td = clip(tdDistance, -128, 127), tb = clip(tbDistance, -128, 127);
    const int32_t tx = td ? (16384 + (td < 0 ? -td : td) / 2) / td : 0;
    const int32_t v = tb * tx;
    if (v > 262111) return 4095;
    // 4096 is the 13-bit pattern of -4096, the lowest value.
    if (v < -262176) return 4096;
    return static_cast<uint32_t>((v + 32) >> 6) & 0x1FFF;
}

// Returns 1 for a null c and 0 in all other cases, including an unknown frame type. The IDR alone
// gets its POC LSB here; for other types ORVO_HEVC_Update_POClsb_SliceType writes it.
int ORVO_HEVC_PrepareSliceHeader(sSlicePrepParams* c, const uint8_t* sps, const uint8_t* pps, uint8_t* sh,
                                 bool useDisplayPoc, bool intraAsTrail, int32_t firstLeadingPoc) {
    if (!c) {
        CLogger::Print("ORVO ERROR: ORVO_HEVC_PrepareSliceHeader pEncParams == NULL\n");
        return 1;
    }
    if (!pps || !sps) {
        CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW with pps = NULL \n");
        return 0;
    }
    if (!sh) {
        CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW with slice_header = NULL \n");
        return 0;
    }
    const SlicePerFrameFields f = [&] {
        SlicePerFrameFields x = fields(*c);
        if (c->rcFlag != 0) x.qp = c->frameQp[c->lookAheadPassRcIndex & 1];
        return x;
    }();
    const uint32_t s = c->ref_set_index & 1;
    switch (f.frame_type) {
        case 0:
            // An intra frame is a plain trailing picture (TRAIL_R, 1) or a random access point
            // (CRA, 21).
            put(sh, hevc_slice::kNalUnitType, intraAsTrail ? 1 : 21);
            put(sh, hevc_slice::kSliceType, 2);
            put(sh, hevc_slice::kNumRefIdxL0, -1);
            put(sh, hevc_slice::kNumRefIdxL1, -1);
            put(sh, hevc_slice::kQpDelta, static_cast<int32_t>(hevcQpDelta(sps, pps, f.qp)));
            c->frame_kind = 0;
            clearRing(*c, ringRow(*c), useDisplayPoc);
            break;
        case 1:
        case 2:
        case 11: setupInter(*c, sps, pps, sh, f, useDisplayPoc, firstLeadingPoc); break;
        case 3:
            // 20 is IDR_N_LP, an IDR with no leading pictures.
            put(sh, hevc_slice::kNalUnitType, 20);
            put(sh, hevc_slice::kSliceType, 2);
            put(sh, hevc_slice::kNumRefIdxL0, -1);
            put(sh, hevc_slice::kNumRefIdxL1, -1);
            put(sh, hevc_slice::kQpDelta, static_cast<int32_t>(hevcQpDelta(sps, pps, f.qp)));
            // Moves the origin that ringRow and the POC LSB count from.
            c->idr_frame_number[s] = f.frame_number;
            put(sh, hevc_slice::kPocLsb, 0);
            c->frame_kind = 0;
            break;
        default: CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW frametype not recognized\n"); return 0;
    }
    const bool l0Differs = get(sh, hevc_slice::kNumRefIdxL0) != get(pps, hevc_pps::kNumRefIdxL0);
    const bool l1Differs = (f.frame_type == 2 || f.frame_type == 11) &&
                           get(sh, hevc_slice::kNumRefIdxL1) != get(pps, hevc_pps::kNumRefIdxL1);
    sh[hevc_slice::kOverride] = l0Differs || l1Differs;
    c->prev_non_reference = f.non_reference;
    sh[hevc_slice::kFwCreatesHeader] = 1;
    return 0;
}

// Rewrites the POC LSB and slice type from the current frame. Without hierarchicalMode, an IDR
// past frame 0 gets 0 only if ORVO_HEVC_PrepareSliceHeader has already moved idr_frame_number to
// it.
void ORVO_HEVC_Update_POClsb_SliceType(sSlicePrepParams* c, uint8_t* sh, uint32_t hierarchicalMode, int32_t maxPocLsb) {
    if (!c || !sh) return;
    if (c->frameNumber == 0 && c->frameType == 3) {
        put(sh, hevc_slice::kPocLsb, 0);
        put(sh, hevc_slice::kSliceType, 2);
        return;
    }
    const uint32_t s = c->ref_set_index & 1;
    // Works as a modulus only when maxPocLsb is a power of two: with 256, a count of 300 becomes
    // 44. Zero or a negative value makes the mask, and so the masked LSB, 0.
    const uint32_t mask = maxPocLsb > 0 ? static_cast<uint32_t>(maxPocLsb) - 1 : 0;
    put(sh, hevc_slice::kPocLsb,
        static_cast<int32_t>(hierarchicalMode ? c->picOrderCntVal & mask : c->frameNumber - c->idr_frame_number[s]));
    switch (c->frameType) {
        case 0:
        case 3: put(sh, hevc_slice::kSliceType, 2); break;
        case 1: put(sh, hevc_slice::kSliceType, 0); break;
        case 2:
        case 11: put(sh, hevc_slice::kSliceType, 1); break;
        default: CLogger::Print("ORVO ERROR: ORVO_HEVC_Update_POClsb_SliceType frametype not recognized\n");
    }
}
