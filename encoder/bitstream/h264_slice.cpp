/*
 * Serializes an H.264 slice header into bits from fields read at fixed offsets in the byte record
 * mRecord. Check runs first and refuses what the bit syntax could not carry, so the writers can
 * rely on ranges and on lists that end. slice_header then sets ChromaArrayType, which
 * pred_weight_table reads, and emits the elements in the order the standard fixes, calling the
 * list, weight and marking writers in between. generateSliceHeaderInKF runs this on a temporary
 * writer and copies the finished bytes into the same record.
 */
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/record_fields.h"
#include "framework/log/logger.h"

using namespace h264_slice;

namespace {

using orvo_record::highProfile;
using orvo_record::s32;
using orvo_record::u16;
using orvo_record::u32;
// Weights and offsets are stored as signed bytes: without the cast, 0xFF would be written as 255
// instead of -1.
int8_t s8(const uint8_t* r, uint32_t at) { return static_cast<int8_t>(r[at]); }
bool refuse(const char* what, int32_t value) {
    CLogger::Print("ORVO ERROR: slice header refused: %s %d\n", what, value);
    return false;
}
bool isP(uint32_t t) { return t % 5 == 0; }
bool isB(uint32_t t) { return t % 5 == 1; }
bool isI(uint32_t t) { return t % 5 == 2; }
bool isSP(uint32_t t) { return t % 5 == 3; }
bool isSI(uint32_t t) { return t % 5 == 4; }

// A list must end with its mark within its entries.
bool endsWithin(const uint8_t* r, uint32_t at, uint32_t stride, uint32_t end) {
    // The writers stop at the mark or after kListEntries, so a list without its mark would be
    // written with no end.
    for (uint32_t i = 0; i < kListEntries; ++i)
        if (u32(r, at + i * stride) == end) return true;
    return false;
}

}  // namespace

bool Slice::Check(const uint8_t* sps, const uint8_t* pps) const {
    const uint8_t* r = mRecord;
    const uint32_t type = u32(r, kSliceType);
    // The comparison is unsigned, so a negative stored type is refused as well.
    if (type > 9) return refuse("slice_type", s32(r, kSliceType));
    // The fields hold the count minus one: -1 is an empty list and 15 is sixteen entries.
    if (s32(r, kNumRefIdxL0) < -1 || s32(r, kNumRefIdxL0) > 15) return refuse("num_ref_idx_l0", s32(r, kNumRefIdxL0));
    if (s32(r, kNumRefIdxL1) < -1 || s32(r, kNumRefIdxL1) > 15) return refuse("num_ref_idx_l1", s32(r, kNumRefIdxL1));
    if ((isP(type) || isSP(type) || isB(type)) && s32(r, kNumRefIdxL0) < 0) return refuse("empty list 0", -1);
    if (isB(type) && s32(r, kNumRefIdxL1) < 0) return refuse("empty list 1", -1);
    // A list is examined only when it would be written, that is when its flag is set and the slice
    // type uses it.
    if (!isI(type) && !isSI(type) && r[kModFlagL0] && !endsWithin(r, kModL0, kModBytes, 3))
        return refuse("list 0 modifications without their end", 0);
    if (isB(type) && r[kModFlagL1] && !endsWithin(r, kModL1, kModBytes, 3))
        return refuse("list 1 modifications without their end", 0);
    // These conditions mirror the path through slice_header and dec_ref_pic_marking that reaches
    // the operation list, which ends with operation 0.
    if (s32(r, kNalRefIdc) != 0 && !r[kIdr] && r[kAdaptiveMarking] && !endsWithin(r, kMmco, kMmcoBytes, 0))
        return refuse("marking operations without their end", 0);
    if (u32(pps, h264_pps::kEntropyCoding) && !isI(type) && !isSI(type) && u32(r, kCabacInit) > 2)
        return refuse("cabac_init_idc", s32(r, kCabacInit));
    if (u32(r, kDisableDeblocking) > 2) return refuse("disable_deblocking_filter_idc", s32(r, kDisableDeblocking));
    (void)sps;
    return true;
}

