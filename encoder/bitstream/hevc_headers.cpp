/*
 * Turns flat byte records holding HEVC VPS, SPS and PPS fields into NAL units, and stores the
 * units back in those same records. HevcWriteParameterSets drives it with one shared WriteBits:
 * the PPS is compared with the SPS, then one VPS, one SPS and one to nine PPSs are written. Each
 * unit passes its check before begin opens it, its elements are emitted in syntax order, and
 * finish copies the bytes and records the length and epc. Checks and writers must agree: a value
 * the writer hard-codes or cannot fit in its field is refused beforehand.
 */
#include "encoder/bitstream/hevc_headers.h"

#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "encoder/bitstream/record_fields.h"
#include "framework/log/logger.h"

using orvo_record::s32;
using orvo_record::u16;
using orvo_record::u32;

namespace {

// kSubLayerLimit is compared with a count stored minus one, so 6 allows seven sub-layers.
constexpr uint32_t kMaxShortTermSets = 64, kMaxPics = 16, kSubLayerLimit = 6;

bool refuse(const char* what, int32_t value) {
    CLogger::Print("ORVO ERROR: HEVC parameter set refused: %s %d\n", what, value);
    return false;
}
// Flags take a byte each, and a nonzero one becomes exactly 1, which fits the one-bit writes.
uint32_t f8(const uint8_t* r, uint32_t at) { return r[at] != 0; }

// One NAL unit's start: the byte-level restart and the header.
uint64_t begin(WriteBits* w, uint32_t type) {
    // Taken ahead of the restart and the header, so that the difference finish forms spans the
    // whole unit.
    const uint64_t bits = w->BitCount();
    w->RestartUnit(true);
    w->hevc_nal_header(type, 0, 1);
    return bits;
}

// The unit's bytes at `at` of header_data, its bits added to header_len,
// and epc: 32 plus 8 per emulation-prevention byte.
bool finish(WriteBits* w, uint8_t* record, uint32_t lenAt, uint32_t dataAt, uint32_t capacity, uint32_t epcAt,
            uint64_t bitsBefore, bool append) {
    // The trailing bits have to be written first, because the byte count must include them.
    const uint32_t bytes = w->RbspTrailingBits(nullptr);
    // The stored length is in bits but covers whole bytes. After a 30-byte unit it is 240, so an
    // appended unit starts at byte 30, and another 30 bytes raise it to 480.
    const uint32_t before = append ? u32(record, lenAt) / 8 : 0;
    // Testing before against capacity first keeps the unsigned subtraction from wrapping.
    if (w->Overflowed() || before > capacity || bytes > capacity - before)
        return refuse("unit longer than its header_data, bytes", static_cast<int32_t>(bytes));
    memcpy(record + dataAt + before, w->Buffer(), bytes);
    const uint32_t bits = 8 * (before + bytes);
    memcpy(record + lenAt, &bits, 4);
    // With BitCount at 1000 before and 1288 after, 40 bytes and no emulation bits, this gives 1000
    // + 320 - 1288 = 32. When units are appended the value is replaced, not summed, so it
    // describes the last unit.
    const uint32_t epc = static_cast<uint32_t>(bitsBefore + 8ull * bytes + w->EmulationBits() - w->BitCount());
    memcpy(record + epcAt, &epc, 4);
    return true;
}

// ---- profile, tier and level ----

bool ptlCheck(const uint8_t* p, uint32_t maxSub) {
    using namespace hevc_ptl;
    // The limits are the widths ptl writes: 2 bits for the space, 5 for the profile and 8 for the
    // level. Sub-layer values are held to them even when their present flags are off.
    if (u32(p, kProfileSpace) > 3 || u32(p, kProfileIdc) > 31 || u32(p, kLevelIdc) > 255)
        return refuse("profile_tier_level", static_cast<int32_t>(u32(p, kProfileIdc)));
    for (uint32_t i = 0; i < maxSub; ++i)
        if (u32(p, kSubProfileSpace + 4 * i) > 3 || u32(p, kSubProfileIdc + 4 * i) > 31 ||
            u32(p, kSubLevelIdc + 4 * i) > 255)
            return refuse("sub-layer profile_tier_level", static_cast<int32_t>(i));
    return true;
}

// profilePresent drops only the general profile part; the general level is written either way. The
// values must already have passed ptlCheck or be within the same ranges.
void ptl(WriteBits* w, const uint8_t* p, bool profilePresent, uint32_t maxSub) {
    using namespace hevc_ptl;
    if (profilePresent) {
        w->write_u(u32(p, kProfileSpace), 2);
        w->write_u(f8(p, kTier), 1);
        const uint32_t idc = u32(p, kProfileIdc);
        w->write_u(idc, 5);
        for (uint32_t j = 0; j < 32; ++j) w->write_u(f8(p, kCompatibility + j), 1);
        for (uint32_t j = 0; j < 4; ++j) w->write_u(f8(p, kProgressive + j), 1);
        // Both branches fill 44 bits, 8 + 1 + 35 or 44 zeros, so the level that follows sits at
        // the same place whatever the profile.
        if (idc == 4 || f8(p, kCompatibility + 4)) {
            for (uint32_t j = 0; j < 8; ++j) w->write_u(f8(p, kConstraintFlags + j), 1);
            w->write_u(f8(p, kLowerBitRate), 1);
            w->write_u(0, 35);
        } else {
            w->write_u(0, 44);
        }
    }
    w->write_u(u32(p, kLevelIdc), 8);
    for (uint32_t i = 0; i < maxSub; ++i) {
        w->write_u(f8(p, kSubProfilePresent + i), 1);
        w->write_u(f8(p, kSubLevelPresent + i), 1);
    }
    // The flag pairs are padded to eight as soon as there is one sub-layer: maxSub 2 writes two
    // real pairs and six zero pairs, 16 bits in all. With maxSub 0 nothing is written.
    if (maxSub > 0)
        for (uint32_t i = maxSub; i < 8; ++i) w->write_u(0, 2);
    for (uint32_t i = 0; i < maxSub; ++i) {
        if (f8(p, kSubProfilePresent + i)) {
            const uint32_t idc = u32(p, kSubProfileIdc + 4 * i);
            w->write_u(u32(p, kSubProfileSpace + 4 * i), 2);
            w->write_u(f8(p, kSubTier + i), 1);
            w->write_u(idc, 5);
            for (uint32_t j = 0; j < 32; ++j) w->write_u(f8(p, kSubCompatibility + 32 * i + j), 1);
            for (uint32_t at : {kSubProgressive, kSubInterlaced, kSubNonPacked, kSubFrameOnly})
                w->write_u(f8(p, at + i), 1);
            // The constraint flags apply to profiles 4 to 7, whether named by the idc itself or by
            // a compatibility flag.
            bool range = idc >= 4 && idc <= 7;
            for (uint32_t j = 4; j <= 7; ++j) range = range || f8(p, kSubCompatibility + 32 * i + j);
            if (range) {
                // This table is ordered by flag and then sub-layer, 8 * k + i, whereas the
                // compatibility table is ordered by sub-layer and then flag, 32 * i + j. Swapping
                // the indices would mix up the sub-layers.
                for (uint32_t k = 0; k < 8; ++k) w->write_u(f8(p, kSubConstraint + 8 * k + i), 1);
                w->write_u(f8(p, kSubLowerBitRate + i), 1);
                // 8 + 1 + 34 makes 43 bits, equal to the other branch, and the single zero after
                // them completes the 44.
                w->write_u(0, 34);
            } else {
                w->write_u(0, 43);
            }
            w->write_u(0, 1);
        }
        // A sub-layer may send its level without a profile, so this test stands outside the
        // profile block.
        if (f8(p, kSubLevelPresent + i)) w->write_u(u32(p, kSubLevelIdc + 4 * i), 8);
    }
}

// ---- scaling lists ----

bool scalingCheck(const uint8_t* s) {
    // List k = 6 * size + m has its mode flag at byte 144 + k and its delta at 48 + 4 * k. The
    // delta points back to an earlier matrix, so it may not exceed m. The largest size has only
    // matrices 0 and 3, which lie one step apart, so there m = 3 allows a delta of 1.
    for (uint32_t size = 0; size < 4; ++size)
        for (uint32_t m = 0; m < 6; m += size == 3 ? 3 : 1)
            if (!s[144 + 6 * size + m] && u32(s, 48 + 4 * (6 * size + m)) > (size == 3 ? m / 3 : m))
                return refuse("scaling_list_pred_matrix_id_delta", static_cast<int32_t>(6 * size + m));
    return true;
}

// Visits the lists in the same order as scalingCheck, which must have accepted the deltas. A list
// whose mode flag is 0 sends only its delta and no coefficients.
void scalingListData(WriteBits* w, const uint8_t* s) {
    for (uint32_t size = 0; size < 4; ++size) {
        for (uint32_t m = 0; m < 6; m += size == 3 ? 3 : 1) {
            const uint32_t k = 6 * size + m;
            w->write_u(s[144 + k], 1);
            if (!s[144 + k]) {
                w->write_ue(u32(s, 48 + 4 * k));
                continue;
            }
            // The smallest size has 16 coefficients, but each list occupies 64 slots in the
            // record. List 7 therefore starts at byte 168 + 2 * 448 = 1064.
            const uint32_t coefs = size == 0 ? 16 : 64;
            // Only the two larger sizes have a separate DC value, kept in the first 48 bytes: size
            // 2 with m = 1 reads byte 4, and size 3 with m = 3 reads byte 36.
            if (size > 1) w->write_se(s32(s, 4 * (6 * (size - 2) + m)));
            for (uint32_t i = 0; i < coefs; ++i) w->write_se(static_cast<int16_t>(u16(s, 168 + 2 * (64 * k + i))));
        }
    }
}

// ---- short-term reference picture sets ----

const uint8_t* set(const uint8_t* rps, uint32_t i) { return rps + hevc_rps::kSets + i * hevc_rps::kSetBytes; }
// Adds the explicit counts. The record must carry kNumDeltaPocs as well, because a predicted set
// reads that field from its reference.
uint32_t numDeltaPocs(const uint8_t* st) { return u32(st, hevc_rps::kNumNegative) + u32(st, hevc_rps::kNumPositive); }

// Bounds the counts that HevcShortTermRefPicSet and writeSps later loop over, so it has to pass
// before the SPS is written.
bool rpsCheck(const uint8_t* rps) {
    using namespace hevc_rps;
    const uint32_t n = u32(rps, kNumShortTerm);
    if (n > kMaxShortTermSets) return refuse("num_short_term_ref_pic_sets", static_cast<int32_t>(n));
    for (uint32_t s = 0; s < n; ++s) {
        const uint8_t* st = set(rps, s);
        // Set 0 has no earlier set to predict from, so its flag is ignored here just as the writer
        // ignores it.
        if (s && f8(st, kInterPred)) {
            // The writer sends one flag for each picture of the reference and one more, so a
            // reference of 15 pictures is accepted and one of 16 is refused. Inside the SPS the
            // reference is the set just before.
            if (u32(set(rps, s - 1), kNumDeltaPocs) + 1 > kMaxPics) return refuse("predicted set too long", int32_t(s));
            if (u32(st, kAbsDelta) > 0x7FFF) return refuse("abs_delta_rps_minus1", static_cast<int32_t>(s));
            continue;
        }
        // The counts are tested singly before their sum, because 0xFFFFFFFF + 1 would wrap to 0
        // and pass.
        if (u32(st, kNumNegative) > kMaxPics || u32(st, kNumPositive) > kMaxPics || numDeltaPocs(st) > kMaxPics)
            return refuse("pictures in a short-term set", static_cast<int32_t>(s));
    }
    const uint8_t* lt = rps + kLongTerm;
    if (f8(lt, kLtPresent) && u32(lt, kLtNum) > 16) return refuse("num_long_term_ref_pics_sps", s32(lt, kLtNum));
    return true;
}

// The picture buffer of each sub-layer a VPS or SPS writes: at most 16
// pictures, no more waiting for reordering than it holds.
bool orderingCheck(const uint8_t* r, uint32_t maxSub, bool allSubLayers, uint32_t decAt, uint32_t reorderAt) {
    // Without the per-sub-layer flag only the slot of the highest sub-layer is coded, so only that
    // one is tested. The VPS and SPS writers use the same start index.
    for (uint32_t i = allSubLayers ? 0 : maxSub; i <= maxSub; ++i) {
        if (u32(r, decAt + 4 * i) > 15) return refuse("max_dec_pic_buffering_minus1 of sub-layer", int32_t(i));
        if (u32(r, reorderAt + 4 * i) > u32(r, decAt + 4 * i))
            return refuse("max_num_reorder_pics of sub-layer", int32_t(i));
    }
    return true;
}

// ---- VPS ----

bool vpsCheck(const uint8_t* v) {
    using namespace hevc_vps;
    if (u32(v, kId) > 15 || u32(v, kMaxLayers) > 62 || u32(v, kMaxSubLayers) > kSubLayerLimit)
        return refuse("VPS ids or layer counts", static_cast<int32_t>(u32(v, kMaxSubLayers)));
    // The inclusion flags are stored in rows of 64 per layer set, and a highest layer id of 63
    // keeps the index within its row.
    if (u32(v, kMaxLayerId) > 63 || u32(v, kNumLayerSets) > 1023)
        return refuse("VPS layer sets", s32(v, kNumLayerSets));
    // A stream with a single sub-layer has to set the nesting flag.
    if (u32(v, kMaxSubLayers) == 0 && !f8(v, kNesting)) return refuse("vps_temporal_id_nesting_flag", 0);
    // writeVps sends a fixed count of 0, so a record asking for HRD parameters is refused instead
    // of losing them silently.
    if (u32(v, kNumHrd) != 0) return refuse("vps_num_hrd_parameters", s32(v, kNumHrd));
    if (f8(v, kTimingPresent) && (!u32(v, kUnitsInTick) || !u32(v, kTimeScale)))
        return refuse("VPS timing of a zero tick or time scale", 0);
    if (f8(v, kExtension) && !HevcVpsExtensionCheck(v)) return false;
    if (!orderingCheck(v, u32(v, kMaxSubLayers), f8(v, kOrderingPresent), kMaxDecPicBuffering, kMaxNumReorder))
        return false;
    return ptlCheck(v + kPtl, u32(v, kMaxSubLayers));
}

// The check comes before begin, so a refused record opens no unit and leaves its length and bytes
// as they were.
bool writeVps(WriteBits* w, uint8_t* v) {
    using namespace hevc_vps;
    if (!vpsCheck(v)) return false;
    const uint64_t before = begin(w, 32);
    const uint32_t maxSub = u32(v, kMaxSubLayers);
    w->write_u(u32(v, kId), 4);
    w->write_u(f8(v, kBaseInternal), 1);
    w->write_u(f8(v, kBaseAvailable), 1);
    w->write_u(u32(v, kMaxLayers), 6);
    w->write_u(maxSub, 3);
    w->write_u(f8(v, kNesting), 1);
    w->write_u(0xFFFF, 16);
    ptl(w, v + kPtl, true, maxSub);
    w->write_u(f8(v, kOrderingPresent), 1);
    // With maxSub 2 this writes nine values when the flag is set, and three, from slot 2, when it
    // is clear.
    for (uint32_t i = f8(v, kOrderingPresent) ? 0 : maxSub; i <= maxSub; ++i)
        for (uint32_t at : {kMaxDecPicBuffering, kMaxNumReorder, kMaxLatency}) w->write_ue(u32(v, at + 4 * i));
    w->write_u(u32(v, kMaxLayerId), 6);
    w->write_ue(u32(v, kNumLayerSets));
    // Layer set 0 is not coded, so the loop starts at 1. Two layer sets and a highest layer id of
    // 3 give 2 * 4 = 8 flags.
    for (uint32_t i = 1; i <= u32(v, kNumLayerSets); ++i)
        for (uint32_t j = 0; j <= u32(v, kMaxLayerId); ++j) w->write_u(f8(v, kLayerIdIncluded + 64 * i + j), 1);
    w->write_u(f8(v, kTimingPresent), 1);
    if (f8(v, kTimingPresent)) {
        w->write_u(u32(v, kUnitsInTick), 32);
        w->write_u(u32(v, kTimeScale), 32);
        w->write_u(f8(v, kPocProportional), 1);
        if (f8(v, kPocProportional)) w->write_ue(u32(v, kTicksPocDiff));
        w->write_ue(0);  // vps_num_hrd_parameters
    }
    w->write_u(f8(v, kExtension), 1);
    if (f8(v, kExtension)) {
        while (!w->byte_aligned()) w->write_u(1, 1);
        // The extension begins on a byte boundary, which the one bits before it provide.
        HevcVpsExtension(w, v);
        w->write_u(0, 1);  // vps_extension2_flag
    }
    return finish(w, v, kHeaderLen, kHeaderData, kHeaderCapacity, kEpc, before, false);
}

// ---- SPS ----

// Coding tree blocks of 16 to 64, transform blocks below the smallest
// coding block and at most 32 and the tree, their depths within the tree.
bool spsBlockSizesCheck(const uint8_t* s) {
    using namespace hevc_sps;
    // The sums are 64-bit so that huge stored values cannot wrap back into range. A stored
    // smallest block of 0 and a difference of 3 give log2 sizes 3 and 6, blocks of 8 up to 64.
    const uint64_t minCb = uint64_t{u32(s, kLog2MinCb)} + 3, ctb = minCb + u32(s, kLog2DiffCb);
    const uint64_t minTb = uint64_t{u32(s, kLog2MinTb)} + 2, maxTb = minTb + u32(s, kLog2DiffTb);
    if (ctb < 4 || ctb > 6) return refuse("coding tree block size, log2", static_cast<int32_t>(ctb));
    if (minTb >= minCb || maxTb > std::min<uint64_t>(ctb, 5))
        return refuse("transform block sizes, log2 of the smallest", static_cast<int32_t>(minTb));
    // The subtraction cannot go below zero, because minTb is already known to be under minCb and
    // so under ctb. With ctb 6 and minTb 2 the depth may reach 4.
    if (u32(s, kDepthInter) > ctb - minTb || u32(s, kDepthIntra) > ctb - minTb)
        return refuse("max_transform_hierarchy_depth", s32(s, kDepthInter));
    return true;
}

// Takes the reference picture sets along with the SPS fields, because they are written inside the
// same unit and a bad set must stop it before it starts.
bool spsCheck(const uint8_t* s, const uint8_t* rps) {
    using namespace hevc_sps;
    if (u32(s, kVpsId) > 15 || u32(s, kMaxSubLayers) > kSubLayerLimit || u32(s, kSpsId) > 15)
        return refuse("SPS ids or sub-layers", s32(s, kMaxSubLayers));
    // Depths are stored minus 8 and the POC width minus 4, so the limits of 8 and 12 both stand
    // for 16 bits.
    if (u32(s, kChromaFormat) > 3 || u32(s, kBitDepthLuma) > 8 || u32(s, kBitDepthChroma) > 8 ||
        u32(s, kLog2MaxPocLsb) > 12)
        return refuse("SPS format", s32(s, kChromaFormat));
    if (u32(s, kMaxSubLayers) == 0 && !f8(s, kNesting)) return refuse("sps_temporal_id_nesting_flag", 0);
    // writeSps sends this flag as a fixed 0, so a set one cannot be honoured.
    if (f8(s, kExtension)) return refuse("sps_extension_flag", 1);
    if (!orderingCheck(s, u32(s, kMaxSubLayers), f8(s, kOrderingPresent), kMaxDecPicBuffering, kMaxNumReorder) ||
        !spsBlockSizesCheck(s))
        return false;
    if (f8(s, kScalingEnabled) && f8(s, kScalingPresent) && !scalingCheck(s + kScalingData)) return false;
    if (f8(s, kVuiPresent)) {
        // vui likewise sends a fixed 0 for overscan.
        if (f8(s, kOverscanPresent)) return refuse("overscan_info_present_flag", 1);
        if (f8(s, kVuiTimingPresent) && (!u32(s, kVuiUnitsInTick) || !u32(s, kVuiTimeScale)))
            return refuse("VUI timing of a zero tick or time scale", 0);
        if (f8(s, kVuiHrdPresent)) {
            // In the VUI the HRD is nested in the timing part, so without timing it would never be
            // written.
            if (!f8(s, kVuiTimingPresent)) return refuse("HRD without timing", 0);
            // The sub-picture flag is coded only when NAL or VCL parameters exist, so it is left
            // alone when both are absent.
            if (f8(s, kSubPicHrd) && (f8(s, kNalHrd) || f8(s, kVclHrd))) {
                CLogger::Print("ORVO WARNING: sub_pic_cpb_params_present_flag not supported!!\n");
                return refuse("sub_pic_hrd_params_present_flag", 1);
            }
            // hrd writes a fixed rate and a single buffer for each sub-layer, so the record has to
            // describe just that.
            if (!f8(s, kFixedPicRate)) return refuse("fixed_pic_rate_general_flag", 0);
            if (u32(s, kCpbCnt) != 0) return refuse("cpb_cnt_minus1", s32(s, kCpbCnt));
            for (uint32_t at : {kBitRateScale, kCpbSizeScale})
                if (u32(s, at) > 15) return refuse("HRD scale", s32(s, at));
            // These lengths go into 5-bit fields and the scales above into 4-bit ones, hence 31
            // and 15.
            for (uint32_t at : {kInitialCpbDelayLength, kAuCpbDelayLength, kDpbOutputDelayLength})
                if (u32(s, at) > 31) return refuse("HRD delay length", s32(s, at));
        }
    }
    return ptlCheck(s + kPtl, u32(s, kMaxSubLayers)) && rpsCheck(rps);
}

// The common part is written once, then one group per sub-layer from 0 to maxSub. The record holds
// a single set of values, so the groups are identical.
void hrd(WriteBits* w, const uint8_t* s, uint32_t maxSub) {
    using namespace hevc_sps;
    const bool nal = f8(s, kNalHrd), vcl = f8(s, kVclHrd);
    w->write_u(nal, 1);
    w->write_u(vcl, 1);
    if (nal || vcl) {
        w->write_u(0, 1);  // sub_pic_hrd_params_present_flag
        w->write_u(u32(s, kBitRateScale), 4);
        w->write_u(u32(s, kCpbSizeScale), 4);
        for (uint32_t at : {kInitialCpbDelayLength, kAuCpbDelayLength, kDpbOutputDelayLength})
            w->write_u(u32(s, at), 5);
    }
    for (uint32_t i = 0; i <= maxSub; ++i) {
        w->write_u(1, 1);  // fixed_pic_rate_general_flag
        w->write_ue(u32(s, kElementalDuration));
        w->write_ue(0);  // cpb_cnt_minus1 (low_delay_hrd_flag inferred 0)
        // NAL comes before VCL, and when both are present they get the same rate, size and CBR
        // flag.
        for (bool present : {nal, vcl}) {
            if (!present) continue;
            w->write_ue(u32(s, kBitRateValue));
            w->write_ue(u32(s, kCpbSizeValue));
            w->write_u(f8(s, kCbr), 1);
        }
    }
}

void vui(WriteBits* w, const uint8_t* s, uint32_t maxSub) {
    using namespace hevc_sps;
    w->write_u(f8(s, kAspectPresent), 1);
    if (f8(s, kAspectPresent)) {
        w->write_u(u32(s, kAspectIdc), 8);
        // Value 255 means the ratio is sent explicitly, and for other values the decoder takes it
        // from a table.
        if (u32(s, kAspectIdc) == 255) {
            w->write_u(u32(s, kSarWidth), 16);
            w->write_u(u32(s, kSarHeight), 16);
        }
    }
    w->write_u(0, 1);  // overscan_info_present_flag
    w->write_u(f8(s, kVideoSignalPresent), 1);
    if (f8(s, kVideoSignalPresent)) {
        w->write_u(u32(s, kVideoFormat), 3);
        // Unlike the flags around it this field is 32 bits wide, so it is compared with 0 and not
        // read through f8.
        w->write_u(u32(s, kFullRange) != 0, 1);
        w->write_u(f8(s, kColourDescription), 1);
        if (f8(s, kColourDescription))
            for (uint32_t at : {kColourPrimaries, kTransfer, kMatrix}) w->write_u(u32(s, at), 8);
    }
    w->write_u(f8(s, kChromaLocPresent), 1);
    if (f8(s, kChromaLocPresent)) {
        w->write_ue(u32(s, kChromaLocTop));
        w->write_ue(u32(s, kChromaLocBottom));
    }
    // The last of these four flags announces the window offsets that follow, so the order matters.
    for (uint32_t at : {kNeutralChroma, kFieldSeq, kFrameFieldInfo, kDefaultDisplay}) w->write_u(f8(s, at), 1);
    if (f8(s, kDefaultDisplay))
        for (uint32_t i = 0; i < 4; ++i) w->write_ue(u32(s, kDefDispLeft + 4 * i));
    w->write_u(f8(s, kVuiTimingPresent), 1);
    if (f8(s, kVuiTimingPresent)) {
        w->write_u(u32(s, kVuiUnitsInTick), 32);
        w->write_u(u32(s, kVuiTimeScale), 32);
        w->write_u(f8(s, kVuiPocProportional), 1);
        if (f8(s, kVuiPocProportional)) w->write_ue(u32(s, kVuiTicksPocDiff));
        w->write_u(f8(s, kVuiHrdPresent), 1);
        // Reached only inside the timing block, which is why spsCheck refuses an HRD without
        // timing.
        if (f8(s, kVuiHrdPresent)) hrd(w, s, maxSub);
    }
    w->write_u(f8(s, kRestriction), 1);
    if (f8(s, kRestriction)) {
        for (uint32_t at : {kTilesFixed, kMvOverBoundaries, kRestrictedRefLists}) w->write_u(f8(s, at), 1);
        for (uint32_t at : {kMinSpatialSegmentation, kMaxBytesPerPic, kMaxBitsPerMinCu, kLog2MvH, kLog2MvV})
            w->write_ue(u32(s, at));
    }
}

// Reads two records, the SPS fields from s and the reference picture sets from rps, but stores the
// finished unit only in s.
bool writeSps(WriteBits* w, uint8_t* s, const uint8_t* rps) {
    using namespace hevc_sps;
    if (!spsCheck(s, rps)) return false;
    const uint64_t before = begin(w, 33);
    const uint32_t maxSub = u32(s, kMaxSubLayers);
    w->write_u(u32(s, kVpsId), 4);
    w->write_u(maxSub, 3);
    w->write_u(f8(s, kNesting), 1);
    ptl(w, s + kPtl, true, maxSub);
    w->write_ue(u32(s, kSpsId));
    w->write_ue(u32(s, kChromaFormat));
    // The plane flag exists only for 4:4:4. Sending it for another format would shift every later
    // element by one bit.
    if (u32(s, kChromaFormat) == 3) w->write_u(u32(s, kSeparateColourPlane) != 0, 1);
    w->write_ue(u32(s, kWidth));
    w->write_ue(u32(s, kHeight));
    w->write_u(f8(s, kConformanceWindow), 1);
    if (f8(s, kConformanceWindow))
        for (uint32_t i = 0; i < 4; ++i) w->write_ue(u32(s, kConfLeft + 4 * i));
    w->write_ue(u32(s, kBitDepthLuma));
    w->write_ue(u32(s, kBitDepthChroma));
    w->write_ue(u32(s, kLog2MaxPocLsb));
    w->write_u(f8(s, kOrderingPresent), 1);
    for (uint32_t i = f8(s, kOrderingPresent) ? 0 : maxSub; i <= maxSub; ++i)
        for (uint32_t at : {kMaxDecPicBuffering, kMaxNumReorder, kMaxLatency}) w->write_ue(u32(s, at + 4 * i));
    for (uint32_t at : {kLog2MinCb, kLog2DiffCb, kLog2MinTb, kLog2DiffTb, kDepthInter, kDepthIntra})
        w->write_ue(u32(s, at));
    w->write_u(f8(s, kScalingEnabled), 1);
    if (f8(s, kScalingEnabled)) {
        w->write_u(f8(s, kScalingPresent), 1);
        if (f8(s, kScalingPresent)) scalingListData(w, s + kScalingData);
    }
    for (uint32_t at : {kAmp, kSao, kPcm}) w->write_u(f8(s, at), 1);
    if (f8(s, kPcm)) {
        w->write_u(u32(s, kPcmBitDepthLuma), 4);
        w->write_u(u32(s, kPcmBitDepthChroma), 4);
        w->write_ue(u32(s, kLog2MinPcm));
        w->write_ue(u32(s, kLog2DiffPcm));
        w->write_u(f8(s, kPcmLoopFilterDisabled), 1);
    }
    const uint32_t sets = u32(rps, hevc_rps::kNumShortTerm);
    w->write_ue(sets);
    // i stays below the count, so no set here sends a delta index; the index equal to the count is
    // left for a slice's own set.
    for (uint32_t i = 0; i < sets; ++i) HevcShortTermRefPicSet(w, rps, i);
    const uint8_t* lt = rps + hevc_rps::kLongTerm;
    w->write_u(f8(lt, hevc_rps::kLtPresent), 1);
    if (f8(lt, hevc_rps::kLtPresent)) {
        w->write_ue(u32(lt, hevc_rps::kLtNum));
        for (uint32_t i = 0; i < u32(lt, hevc_rps::kLtNum); ++i) {
            // The value is as wide as the POC LSB the SPS declares: a stored 4 gives 8 bits.
            w->write_u(u32(lt, hevc_rps::kLtPocLsb + 4 * i), u32(s, kLog2MaxPocLsb) + 4);
            w->write_u(f8(lt, hevc_rps::kLtUsed + i), 1);
        }
    }
    w->write_u(f8(s, kTemporalMvp), 1);
    w->write_u(f8(s, kStrongIntra), 1);
    w->write_u(f8(s, kVuiPresent), 1);
    if (f8(s, kVuiPresent)) vui(w, s, maxSub);
    w->write_u(0, 1);  // sps_extension_present_flag
    return finish(w, s, kHeaderLen, kHeaderData, kHeaderCapacity, kEpc, before, false);
}

// ---- PPS ----

bool ppsCheck(const uint8_t* p) {
    using namespace hevc_pps;
    if (u32(p, kPpsId) > 63 || u32(p, kSpsId) > 15 || u32(p, kExtraSliceBits) > 7)
        return refuse("PPS ids", s32(p, kPpsId));
    if (u32(p, kNumRefIdxL0) > 14 || u32(p, kNumRefIdxL1) > 14) return refuse("num_ref_idx", s32(p, kNumRefIdxL0));
    // 48 is 6 for each of 8 extra bits, the widest depth spsCheck allows. ppsAgainstSps narrows
    // the limit to the SPS's actual depth.
    if (s32(p, kInitQp) < -26 - 48 || s32(p, kInitQp) > 25) return refuse("init_qp_minus26", s32(p, kInitQp));
    if (s32(p, kCbQpOffset) < -12 || s32(p, kCbQpOffset) > 12 || s32(p, kCrQpOffset) < -12 || s32(p, kCrQpOffset) > 12)
        return refuse("chroma qp offset", s32(p, kCbQpOffset));
    if (f8(p, kTiles) && (u32(p, kTileColumns) > 255 || u32(p, kTileRows) > 255))
        return refuse("tile counts", s32(p, kTileColumns));
    // The offsets matter only when writePps would send them, so leftover values are tolerated
    // while deblocking is off.
    if (f8(p, kDeblockingControl) && !f8(p, kDeblockingDisabled) &&
        (s32(p, kBetaOffset) < -6 || s32(p, kBetaOffset) > 6 || s32(p, kTcOffset) < -6 || s32(p, kTcOffset) > 6))
        return refuse("deblocking offsets", s32(p, kBetaOffset));
    if (f8(p, kScalingPresent) && !scalingCheck(p + kScalingData)) return false;
    if (f8(p, kExtension) && f8(p, kRangeExtension) && f8(p, kChromaQpOffsetList) && u32(p, kChromaQpOffsetListLen) > 5)
        return refuse("chroma_qp_offset_list_len_minus1", s32(p, kChromaQpOffsetListLen));
    // writePps sends zeros for both of these, so a record that asks for either is refused.
    if (f8(p, kExtension) && (f8(p, kMultilayerExtension) || u32(p, kExtension6Bits)))
        return refuse("PPS extension data not carried by the record", 1);
    return true;
}

bool writePps(WriteBits* w, uint8_t* p, bool append) {
    using namespace hevc_pps;
    if (!ppsCheck(p)) return false;
    const uint64_t before = begin(w, 34);
    w->write_ue(u32(p, kPpsId));
    w->write_ue(u32(p, kSpsId));
    w->write_u(f8(p, kDependentSlices), 1);
    w->write_u(f8(p, kOutputFlag), 1);
    w->write_u(u32(p, kExtraSliceBits), 3);
    w->write_u(f8(p, kSignHiding), 1);
    w->write_u(f8(p, kCabacInitPresent), 1);
    w->write_ue(u32(p, kNumRefIdxL0));
    w->write_ue(u32(p, kNumRefIdxL1));
    w->write_se(s32(p, kInitQp));
    for (uint32_t at : {kConstrainedIntra, kTransformSkip, kCuQpDelta}) w->write_u(f8(p, at), 1);
    if (f8(p, kCuQpDelta)) w->write_ue(u32(p, kDiffCuQpDeltaDepth));
    w->write_se(s32(p, kCbQpOffset));
    w->write_se(s32(p, kCrQpOffset));
    // Walks neighbouring bytes of the record, so the flags from kChromaQpOffsetsPresent to
    // kEntropySync must stay adjacent and in syntax order.
    for (uint32_t at = kChromaQpOffsetsPresent; at <= kEntropySync; ++at) w->write_u(f8(p, at), 1);
    if (f8(p, kTiles)) {
        w->write_ue(u32(p, kTileColumns));
        w->write_ue(u32(p, kTileRows));
        w->write_u(f8(p, kUniformSpacing), 1);
        if (!f8(p, kUniformSpacing)) {
            // The counts are stored minus one and the last column and row take what is left. A
            // stored 2 means three columns and two written widths.
            for (uint32_t i = 0; i < u32(p, kTileColumns); ++i) w->write_ue(u32(p, kColumnWidth + 4 * i));
            for (uint32_t i = 0; i < u32(p, kTileRows); ++i) w->write_ue(u32(p, kRowHeight + 4 * i));
        }
        w->write_u(f8(p, kLoopFilterAcrossTiles), 1);
    }
    w->write_u(f8(p, kLoopFilterAcrossSlices), 1);
    w->write_u(f8(p, kDeblockingControl), 1);
    if (f8(p, kDeblockingControl)) {
        w->write_u(f8(p, kDeblockingOverride), 1);
        w->write_u(f8(p, kDeblockingDisabled), 1);
        if (!f8(p, kDeblockingDisabled)) {
            w->write_se(s32(p, kBetaOffset));
            w->write_se(s32(p, kTcOffset));
        }
    }
    w->write_u(f8(p, kScalingPresent), 1);
    if (f8(p, kScalingPresent)) scalingListData(w, p + kScalingData);
    w->write_u(f8(p, kListsModification), 1);
    // This field is read as a single byte, unlike the 32-bit values around it.
    w->write_ue(p[kParallelMerge]);
    w->write_u(f8(p, kSliceHeaderExtension), 1);
    w->write_u(f8(p, kExtension), 1);
    const bool range = f8(p, kExtension) && f8(p, kRangeExtension);
    if (f8(p, kExtension)) {
        w->write_u(range, 1);
        w->write_u(0, 1);  // pps_multilayer_extension_flag
        w->write_u(0, 6);  // pps_extension_6bits
    }
    if (range) {
        // The largest transform-skip size is coded only if transform skip itself is on.
        if (f8(p, kTransformSkip)) w->write_ue(u32(p, kLog2MaxTransformSkip));
        w->write_u(f8(p, kCrossComponent), 1);
        w->write_u(f8(p, kChromaQpOffsetList), 1);
        if (f8(p, kChromaQpOffsetList)) {
            w->write_ue(u32(p, kDiffCuChromaQpOffsetDepth));
            w->write_ue(u32(p, kChromaQpOffsetListLen));
            // The length is stored minus one, so the loop includes it: 5 writes six pairs.
            for (uint32_t i = 0; i <= u32(p, kChromaQpOffsetListLen); ++i) {
                w->write_se(s32(p, kCbQpOffsetList + 4 * i));
                w->write_se(s32(p, kCrQpOffsetList + 4 * i));
            }
        }
        w->write_ue(u32(p, kLog2SaoLuma));
        w->write_ue(u32(p, kLog2SaoChroma));
    }
    return finish(w, p, kHeaderLen, kHeaderData, kHeaderCapacity, kEpc, before, append);
}

}  // namespace

