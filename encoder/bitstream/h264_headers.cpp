/*
 * Turns two binary parameter records into H.264 SPS and PPS units and stores each finished unit in
 * the record it came from. Both writers follow one path: Check rejects values the syntax or this
 * writer can't carry, the shared WriteBits is restarted, the fields go out in the standard's
 * order, and store copies the result back. SPS and PPS own neither record nor writer, so both must
 * outlive them. A unit has to be stored before the same writer starts the next, because both build
 * in its buffer. The PPS also consults the SPS for chroma format and luma bit depth.
 */
#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/record_fields.h"

#include <string.h>

#include <initializer_list>

#include "framework/log/logger.h"

namespace {

using orvo_record::highProfile;
using orvo_record::s32;
using orvo_record::u32;
// Byte-sized flags are read here and four-byte ones by flag32. The record mixes both, so the
// choice must match the field's width. Nonzero values collapse to 1 and fit a one-bit write.
uint32_t flag(const uint8_t* r, uint32_t at) { return r[at] != 0; }
uint32_t flag32(const uint8_t* r, uint32_t at) { return u32(r, at) != 0; }

// Returns false so that a check can log and fail in one statement. The cast prints a refused
// negative field as such, -13 rather than 4294967283.
bool refuse(const char* what, uint32_t value) {
    CLogger::Print("ORVO ERROR: parameter set refused: %s %d\n", what, static_cast<int>(value));
    return false;
}

// The unit's bytes (from its own start code) into the record.
uint32_t store(WriteBits* w, uint8_t* record, uint32_t lenAt, uint32_t dataAt, uint32_t capacity) {
    // The trailing bits come first because they can lengthen the unit; overflow and size are
    // judged on the finished unit.
    const uint32_t bytes = w->RbspTrailingBits(nullptr);
    // The capacity is exactly what remains of the record after the data offset (1196 + 512 = 1708
    // for the SPS, 132 + 256 = 388 for the PPS), so a longer copy would run past its end.
    if (w->Overflowed() || bytes > capacity) {
        CLogger::Print("ORVO ERROR: parameter set of %u bytes past its %u\n", bytes, capacity);
        return 0;
    }
    memcpy(record + dataAt, w->Buffer(), bytes);
    // The length is kept in bits but is a whole number of bytes: a 20-byte unit stores 160.
    const uint32_t bits = 8 * bytes;
    memcpy(record + lenAt, &bits, 4);
    return bytes;
}

uint16_t* list16(uint8_t* r, uint32_t at) { return reinterpret_cast<uint16_t*>(r + at); }

}  // namespace

// Codes each entry as the difference from the one before, starting from 8, and rewrites the list
// in place. With 16, 16, 0 the deltas are 8, 0, -16; the last makes nextScale 0, so nothing more
// is written and the remaining entries are stored as 16.
void WriteScalingList(WriteBits* w, uint16_t* list, uint32_t size, bool useDefault) {
    if (useDefault) {
        w->write_se(-8);
        return;
    }
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (uint32_t j = 0; j < size; ++j) {
        uint16_t entry;
        // Copying through memcpy avoids relying on the record's alignment, since the pointer is
        // only a cast byte address.
        memcpy(&entry, &list[j], 2);
        if (nextScale != 0) {
            int32_t delta = static_cast<int32_t>(entry) - lastScale;
            // Deltas must fit -128 to 127, and the decoder adds them modulo 256. Going from 8 to
            // 250 gives 242, sent as -14; (8 - 14 + 256) % 256 is 250 again.
            if (delta > 127) delta -= 256;
            else if (delta < -128) delta += 256;
            w->write_se(delta);
            nextScale = (lastScale + delta + 256) % 256;
        }
        const uint16_t stored = static_cast<uint16_t>(nextScale != 0 ? nextScale : lastScale);
        memcpy(&list[j], &stored, 2);
        lastScale = stored;
    }
}

// ---- SPS ----

