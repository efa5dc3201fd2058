// The per-picture computations the HEVC pipe start makes before it
// programs the pipe: the picture order count across LSB wraps, the
// regions of interest in pixels and 16x16 blocks, the slice count and a
// restart's new slice, the motion-search code and reference counts, the
// low-resolution result buffers' alignment, the QP step without rate
// control and the static-area sampling positions. Plain functions on the
// command's records, so the pipe start and its tests share them.
#pragma once
#include <stdint.h>

#include "encoder/dpb/common_dpb.h"
#include "encoder/ratecontrol/rc_records.h"

// Offsets within the encode command's records the pipe start reads.
namespace hevc_encode_cmd {
// The command (sCOrvoHevcEncodeCmd).
inline constexpr uint32_t kSliceParams = 24, kSliceBytesSent = 2404, kPicParams = 20864, kContextSwitch = 23896,
                          kRpsBlock = 23908, kBytes = 24728;
// HEVC_SLICE_HEADER_PARAMS.
inline constexpr uint32_t kSliceRowMap = 1096, kSliceRowMapEntries = 256, kSliceRowMapInUse = 1352,
                          kRowsPerSlice = 1356, kCtusPerSlice = 1360, kTemporalId = 2400;
inline constexpr uint32_t kSliceBytes = 20836, kRpsBlockBytes = 820;
// ORVO_PICMGMT_PARAMS and its sFrameInfo.
inline constexpr uint32_t kLookAheadPass = 4 + 1804;
inline constexpr uint32_t kRcUpdate = 4, kCodedDataHdr = 2256, kFrameNumber = 0, kFrameType = 4, kTimeStamp = 8,
                          kTimeScale = 24, kPoc = 28, kWord32 = 32, kHierarchicalMode = 684;
inline constexpr uint32_t kFrameInfo = 2336, kRects = 40, kRectBytes = 64, kMaxRects = 10, kNumRects = 680;
// The pipe context's frame information (_sORVOFrameInfo).
inline constexpr uint32_t kFiFrameNumber = orvo_frameinfo::kFrameNumber, kFiFrameType = orvo_frameinfo::kFrameType,
                          kFiTimeStamp = orvo_frameinfo::kTimeStamp, kFiTimeScale = orvo_frameinfo::kTimeScale,
                          kFiTemporal = orvo_frameinfo::kTempIdA, kFiLayer = orvo_frameinfo::kTempIdB,
                          kFiPoc = orvo_frameinfo::kPoc, kFiNalType = orvo_frameinfo::kNalUnitType,
                          kFiWord32 = orvo_frameinfo::kValue;
// CODED_DATA_HDR: the picture's words and its slice records.
inline constexpr uint32_t kCodedDataHdrBytes = 137464, kHdrFrameNumber = 72, kHdrFrameType = 76, kSliceRecords = 184,
                          kSliceRecordBytes = 536, kMaxSliceRecords = 256, kHdrTemporalId = 137452,
                          kHdrNalType = 137456, kHdrPoc = 137460;
// An sRect entry.
inline constexpr uint32_t kConfidence = 8, kBase = 12, kX = 16, kY = 20, kWidth = 24, kHeight = 28;
}  // namespace hevc_encode_cmd

// One pipe context's working copy of a picture.
struct sHevcPipeContext {
    uint8_t slice[hevc_encode_cmd::kSliceBytes];  // the working slice record
    uint8_t rps[hevc_encode_cmd::kRpsBlockBytes];
    uint8_t frameInfo[72];  // _sORVOFrameInfo
    const uint8_t* rcUpdate;
    ReferenceFrameInfoData refInfo;  // the picture buffer's answers
    uint32_t codedDataHdr, runStartRow, contextHeight, contextWord;
    uint32_t finishedStartRow;
    uint8_t restart, forceStop, failed;
};
// Takes an encode command (the firmware's copy, `kBytes` long) into a pipe
// context for a run starting at 16-pixel row `rowInit` (0 for a new
// picture). A new picture takes the slice bytes the host sends; a restart
// the whole record, starting a new slice where the run is not at a
// context boundary. `hierarchical` gives the request's temporal values to
// the frame information. The RPS block is checked against the sequence's
// record `spsRps`: false (and `failed` set) for a block no walk may follow.
// `sliceTaken`: the low-resolution stage took a new picture's slice
// record, which stays. `bands`: the stream's fixed row bands (null
// without), whose row map and height replace the host's and whose restart
// goes on from the other context's records.
struct sHevcRowBands {
    const uint8_t* map;  // 256 entries
    uint32_t contextHeight;
    const sHevcPipeContext* other;  // the other pipe context, null before its first picture
};
bool HevcTakePicture(sHevcPipeContext& c, const uint8_t* cmd, const uint8_t* spsRps, uint32_t rowInit,
                     bool twoRowsPerEntry, uint32_t& sliceCount, uint16_t temporalId, uint16_t layerId,
                     bool sliceTaken = false, const sHevcRowBands* bands = nullptr);
// The frame information of a picture (`info`, the command's sFrameInfo).
void HevcTakeFrameInfo(uint8_t* frameInfo, const uint8_t* info, uint16_t temporalId, uint16_t layerId);

// The POC's running state of one reference set.
struct sHevcPocState {
    uint32_t prevLsb;
    int32_t msb;
};
// The POC of a picture with LSB `lsb`; `restart` (an IDR, or an I picture
// in key-frame mode) starts the count again at 0.
int32_t HevcPictureOrderCount(sHevcPocState& s, uint32_t lsb, uint32_t maxLsb, bool restart);