// A predicted set names its reference by delta_idx_minus1 only when it is
// the slice's own (s equal to the count).
const uint8_t* HevcPredictionReference(const uint8_t* rps, uint32_t s) {
    // Inside the SPS the step back is 1, so set 2 refers to set 1. For a slice's own set with s =
    // 4 and a delta index of 1 the step is 2, which gives set 2. The 64-bit sum keeps an index of
    // 0xFFFFFFFF from wrapping to a step of 0.
    const uint64_t back =
        (s == u32(rps, hevc_rps::kNumShortTerm) ? uint64_t{u32(set(rps, s), hevc_rps::kDeltaIdx)} : 0) + 1;
    // Returns null when the step would go before set 0, as it does for s = 0.
    return back <= s ? set(rps, static_cast<uint32_t>(s - back)) : nullptr;
}

// With s below the count it writes one of the SPS's sets, and with s equal to it the slice's own
// set, which alone sends a delta index. The reference of a predicted set is read without a null
// test, so the caller must have made sure that it exists.
void HevcShortTermRefPicSet(WriteBits* w, const uint8_t* rps, uint32_t s) {
    using namespace hevc_rps;
    const uint32_t n = u32(rps, kNumShortTerm);
    const uint8_t* st = set(rps, s);
    if (s) w->write_u(f8(st, kInterPred), 1);
    if (s && f8(st, kInterPred)) {
        if (s == n) w->write_ue(u32(st, kDeltaIdx));
        w->write_u(f8(st, kDeltaSign), 1);
        w->write_ue(u32(st, kAbsDelta));
        const uint32_t refs = u32(HevcPredictionReference(rps, s), kNumDeltaPocs);
        // The loop runs once more than the reference has pictures, since the reference's own
        // position is a candidate too. The second flag is sent only for an unused picture, because
        // a used one implies it.
        for (uint32_t j = 0; j <= refs; ++j) {
            w->write_u(f8(st, kUsedByCurr + j), 1);
            if (!f8(st, kUsedByCurr + j)) w->write_u(f8(st, kUseDelta + j), 1);
        }
        return;
    }
    w->write_ue(u32(st, kNumNegative));
    w->write_ue(u32(st, kNumPositive));
    for (uint32_t i = 0; i < u32(st, kNumNegative); ++i) {
        w->write_ue(u32(st, kDeltaS0 + 4 * i));
        w->write_u(f8(st, kUsedS0 + i), 1);
    }
    for (uint32_t i = 0; i < u32(st, kNumPositive); ++i) {
        w->write_ue(u32(st, kDeltaS1 + 4 * i));
        w->write_u(f8(st, kUsedS1 + i), 1);
    }
}

