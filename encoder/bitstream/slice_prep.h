// Slice-header preparation: the frame's slice record filled from its
// decisions (frame type, picture number, QP, reference lists) before each
// pipe start of a firmware-managed stream. H.264 so far.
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
// The temporal-direct scale of a B frame between references R0 and R1.
int16_t OrvoDistScaleFactor(int32_t frameNumber, int32_t r0, int32_t r1);