void Slice::ref_pic_list_modification(WriteBits* w) {
    const uint8_t* r = mRecord;
    const uint32_t type = u32(r, kSliceType);
    auto list = [&](uint32_t flagAt, uint32_t at) {
        w->write_u(r[flagAt] != 0, 1);
        if (!r[flagAt]) return;
        for (uint32_t i = 0; i < kListEntries; ++i) {
            const uint8_t* e = r + at + i * kModBytes;
            const uint32_t idc = u32(e, 0);
            w->write_ue(idc);
            // The operand depends on idc: 16 bits at offset 4 for 0 and 1, 32 bits at offset 8 for
            // 2. Entries (0, 4) and (3) come out as ue 0, 4, 3.
            if (idc == 0 || idc == 1) w->write_ue(u16(e, 4));
            else if (idc == 2) w->write_ue(u32(e, 8));
            if (idc == 3) return;
        }
    };
    if (!isI(type) && !isSI(type)) list(kModFlagL0, kModL0);
    if (isB(type)) list(kModFlagL1, kModL1);
}

// Needs ChromaArrayType from slice_header, since it decides whether chroma fields exist at all.
void Slice::pred_weight_table(WriteBits* w) {
    const uint8_t* r = mRecord;
    w->write_ue(r[kLumaDenom]);
    if (ChromaArrayType != 0) w->write_ue(r[kChromaDenom]);
    auto list = [&](int32_t count, uint32_t lumaFlag, uint32_t lumaWeight, uint32_t lumaOffset, uint32_t chromaFlag,
                    uint32_t chromaWeight, uint32_t chromaOffset) {
        // count is the last index, so 0 writes one entry and -1 writes none.
        for (int32_t i = 0; i <= count && i < static_cast<int32_t>(kWeightEntries); ++i) {
            w->write_u(r[lumaFlag + i] != 0, 1);
            if (r[lumaFlag + i]) {
                w->write_se(s8(r, lumaWeight + i));
                w->write_se(s8(r, lumaOffset + i));
            }
            if (ChromaArrayType == 0) continue;
            w->write_u(r[chromaFlag + i] != 0, 1);
            if (!r[chromaFlag + i]) continue;
            // The two chroma components lie side by side: entry 3 uses bytes 6 and 7.
            for (int j = 0; j < 2; ++j) {
                w->write_se(s8(r, chromaWeight + 2 * i + j));
                w->write_se(s8(r, chromaOffset + 2 * i + j));
            }
        }
    };
    list(s32(r, kNumRefIdxL0), kLumaFlagL0, kLumaWeightL0, kLumaOffsetL0, kChromaFlagL0, kChromaWeightL0,
         kChromaOffsetL0);
    if (isB(u32(r, kSliceType)))
        list(s32(r, kNumRefIdxL1), kLumaFlagL1, kLumaWeightL1, kLumaOffsetL1, kChromaFlagL1, kChromaWeightL1,
             kChromaOffsetL1);
}

void Slice::dec_ref_pic_marking(WriteBits* w) {
    const uint8_t* r = mRecord;
    if (r[kIdr]) {
        w->write_u(r[kNoOutputOfPriorPics] != 0, 1);
        w->write_u(r[kLongTermReference] != 0, 1);
        return;
    }
    w->write_u(r[kAdaptiveMarking] != 0, 1);
    if (!r[kAdaptiveMarking]) return;
    for (uint32_t i = 0; i < kListEntries; ++i) {
        const uint8_t* e = r + kMmco + i * kMmcoBytes;
        const uint32_t op = u32(e, 0);
        w->write_ue(op);
        // The tests are not exclusive: operation 3 writes the fields at 4 and 12, in that order,
        // while operation 5 has no operand.
        if (op == 1 || op == 3) w->write_ue(u32(e, 4));
        if (op == 2) w->write_ue(u32(e, 8));
        if (op == 3 || op == 6) w->write_ue(u32(e, 12));
        if (op == 4) w->write_ue(u32(e, 16));
        if (op == 0) return;
    }
}