// What the PPS may name of the SPS's picture: tiles within its coding
// tree blocks, QP groups within its coding tree, a starting QP within its
// bit depth's range.
bool ppsAgainstSps(const uint8_t* p, const uint8_t* s) {
    // This runs before spsCheck, so the sizes may still be out of range: hence the 64-bit sum, and
    // the early exit that keeps the shift below small.
    const uint64_t ctb = uint64_t{u32(s, hevc_sps::kLog2MinCb)} + 3 + u32(s, hevc_sps::kLog2DiffCb);
    if (ctb > 6) return true;  // the SPS check refuses it
    const uint32_t size = 1u << ctb;
    // Rounds up so that a partial block at the edge counts. With 64-sample blocks, 1920 gives 1983
    // >> 6 = 30 and 1080 gives 1143 >> 6 = 17.
    const uint64_t wide = (uint64_t{u32(s, hevc_sps::kWidth)} + size - 1) >> ctb;
    const uint64_t high = (uint64_t{u32(s, hevc_sps::kHeight)} + size - 1) >> ctb;
    // Tile counts are stored minus one, so a picture 30 blocks wide accepts at most 29.
    if (f8(p, hevc_pps::kTiles) && (u32(p, hevc_pps::kTileColumns) >= wide || u32(p, hevc_pps::kTileRows) >= high))
        return refuse("tiles past the picture's coding tree blocks", s32(p, hevc_pps::kTileColumns));
    if (f8(p, hevc_pps::kCuQpDelta) && u32(p, hevc_pps::kDiffCuQpDeltaDepth) > u32(s, hevc_sps::kLog2DiffCb))
        return refuse("diff_cu_qp_delta_depth", s32(p, hevc_pps::kDiffCuQpDeltaDepth));
    // A depth past 8 more bits the SPS check refuses.
    const int32_t extraBits = u32(s, hevc_sps::kBitDepthLuma) > 8 ? 8 : s32(s, hevc_sps::kBitDepthLuma);
    // Each extra bit of depth lowers the limit by 6: 10-bit luma has 2 extra bits and allows down
    // to -38.
    if (s32(p, hevc_pps::kInitQp) < -26 - 6 * extraBits)
        return refuse("init_qp_minus26 below the bit depth's range", s32(p, hevc_pps::kInitQp));
    return true;
}

