// H.264 slice-header preparation: by frame type the NAL reference and
// unit type, frame_num (not advanced after a non-reference frame, nor for
// the low-resolution stage), the IDR's idr_pic_id alternating 0 and 1, the
// reference counts from the references present, the QP delta, the POC LSB
// and the temporal-direct factor of B frames.
#include "encoder/bitstream/slice_prep.h"

#include "encoder/bitstream/h264_headers.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

using namespace h264_slice;
constexpr uint32_t kUnknown255 = 116, kDistScale = 108;

int32_t clip(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The active count minus 1: present(1) + present(2) + present(3) - absent(0).
int32_t activeMinus1(const sSlicePrepParams& c, int list) {
    const uint8_t* p = c.refPresent[list];
    return (p[1] != 0) + (p[2] != 0) + (p[3] != 0) - (p[0] == 0);
}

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
    if (c.rcFlag == 1) qp = c.frameQp[c.lookAheadPassRcIndex & 1];
    f.qp = static_cast<uint8_t>(qp);
    return f;
}

void put(uint8_t* r, uint32_t at, int32_t v) { orvoPut32(r, at, static_cast<uint32_t>(v)); }
int32_t get(const uint8_t* r, uint32_t at) { return static_cast<int32_t>(orvoGet32(r, at)); }

void prepareSliceHeaderForFW(sSlicePrepParams& c, const uint8_t* pps, uint8_t* sh, const SlicePerFrameFields& f,
                             int keep) {
    const uint32_t s = c.ref_set_index & 1;
    orvoPut16(sh, kUnknown255, 255);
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
            const int32_t previous = get(sh, kIdrPicId);
            put(sh, kIdrPicId, f.frame_number == 0 ? 0 : (previous == 0 || previous == -1) ? previous + 1 : 0);
            put(sh, kNumRefIdxL0, -1);
            put(sh, kNumRefIdxL1, -1);
            c.idr_frame_number[s] = f.frame_number;
            put(sh, kPocLsb, 0);
            break;
        }
        default:
            CLogger::Print("ORVO ERROR: prepareSliceHeaderForFW frametype not recognized\n");
            return;
    }
    put(sh, kQpDelta, static_cast<int32_t>(f.qp) - get(pps, h264_pps::kInitQp) - 26);
    if (f.frame_type != 3) put(sh, kPocLsb, static_cast<int32_t>(f.frame_number - c.idr_frame_number[s]));
    const bool l0Differs = get(sh, kNumRefIdxL0) != get(pps, h264_pps::kNumRefIdxL0);
    const bool l1Differs = (f.frame_type == 2 || f.frame_type == 11) && get(sh, kNumRefIdxL1) != get(pps, h264_pps::kNumRefIdxL1);
    put(sh, kOverride, l0Differs || l1Differs ? 1 : 0);
    c.prev_non_reference = f.non_reference;
}

}  // namespace

int16_t OrvoDistScaleFactor(int32_t frameNumber, int32_t r0, int32_t r1) {
    const int32_t tb = clip(frameNumber - r0, -128, 127), td = clip(r1 - r0, -128, 127);
    const int32_t tx = td ? (16384 + (td / 2 < 0 ? -(td / 2) : td / 2)) / td : 0;
    const int32_t v = tb * tx;
    if (v > 65503) return 1023;
    if (v < -65568) return -1024;
    return static_cast<int16_t>((v + 32) >> 6);
}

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
