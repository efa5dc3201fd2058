// What the H.264 pipe start and programming keep per pipe context and per
// picture: the context's working slice record, frame information,
// references and register image; the picture's buffers, QP, references'
// descriptors and slice kind.
#pragma once
#include <stdint.h>

#include "encoder/dpb/common_dpb.h"

// Offsets of the H.264 encode command.
namespace avc_encode_cmd {
inline constexpr uint32_t kSlice = 24, kSliceBytes = 2436, kPic = 2464, kContextSwitch = 5496, kBytes = 5512;
// H264_SLICE_HEADER_PARAMS fields the controller keeps.
inline constexpr uint32_t kSliceMap = 1138, kSliceMapEntries = 258, kMbsPerSlice = 1396, kDirectScale = 108,
                          kDirectScaleSpatial = 116;
}  // namespace avc_encode_cmd

struct sAvcPipeContext {
    uint8_t slice[avc_encode_cmd::kSliceBytes];  // the working slice record
    uint8_t frameInfo[72];                       // _sORVOFrameInfo
    const uint8_t* rcUpdate;
    ReferenceFrameInfoData refInfo;
    uint32_t codedDataHdr, contextWord, image[32];
    uint32_t finishedStartRow;
    uint8_t restart, frameDone, forceStop;
};

struct sAvcPipe {
    sAvcPipeContext* ctx[2];
    uint32_t current, rowInit, contextHeight, sliceCount, qp, prevQp[2], encodeOrder, la;
    uint32_t refBufIndexL0[2], refBufIndexL1, mbsPerSlice, activityHint, lrmeContext, xcodeContext;
    uint8_t secondSet, keepLowRes, frameDropped, sliceKind, inter, perMbVar[2], secondEntropy, firstIdrHeader;
    uint32_t dstColo, srcColo, nbrInfo, nbrPixels, fwData, statsAddr, entropy[4][2];
    int16_t directScale[8];
    uint32_t descriptor[4], ppsIndex;
    uint32_t varSum[2], varMin, varMax;
    // The micro-CPUs' per-picture inputs: the QP-modulation block (the
    // picture's own or the client's), the refresh thresholds.
    const uint8_t* qpModParams;
    uint8_t refreshA[64], refreshB[32], refresh;
};

// The slice types of the last two new pictures the low-resolution stage
// set up, which the rate accounting takes in the same order.
struct sAvcSliceTypeHistory {
    uint32_t type[2];
    uint8_t write, read;
    uint32_t pictures;  // new pictures the stage set up in this sequence
};

// What the micro-CPU configuration keeps between pictures and what the
// completion leaves for it.
struct sAvcMcpuState {
    uint32_t avgVarFiltered[2], prevVarSum[2];
    int32_t flatAreasDeltaQp;
    uint32_t decFlatAreasDeltaQp, flatMbBits, flatMbCount[2], flatBits, lowerQpCountSync;
    uint32_t savedIntraEst[64], mvCount;
    uint32_t transcodeFrameNum, excludedBlocks[2], maxSsdY, baseMaxSsdY;
    int32_t deltaHistory[3];
};

// Static areas between pictures: the lower-QP step, the
// first-sample switch of the counters, the picture counter that runs
// 1..lowerMbQpFrmNum between maps, the sample tags and the cadence.
struct sAvcStaticState {
    int32_t lowerDeltaQp;
    uint32_t frmNumWrap, lowerMbQpFrmNum, tagCounter, cadencePos, cadenceTaken;
    uint8_t cbp0Reset;
    uint32_t pictureMode, countMode;  // mode 3: the picture's own mode and its zero-block count's
};

// The transcode of one picture, from its first run's start to its last
// run's done.
struct sAvcTranscode {
    uint32_t ctx, records, lastPosition, binCount, runBytes, earlierBytes, bytesToRemove, outputSize, rowData;
    uint64_t dst, outputStart;
    uint8_t secondSet, lookAhead, firstIdrHeader;
};

// The flat-area words of the MbInput block from the thresholds at QP.
struct sAvcFlatWords {
    uint32_t v, a, w139, w140, w141, w142;
};
sAvcFlatWords AvcFlatAreaWords(const int32_t* thresholdsA, uint32_t qp, uint32_t limit);

// The low-resolution search's computations (lambda words as the HEVC
// search's record holds them).
struct sHevcLrmeLambda;
sHevcLrmeLambda AvcLrmeLambdaWords(uint32_t lambda, int32_t qp);
uint32_t AvcLrmeResultSize(uint32_t Wp, uint32_t Hp);
uint32_t AvcLrmePitch(uint32_t Wp);
// The run's rows for the search from `rowInit`; a context height of 0
// becomes the picture's (given back).
uint32_t AvcLrmeRows(uint32_t& contextHeight, uint32_t rowInit, uint32_t picHeight);