uint32_t SPS::ChromaFormatIdc() const {
    // Profiles outside the high group don't transmit this field, so the value a decoder infers is
    // returned: 1, meaning 4:2:0. The record's own field is ignored then.
    return highProfile(u32(mRecord, h264_sps::kProfile)) ? u32(mRecord, h264_sps::kChromaFormat) : 1;
}
uint32_t SPS::BitDepthLumaMinus8() const {
    return highProfile(u32(mRecord, h264_sps::kProfile)) ? u32(mRecord, h264_sps::kBitDepthLuma) : 0;
}

// Syntax ranges, and the VUI flags whose fields the record does not carry.
bool SPS::Check() const {
    using namespace h264_sps;
    const uint8_t* r = mRecord;
    // Comparisons are unsigned, so a negative number in the record appears huge and is refused
    // too.
    if (u32(r, kProfile) > 255 || u32(r, kLevel) > 255) return refuse("profile or level", u32(r, kProfile));
    if (u32(r, kSpsId) > 31) return refuse("seq_parameter_set_id", u32(r, kSpsId));
    if (highProfile(u32(r, kProfile))) {
        if (u32(r, kChromaFormat) > 3) return refuse("chroma_format_idc", u32(r, kChromaFormat));
        if (u32(r, kBitDepthLuma) > 6 || u32(r, kBitDepthChroma) > 6) return refuse("bit depth", u32(r, kBitDepthLuma));
    }
    if (u32(r, kLog2MaxFrameNum) > 12) return refuse("log2_max_frame_num_minus4", u32(r, kLog2MaxFrameNum));
    if (u32(r, kPocType) > 2) return refuse("pic_order_cnt_type", u32(r, kPocType));
    if (u32(r, kLog2MaxPocLsb) > 12) return refuse("log2_max_pic_order_cnt_lsb_minus4", u32(r, kLog2MaxPocLsb));
    if (u32(r, kMaxNumRefFrames) > 16) return refuse("max_num_ref_frames", u32(r, kMaxNumRefFrames));
    // Only frame-coded streams pass, which is why the writer never emits the
    // mb_adaptive_frame_field_flag that would follow a zero here.
    if (!flag32(r, kFrameMbsOnly)) return refuse("frame_mbs_only_flag", 0);
    if (flag(r, kVuiPresent)) {
        // Each of these flags, when set, obliges further syntax that the record has no values for.
        // The pic_struct flag is absent from the loop because no VUI fields depend on it.
        for (uint32_t f : {kAspectRatioPresent, kOverscanPresent, kTimingPresent, kNalHrdPresent, kVclHrdPresent})
            if (flag(r, f)) return refuse("VUI field not carried by the record, flag at", f);
        if (u32(r, kVideoFormat) > 7) return refuse("video_format", u32(r, kVideoFormat));
    }
    return true;
}

// Relies on Check having passed: the aspect ratio, overscan, timing and HRD flags are then zero,
// so their dependent fields can be left out.
void SPS::vui_parameters() {
    using namespace h264_sps;
    const uint8_t* r = mRecord;
    WriteBits* w = mWriter;
    w->write_u(flag(r, kAspectRatioPresent), 1);
    w->write_u(flag(r, kOverscanPresent), 1);
    w->write_u(flag(r, kVideoSignalPresent), 1);
    if (flag(r, kVideoSignalPresent)) {
        w->write_u(u32(r, kVideoFormat), 3);
        w->write_u(flag32(r, kFullRange), 1);
        w->write_u(flag(r, kColourDescriptionPresent), 1);
        if (flag(r, kColourDescriptionPresent)) {
            w->write_u(u32(r, kColourPrimaries), 8);
            w->write_u(u32(r, kTransfer), 8);
            w->write_u(u32(r, kMatrix), 8);
        }
    }
    w->write_u(flag(r, kChromaLocPresent), 1);
    if (flag(r, kChromaLocPresent)) {
        w->write_ue(u32(r, kChromaLocTop));
        w->write_ue(u32(r, kChromaLocBottom));
    }
    // With both HRD flags zero, low_delay_hrd_flag is not part of the syntax, and
    // pic_struct_present_flag follows directly.
    for (uint32_t f : {kTimingPresent, kNalHrdPresent, kVclHrdPresent, kPicStructPresent}) w->write_u(flag(r, f), 1);
    w->write_u(flag(r, kRestriction), 1);
    if (flag(r, kRestriction)) {
        w->write_u(flag32(r, kMvOverBoundaries), 1);
        for (uint32_t f : {kMaxBytesPerPic, kMaxBitsPerMb, kLog2MvH, kLog2MvV, kMaxReorder, kMaxDecBuffering})
            w->write_ue(u32(r, f));
    }
}