// A region of interest in 16x16 blocks.
struct sZerxRect {
    int32_t iWidth, iHeight, iX0, iY0, iX1, iY1;
};
// Takes the frame information's regions (at most 10; more are cut with a
// log line) into `rects` (10 entries of 64 bytes), scales them from
// 1/iBase units to a W x H picture, and gives their block rectangles,
// enlarged by a fifth within the picture when `enlarge`. The count.
uint32_t HevcTakeRegions(const uint8_t* frameInfo, uint32_t W, uint32_t H, bool enlarge, uint8_t* rects,
                         sZerxRect* blocks);

// Slices of the picture: by the row map (`ctusPerSlice` 0) or by CTUs.
uint32_t HevcSliceCount(const uint8_t* sliceParams, uint32_t W, uint32_t H);
// Whether a restart run at `rowInit` continues the slice layout the host
// gave (a run at a context boundary, or slices of fixed row counts).
bool HevcRestartKeepsSlices(uint32_t rowInit, uint32_t contextHeight, uint32_t rowsPerSlice);
// A restart that begins a new slice: the row map from the run's row on
// names slice `sliceCount`, which grows by one.
void HevcRestartNewSlice(uint8_t* sliceParams, uint32_t rowInit, bool twoRowsPerEntry, uint32_t& sliceCount);

// The motion-search code and active reference counts of a new picture.
struct sHevcSearch {
    int32_t current, pipe;
    uint32_t l0, l1;
};
sHevcSearch HevcSearchStart(int32_t configured, uint32_t l0, uint32_t l1);
void HevcAdjustSearch(sHevcSearch& s, int32_t configured);

// The bytes added to the low-resolution result buffers of the even and
// the odd channels, so a buffer whose size the DMA mishandles starts at
// the alignment that avoids it.
struct sLowResAdjust {
    uint32_t even, odd;
};
sLowResAdjust HevcLowResAdjust(uint32_t W, uint32_t H);

// The slice's QP step without rate control in a hierarchical stream: one
// per temporal layer (ids above 6 take layer 6's, with a log line).
int32_t HevcFixedQpDelta(uint32_t temporalId);
// The slice's QP step for a rate-controlled QP; 0 for a QP past the
// bit depth's range.
int32_t HevcSliceQpDelta(int32_t qp, int32_t initQpMinus26, int32_t qpBdOffset, int32_t bitDepth);

// The pictures whose statistics feed the static-area analysis.
struct sIbSampling {
    uint32_t period, start, two, three;
};
sIbSampling HevcIbSampling(uint32_t gopM, uint32_t frameRate, bool hierarchical, bool staticMode2);

// The run's height in 16-pixel rows for a run from `rowInit`: the
// context height (0 takes the picture), at least 8, to the picture's end
// when fewer than 6 rows would be left, a multiple of 4; the context
// height as adjusted goes back.
uint32_t HevcRunRows(uint32_t& contextHeight, uint32_t rowInit, uint32_t picHeightInMb);

// The HEVC controller's pipe-start state: its two pipe contexts (made at
// their first picture) and what one picture derives for the pipe.
struct sHevcPipeState {
    sHevcPipeContext* ctx[2];
    uint32_t rowInit, sliceCount, numRects;
    int32_t searchRange;
    uint8_t fixedPRps, keyFrameMode, hierRps, rcFlag;
    // An all-intra picture of the client that had the pipe before keeps
    // the stages' programming of the one before it.
    uint8_t paramReuse;
    // From the set-up: the picture in 16-pixel rows (even), the stream's
    // switches the runs read.
    uint32_t picHeightInMb, idrPeriod;
    uint8_t largeIntraOnly, lrmeStage, fastSim, useMcpu, engineOption, twoRowsPerEntry;
    // The runs: contexts of the last pipe start, the LRME and the
    // transcode; pictures finished; slice records of the transcode's
    // picture.
    uint32_t lastContext[2], lrmeContext, xcodeContext, pictures, sliceRecords;
    // Rate control: encode-order counters of the pipe and the transcode per
    // rate-control context, the transcode's context, the complexity sample
    // for the next picture, the stream's switches.
    uint32_t encodeOrder[2], xcodeEncodeOrder[2], xcodeRcContext, hierComplexity;
    uint8_t frameDropped, firstPictureHeader, useCavlcBits, dataRateLimits, useFrameDrop, staticAreas, contextSwitchMid;
    uint32_t transcodeFrames;  // transcode_frame_num
    uint16_t hierPLayers;
    uint8_t qp;                         // the picture's QP
    uint8_t fastPath;                   // the picture takes the reduced programming
    uint8_t samePipeClient;             // the pipe's previous picture was this client's
    uint32_t varSum[2], varSumPrev[2];  // luma variance of the picture so far and of the last, per rate-control context
    sHevcPocState poc[2];               // per reference set
    int32_t currentPoc;
    // The POCs coded since the last IDR (the newest 16, per reference
    // set): a picture repeating one is refused.
    int32_t codedPocs[2][16];
    uint32_t codedPocCount[2];
    sHevcSearch search;
    sLowResAdjust lowRes;
    uint8_t rects[hevc_encode_cmd::kMaxRects * hevc_encode_cmd::kRectBytes];
    sZerxRect blocks[hevc_encode_cmd::kMaxRects];
};