// Returns the header's length in bits, or 0 when Check refuses the record. It also updates
// ChromaArrayType and the record's kOverride.
uint32_t Slice::slice_header(WriteBits* w, const uint8_t* sps, const uint8_t* pps, bool skipFirstMb) {
    using namespace h264_sps;
    uint8_t* r = mRecord;
    if (!Check(sps, pps)) return 0;
    const uint64_t start = w->BitCount();
    const uint32_t escapes = w->EmulationBits();
    const uint32_t type = u32(r, kSliceType);
    const bool high = highProfile(u32(sps, kProfile));
    // Only the high profiles carry a chroma format in the SPS, and the others are 4:2:0, which is
    // 1.
    const uint32_t chroma = high ? u32(sps, kChromaFormat) : 1;
    const bool separate = high && chroma == 3 && u32(sps, kSeparateColourPlane);
    // Separately coded planes are each treated as monochrome, hence 0 although the format is 3.
    ChromaArrayType = static_cast<uint16_t>(separate ? 0 : chroma & 0xFFFF);
    if (!skipFirstMb) w->write_ue(u32(r, kFirstMb));
    w->write_ue(type);
    w->write_ue(u32(r, kPpsId));
    if (separate) w->write_u(u32(r, kColourPlane), 2);
    // The SPS stores the width minus 4, so a stored 4 gives an 8-bit frame_num.
    w->write_u(u32(r, kFrameNum), u32(sps, kLog2MaxFrameNum) + 4);
    if (!u32(sps, kFrameMbsOnly)) {
        w->write_u(r[kFieldPic] != 0, 1);
        if (r[kFieldPic]) w->write_u(r[kBottomField] != 0, 1);
    }
    if (r[kIdr]) w->write_ue(u32(r, kIdrPicId));
    const uint32_t pocType = u32(sps, kPocType);
    if (pocType == 0) {
        w->write_u(u32(r, kPocLsb), u32(sps, kLog2MaxPocLsb) + 4);
        if (pps[h264_pps::kBottomFieldPoc] && !r[kFieldPic]) w->write_se(s32(r, kDeltaPocBottom));
    } else if (pocType == 1 && !u32(sps, kDeltaPocAlwaysZero)) {
        w->write_se(s32(r, kDeltaPoc));
        if (pps[h264_pps::kBottomFieldPoc] && !r[kFieldPic]) w->write_se(s32(r, kDeltaPoc + 4));
    }
    if (pps[h264_pps::kRedundantPicCnt]) w->write_ue(u32(r, kRedundantPicCnt));
    if (isB(type)) w->write_u(r[kDirectSpatial] != 0, 1);
    // The flag is set only where the slice departs from the PPS defaults. A PPS value of 0 and a
    // slice value of 2 give flag 1 followed by ue 2.
    const bool override = s32(r, kNumRefIdxL0) != static_cast<int32_t>(u32(pps, h264_pps::kNumRefIdxL0)) ||
                          (isB(type) && s32(r, kNumRefIdxL1) != static_cast<int32_t>(u32(pps, h264_pps::kNumRefIdxL1)));
    const int32_t overrideWord = override ? 1 : 0;
    memcpy(r + kOverride, &overrideWord, 4);
    if (isP(type) || isSP(type) || isB(type)) {
        w->write_u(override, 1);
        if (override) {
            w->write_ue(u32(r, kNumRefIdxL0));
            if (isB(type)) w->write_ue(u32(r, kNumRefIdxL1));
        }
    }
    ref_pic_list_modification(w);
    // Bipred mode 2 derives its weights in the decoder, so only mode 1 sends a table for B slices.
    const bool weighted = (pps[h264_pps::kWeightedPred] && (isP(type) || isSP(type))) ||
                          (u32(pps, h264_pps::kWeightedBipred) == 1 && isB(type));
    if (weighted) pred_weight_table(w);
    if (s32(r, kNalRefIdc) != 0) dec_ref_pic_marking(w);
    if (u32(pps, h264_pps::kEntropyCoding) && !isI(type) && !isSI(type)) w->write_ue(u32(r, kCabacInit));
    w->write_se(s32(r, kQpDelta));
    if (isSP(type)) w->write_u(r[kSpForSwitch] != 0, 1);
    if (isSP(type) || isSI(type)) w->write_se(s32(r, kQsDelta));
    if (pps[h264_pps::kDeblockingControl]) {
        w->write_ue(u32(r, kDisableDeblocking));
        if (u32(r, kDisableDeblocking) != 1) {
            w->write_se(s32(r, kAlpha));
            w->write_se(s32(r, kBeta));
        }
    }
    // Emulation prevention is taken out of the length: growth of 60 bits with 8 of them for
    // emulation returns 52.
    return static_cast<uint32_t>(w->BitCount() - start - (w->EmulationBits() - escapes));
}

// Writes the header without first_mb_in_slice. The bit count is taken before align, so the padding
// is copied but not counted.
uint32_t Slice::generateSliceHeaderInKF(const uint8_t* sps, const uint8_t* pps, uint32_t capacity) {
    WriteBits* w = new WriteBits(false);
    if (!w) return 0;
    uint32_t bits = slice_header(w, sps, pps, true);
    if (bits) {
        w->align();
        // The test has to precede the copy, as capacity is the only bound on what goes into the
        // record.
        if (w->Overflowed() || w->BytePos() > capacity) {
            CLogger::Print("ORVO ERROR: slice header of %u bytes past its %u\n", w->BytePos(), capacity);
            bits = 0;
        } else {
            memcpy(mRecord + kHeaderData, w->Buffer(), w->BytePos());
        }
    }
    delete w;
    return bits;
}