uint32_t SPS::seq_parameter_set_rbsp() {
    using namespace h264_sps;
    uint8_t* r = mRecord;
    WriteBits* w = mWriter;
    // Checking before the restart means a refused record leaves the writer untouched.
    if (!Check()) return 0;
    w->RestartUnit(true);
    w->nal_header(1, 7);
    w->write_u(u32(r, kProfile), 8);
    // Six constraint flags, stored four bytes apart, and the two reserved zero bits below make up
    // one full byte between profile and level.
    for (uint32_t i = 0; i < 6; ++i) w->write_u(flag32(r, kConstraint0 + 4 * i), 1);
    w->write_u(0, 2);
    w->write_u(u32(r, kLevel), 8);
    w->write_ue(u32(r, kSpsId));
    if (highProfile(u32(r, kProfile))) {
        const uint32_t chroma = u32(r, kChromaFormat);
        w->write_ue(chroma);
        if (chroma == 3) w->write_u(flag32(r, kSeparateColourPlane), 1);
        w->write_ue(u32(r, kBitDepthLuma));
        w->write_ue(u32(r, kBitDepthChroma));
        w->write_u(flag(r, kQpPrimeBypass), 1);
        w->write_u(flag(r, kScalingMatrixPresent), 1);
        if (flag(r, kScalingMatrixPresent)) {
            // Six 4x4 lists come first, then two 8x8 lists, or six for 4:4:4. The count must agree
            // with the chroma format just written, or a decoder would misread what follows.
            const uint32_t lists = chroma == 3 ? 12 : 8;
            for (uint32_t i = 0; i < lists; ++i) {
                w->write_u(flag(r, kScalingListPresent + i), 1);
                // An absent list costs only its zero flag; the decoder applies its fall-back rule,
                // and the list in the record is not rewritten.
                if (!flag(r, kScalingListPresent + i)) continue;
                // Strides are in bytes: 16 entries take 32 and 64 take 128. List 7 is the second
                // 8x8 list, at 282 + 128 = 410, with its default flag at 84.
                if (i < 6) WriteScalingList(w, list16(r, kList4x4 + 32 * i), 16, flag(r, kDefault4x4 + i));
                else WriteScalingList(w, list16(r, kList8x8 + 128 * (i - 6)), 64, flag(r, kDefault8x8 + i - 6));
            }
        }
    }
    w->write_ue(u32(r, kLog2MaxFrameNum));
    const uint32_t pocType = u32(r, kPocType);
    w->write_ue(pocType);
    // Type 2 needs no further fields, so it has no branch.
    if (pocType == 0) {
        w->write_ue(u32(r, kLog2MaxPocLsb));
    } else if (pocType == 1) {
        // The record carries no cycle: the offsets and the count are zero.
        w->write_u(flag32(r, kDeltaPocAlwaysZero), 1);
        w->write_se(0);
        w->write_se(0);
        w->write_ue(0);
    }
    w->write_ue(u32(r, kMaxNumRefFrames));
    w->write_u(flag(r, kGaps), 1);
    // Sizes go out unchanged into minus-one syntax elements, so the record must already hold them
    // reduced: 119 for a width of 1920 pixels.
    w->write_ue(u32(r, kWidthMbs));
    w->write_ue(u32(r, kHeightMapUnits));
    w->write_u(flag32(r, kFrameMbsOnly), 1);
    w->write_u(flag32(r, kDirect8x8), 1);
    w->write_u(flag(r, kCropping), 1);
    if (flag(r, kCropping))
        for (uint32_t f : {kCropLeft, kCropRight, kCropTop, kCropBottom}) w->write_ue(u32(r, f));
    w->write_u(flag(r, kVuiPresent), 1);
    if (flag(r, kVuiPresent)) vui_parameters();
    return store(w, r, kHeaderLen, kHeaderData, kHeaderCapacity);
}

