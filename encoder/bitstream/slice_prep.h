// Slice-header preparation: the frame's slice record filled from its
// decisions (frame type, picture number, QP, reference lists) before each
// pipe start of a firmware-managed stream; for HEVC also the hardware's
// reference-slot map and the motion-vector scale tables.
#pragma once
#include <stdint.h>

// The members of the codec controller's common parameters the preparation
// reads and writes (s below is ref_set_index).
struct sSlicePrepParams {
    // The frame of the encode context.
    uint32_t frameNumber, frameType;
    uint16_t temporalId;
    uint8_t nonReference;
    uint8_t refPresent[2][4];  // a reference address is set
    uint32_t refFrameId[2][4];
    // The stream.
    uint32_t initialQpI, initialQpP, initialQpB, rcFlag;
    uint8_t frameQp[2];
    uint32_t lookAheadPassRcIndex, ref_set_index;
    uint32_t frame_num[2], idr_frame_number[2];
    uint8_t prev_non_reference;
    int32_t last_frame_num, last_idr_pic_id;
    // HEVC.
    uint32_t picOrderCntVal;  // of cur_frame_context
    uint32_t hierPLayers, hierPMode, frame_kind;
    uint32_t ref_id_l0[4], ref_id_l1[4], slot_l0[4], slot_l1[4];
    int32_t ring_poc[4], ring_ref_poc[4][8];
    uint8_t ring_slot[4][8];
    uint32_t ref_id_map, col_ref_id_map;
    uint32_t mv_scale[4][4], col_mv_scale[4][4];
};

struct SlicePerFrameFields {
    uint32_t frame_type;
    uint16_t temporal_id;
    uint8_t qp;
    uint32_t frame_number;
    uint8_t non_reference;
};

// 0, or 1 for a null parameter block.
int ORVO_H264_PrepareSliceHeader(sSlicePrepParams* c, const uint8_t* sps, const uint8_t* pps, uint8_t* slice,
                                 int keepFrameNum);
int ORVO_HEVC_PrepareSliceHeader(sSlicePrepParams* c, const uint8_t* sps, const uint8_t* pps, uint8_t* slice,
                                 bool useDisplayPoc, bool intraAsTrail, int32_t firstLeadingPoc);
void ORVO_HEVC_Update_POClsb_SliceType(sSlicePrepParams* c, uint8_t* slice, uint32_t hierarchicalMode,
                                       int32_t maxPocLsb);
// The 13-bit motion-vector scale between two picture-order distances.
uint32_t OrvoMvScale(int32_t tdDistance, int32_t tbDistance);
// The temporal-direct scale of a B frame between references R0 and R1.
int16_t OrvoDistScaleFactor(int32_t frameNumber, int32_t r0, int32_t r1);