// Gives callers outside the same writer the VPS and SPS use. It does not run ptlCheck, so the
// ranges are up to the caller.
void HevcProfileTierLevel(WriteBits* w, const uint8_t* p, bool profilePresent, uint32_t maxSub) {
    ptl(w, p, profilePresent, maxSub);
}

// ppsIds must hold count entries. It stops at the first refusal and returns false, and units
// finished before that stay in their records.
bool HevcWriteParameterSets(WriteBits* w, uint8_t* vps, uint8_t* sps, uint8_t* pps, const uint8_t* rps,
                            const uint32_t* ppsIds, uint32_t count) {
    if (count < 1 || count > 9) return refuse("numPps", static_cast<int32_t>(count));
    if (!ppsAgainstSps(pps, sps) || !writeVps(w, vps) || !writeSps(w, sps, rps)) return false;
    // Overwrites whatever SPS id the PPS record held, so the PPSs refer to the SPS just written.
    memcpy(pps + hevc_pps::kSpsId, sps + hevc_sps::kSpsId, 4);
    const uint32_t zero = 0;
    // Clears a length left by an earlier call, so a refusal of the first PPS does not leave a
    // stale one. The later PPSs append at the length built up from here.
    memcpy(pps + hevc_pps::kHeaderLen, &zero, 4);
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(pps + hevc_pps::kPpsId, &ppsIds[i], 4);
        // The first PPS goes out without scaling lists and the later ones with them, all from the
        // same record. Afterwards the record keeps the last id and flag, while its data holds all
        // the units in a row.
        pps[hevc_pps::kScalingPresent] = i > 0;
        if (!writePps(w, pps, i > 0)) return false;
    }
    return true;
}