// ---- PPS ----

bool PPS::Check(const SPS* sps) const {
    using namespace h264_pps;
    const uint8_t* r = mRecord;
    // Higher luma depth extends the QP range downwards by 6 per extra bit: 10-bit video allows -26
    // - 12 = -38. Without an SPS, 8-bit is assumed.
    const int32_t qpLow = -26 - 6 * static_cast<int32_t>(sps ? sps->BitDepthLumaMinus8() : 0);
    if (u32(r, kPpsId) > 255 || u32(r, kSpsId) > 31) return refuse("parameter set id", u32(r, kPpsId));
    // More than one slice group would require map fields that the writer doesn't emit.
    if (u32(r, kSliceGroups) != 0) return refuse("num_slice_groups_minus1", u32(r, kSliceGroups));
    if (u32(r, kNumRefIdxL0) > 31 || u32(r, kNumRefIdxL1) > 31) return refuse("num_ref_idx", u32(r, kNumRefIdxL0));
    if (u32(r, kWeightedBipred) > 2) return refuse("weighted_bipred_idc", u32(r, kWeightedBipred));
    // QP values and chroma offsets are signed, so they are compared through s32; u32 would reject
    // valid negatives.
    if (s32(r, kInitQp) < qpLow || s32(r, kInitQp) > 25) return refuse("pic_init_qp_minus26", u32(r, kInitQp));
    if (s32(r, kInitQs) < -26 || s32(r, kInitQs) > 25) return refuse("pic_init_qs_minus26", u32(r, kInitQs));
    for (uint32_t f : {kChromaQpOffset, kSecondChromaQpOffset})
        if (s32(r, f) < -12 || s32(r, f) > 12) return refuse("chroma_qp_index_offset", u32(r, f));
    return true;
}

// Passing a null sps is allowed and means 8-bit 4:2:0. Otherwise it should be the SPS this PPS
// refers to, as it decides the QP limit and the number of list flags.
uint32_t PPS::pic_parameter_set_rbsp(const SPS* sps) {
    using namespace h264_pps;
    uint8_t* r = mRecord;
    WriteBits* w = mWriter;
    if (!Check(sps)) return 0;
    w->RestartUnit(false);
    w->nal_header(1, 8);
    w->write_ue(u32(r, kPpsId));
    w->write_ue(u32(r, kSpsId));
    w->write_u(flag32(r, kEntropyCoding), 1);
    w->write_u(flag(r, kBottomFieldPoc), 1);
    w->write_ue(u32(r, kSliceGroups));
    w->write_ue(u32(r, kNumRefIdxL0));
    w->write_ue(u32(r, kNumRefIdxL1));
    w->write_u(flag(r, kWeightedPred), 1);
    w->write_u(u32(r, kWeightedBipred), 2);
    w->write_se(s32(r, kInitQp));
    w->write_se(s32(r, kInitQs));
    w->write_se(s32(r, kChromaQpOffset));
    for (uint32_t f : {kDeblockingControl, kConstrainedIntra, kRedundantPicCnt}) w->write_u(flag(r, f), 1);
    w->write_u(flag(r, kTransform8x8), 1);
    w->write_u(flag(r, kScalingMatrixPresent), 1);
    // The picture's own lists are not in the record: none is present.
    if (flag(r, kScalingMatrixPresent)) {
        const uint32_t chroma = sps ? sps->ChromaFormatIdc() : 1;
        // 8x8 lists count only when the 8x8 transform is on: 6 flags without it, 8 with it, 12
        // with it in 4:4:4. A wrong count would shift the chroma offset that follows.
        const uint32_t lists = 6 + (chroma == 3 ? 6 : 2) * flag(r, kTransform8x8);
        for (uint32_t i = 0; i < lists; ++i) w->write_u(0, 1);
    }
    w->write_se(s32(r, kSecondChromaQpOffset));
    return store(w, r, kHeaderLen, kHeaderData, kHeaderCapacity);
}
