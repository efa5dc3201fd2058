// The HEVC controller's pipe start: the picture's take-over into its pipe
// context and what it derives for the pipe (regions of interest, slice
// count, search code, the low-resolution buffers' alignment); for a
// firmware-managed stream the POC, slice type, reference sets and
// references, NAL type and rate control's QP, without rate control the
// host's QP; then the run. A refused RPS block fails the picture unrun.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kTransferPq = 18;
constexpr uint32_t kTypeI = 0, kTypeIdr = 3, kTypeP = 1, kTypeIntraLikeIdr = 9, kSliceI = 2;
constexpr uint32_t kRcReuseOff =
    1817;  // of the rate-control update record: the host asks for the parameter blocks again
}  // namespace

// Whether the current POC repeats one coded since the last IDR (a host
// that sends a frame number twice): two pictures of one POC make a stream
// no decoder takes. Otherwise the POC joins the set's history.
bool CHEVCController::RepeatedPoc(uint32_t set, bool idr) {
    uint32_t& n = mPipe.codedPocCount[set];
    int32_t* pocs = mPipe.codedPocs[set];
    if (idr) n = 0;
    for (uint32_t i = 0; i < n && i < 16; ++i)
        if (pocs[i] == mPipe.currentPoc) return true;
    pocs[n % 16] = mPipe.currentPoc;
    ++n;
    return false;
}

// The slice's POC LSB and type from the frame's decision, the POC across
// LSB wraps per reference set, then the slice record's decisions. False
// for a picture that repeats a POC (nothing of it is taken).
bool CHEVCController::TakePictureOrder(sHevcPipeContext& c, uint8_t* cmd, bool convertedToP) {
    uint8_t* pic = cmd + kPicParams;
    const uint32_t set = orvoGet32(pic, kLookAheadPass) == 2 ? 1 : 0;
    const uint32_t hierMode = orvoGet32(pic + kFrameInfo, kHierarchicalMode);
    const uint32_t maxLsb = mValues.maxPocLsb;
    mCommon.frameNumber = orvoGet32(c.frameInfo, kFiFrameNumber);
    mCommon.frameType = orvoGet32(c.frameInfo, kFiFrameType);
    // A P as the stream's first picture (nothing coded since the
    // initialisation, or a FLUSH dropped all before it) would reference
    // nothing: it is coded as an IDR. (An I opens the stream as a CRA; a B
    // before any anchor is refused at receipt.)
    if (mCommon.frameType == kTypeP && mPipe.codedPocCount[set] == 0) {
        CLogger::Print("ORVO: frame %d of type %d is the stream's first picture: coded as an IDR\n",
                       mCommon.frameNumber, mCommon.frameType);
        mCommon.frameType = kTypeIdr;
        orvoPut32(c.frameInfo, kFiFrameType, kTypeIdr);
    }
    mCommon.picOrderCntVal = orvoGet32(c.frameInfo, kFiPoc);
    memcpy(&mCommon.temporalId, c.frameInfo + kFiTemporal, 2);
    mCommon.ref_set_index = set;
    mCommon.lookAheadPassRcIndex = orvoGet32(pic, kLookAheadPass) == 1 ? 1 : 0;
    ORVO_HEVC_Update_POClsb_SliceType(&mCommon, c.slice, hierMode, static_cast<int32_t>(maxLsb));
    const uint32_t lsb = orvoGet32(c.slice, hevc_slice::kPocLsb) & (maxLsb - 1);
    const bool restart =
        (orvoGet32(c.slice, hevc_slice::kSliceType) == kSliceI && mPipe.keyFrameMode) || mCommon.frameType == kTypeIdr;
    mPipe.currentPoc = HevcPictureOrderCount(mPipe.poc[set], lsb, maxLsb, restart);
    orvoPut32(c.frameInfo, kFiPoc, static_cast<uint32_t>(mPipe.currentPoc));
    if (RepeatedPoc(set, mCommon.frameType == kTypeIdr)) {
        CLogger::Print("ORVO ERROR: frame %d refused: POC %d was coded already\n", mCommon.frameNumber,
                       mPipe.currentPoc);
        return false;
    }
    if (mPipe.idrPeriod != 1) TakeReferenceSets(c, lsb);
    ManageDPB(c, pic);
    ORVO_HEVC_PrepareSliceHeader(&mCommon, mSps, mPps, c.slice, hierMode != 0 || mPipe.hierRps, mPipe.keyFrameMode,
                                 static_cast<int32_t>(mRpsState.lastCraPoc));
    // A picture the queue turned into P takes its sets again as a P.
    if (convertedToP && mPipe.idrPeriod != 1) TakeReferenceSets(c, lsb);
    orvoPut32(c.frameInfo, kFiNalType, orvoGet32(c.slice, hevc_slice::kNalUnitType));
    return true;
}

void CHEVCController::TakeRegions(const uint8_t* cmd) {
    const uint32_t W = orvoGet32(mSps, hevc_sps::kWidth), H = orvoGet32(mSps, hevc_sps::kHeight);
    const bool grow = orvoGet32(mSps, hevc_sps::kBitDepthLuma) != 0 &&
                      orvoGet32(mSps, hevc_sps::kTransfer) == kTransferPq && !mPipe.fixedPRps;
    mPipe.numRects = HevcTakeRegions(cmd + kPicParams + kFrameInfo, W, H, grow, mPipe.rects, mPipe.blocks);
}

// Without rate control the host's QP step stands, except that a
// hierarchical stream steps it by the picture's temporal layer.
void CHEVCController::TakeHostQp(sHevcPipeContext& c) {
    const uint32_t temporalId = orvoGet32(c.slice, hevc_slice::kTemporalId);
    const uint16_t t0 = static_cast<uint16_t>(temporalId);
    memcpy(c.frameInfo + kFiTemporal, &t0, 2);
    if (mPipe.hierPLayers)
        orvoPut32(c.slice, hevc_slice::kQpDelta, static_cast<uint32_t>(HevcFixedQpDelta(temporalId)));
    const int32_t qpBdOffset = 6 * static_cast<int32_t>(orvoGet32(mSps, hevc_sps::kBitDepthLuma));
    const int32_t qp = static_cast<int32_t>(orvoGet32(c.slice, hevc_slice::kQpDelta)) +
                       static_cast<int32_t>(orvoGet32(mPps, hevc_pps::kInitQp)) + qpBdOffset + 26;
    mPipe.qp = static_cast<uint8_t>(qp);
}

int CHEVCController::ProcessPipeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CHEVCController::ProcessPipeStart thread :%ld pipe_context_id %d\n", OrvoTaskId(), ctx);
    if (!info || !info->payload || !mSps || !mPps) {
        CLogger::Print("ORVO ERROR: pipe start without a command or a sequence\n");
        return 0;
    }
    if (!PipeContext(ctx)) return 0;
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    mPipe.lastContext[0] = info->contextId[0];
    mPipe.lastContext[1] = info->contextId[1];
    auto* cmd = static_cast<uint8_t*>(info->payload);
    const uint32_t W = orvoGet32(mSps, hevc_sps::kWidth), H = orvoGet32(mSps, hevc_sps::kHeight);
    const uint32_t slicesBefore = mPipe.sliceCount;
    // The low-resolution stage took this picture's slice record already.
    const sHevcRowBands bands{mValues.fixedRowMap, mValues.fixedContextHeight,
                              mPipe.ctx[ctx ^ 1] != &c ? mPipe.ctx[ctx ^ 1] : nullptr};
    const bool taken = HevcTakePicture(c, cmd, mRps, mPipe.rowInit, mPipe.twoRowsPerEntry, mPipe.sliceCount,
                                       static_cast<uint16_t>(info->temporalId), static_cast<uint16_t>(info->layerId),
                                       mPipe.lrmeStage != 0, mValues.fixedRows ? &bands : nullptr);
    // Row slices of no rows would never end: the picture is refused, before
    // its references are taken (a picture not in the stream is no
    // reference).
    if (taken && orvoGet32(c.slice, kCtusPerSlice) == 0 && orvoGet32(c.slice, kRowsPerSlice) == 0) {
        CLogger::Print("ORVO ERROR: row slices need rowsPerSlice of at least 1\n");
        c.failed = 1;
        Print(" - CHEVCController::ProcessPipeStart\n");
        return kOrvoPipeStartFailed;
    }
    if (taken && c.restart && mPipe.rcFlag) ContinuePicture(c, ctx, slicesBefore);
    if (taken && !c.restart) {
        TakeRegions(cmd);
        if (mPipe.rcFlag) {
            if (!TakePictureOrder(c, cmd, info->convertedToP != 0)) {
                c.failed = 1;
                Print(" - CHEVCController::ProcessPipeStart\n");
                return kOrvoPipeStartFailed;
            }
            TakeRateControlQp(c);
        } else {
            TakeHostQp(c);
        }
        TakePictureQp();
        mPipe.varSum[mCommon.lookAheadPassRcIndex & 1] = 0;  // the new picture's variance sum
        mPipe.search = HevcSearchStart(mPipe.searchRange, (c.slice[hevc_slice::kNumRefIdxL0] + 1u) & 0xFF,
                                       (c.slice[hevc_slice::kNumRefIdxL1] + 1u) & 0xFF);
        mPipe.sliceCount = HevcSliceCount(c.slice, W, H);
        HevcAdjustSearch(mPipe.search, mPipe.searchRange);
        mPipe.lowRes = HevcLowResAdjust(W, H);
    }
    if (!taken) {
        Print(" - CHEVCController::ProcessPipeStart\n");
        return kOrvoPipeStartFailed;
    }
    if (!c.restart && !NalTypeFits(c)) {
        c.failed = 1;
        Print(" - CHEVCController::ProcessPipeStart\n");
        return kOrvoPipeStartFailed;
    }
    const uint8_t* pic = cmd + kPicParams;
    TakePictureBuffers(ctx, pic, info->pipeTranscodeOverlap != 0);
    mPipe.paramReuse = mPipe.idrPeriod == 1 && info->samePipeClient && c.rcUpdate && !c.rcUpdate[kRcReuseOff];
    mPipe.samePipeClient = info->samePipeClient != 0;
    const bool fast = PFastPath(c, pic, mPipe.samePipeClient);
    mPipe.fastPath = fast;
    ProcessPipeReset();
    if (fast) setPipe4PFrame(ctx, info->contextId[1], pic);
    else setPipe(ctx, info->contextId[1], pic);
    StartMcpus();
    Print(" - CHEVCController::ProcessPipeStart\n");
    return 0;
}

// The slice's NAL unit type (the host's own where it manages the stream)
// must be one a decoder takes for the picture's type: an IDR's is
// IDR_W_RADL or IDR_N_LP, a P or B picture's a trailing, sub-layer or
// leading type (0..9), an I picture's one of those or an intra
// random-access type (16..21); no reserved or non-picture type is coded.
// Otherwise the picture is refused, with its line.
bool CHEVCController::NalTypeFits(const sHevcPipeContext& c) const {
    constexpr uint32_t kLastLeading = 9, kFirstIrap = 16, kIdrRadl = 19, kIdrNoLeading = 20, kCra = 21;
    const uint32_t nal = orvoGet32(c.slice, hevc_slice::kNalUnitType);
    const uint32_t frameType = orvoGet32(c.frameInfo, kFiFrameType);
    bool fits = nal <= kLastLeading || (nal >= kFirstIrap && nal <= kCra);
    if (frameType == kTypeIdr || frameType == kTypeIntraLikeIdr) fits = nal == kIdrRadl || nal == kIdrNoLeading;
    else if (frameType != kTypeI) fits = fits && nal <= kLastLeading;
    if (!fits)
        CLogger::Print("ORVO ERROR: frame %d refused: NAL unit type %d does not fit a picture of type %d\n",
                       orvoGet32(c.frameInfo, kFiFrameNumber), nal, frameType);
    return fits;
}

// A firmware-managed picture's later run goes on with what its earlier run
// decided (slice record, reference sets, frame information) from the
// context that ran it: the command holds only the host's slice bytes, and
// a segment of another NAL type or POC would break the picture.
void CHEVCController::ContinuePicture(sHevcPipeContext& c, uint32_t ctx, uint32_t slicesBefore) {
    const sHevcPipeContext* o = mPipe.ctx[ctx ^ 1];
    if (!o || o == &c) return;
    memcpy(c.slice, o->slice, kSliceBytes);
    memcpy(c.rps, o->rps, kRpsBlockBytes);
    memcpy(c.frameInfo, o->frameInfo, sizeof c.frameInfo);
    c.refInfo = o->refInfo;
    mPipe.sliceCount = slicesBefore;
    if (!HevcRestartKeepsSlices(mPipe.rowInit, c.contextHeight, orvoGet32(c.slice, kRowsPerSlice)))
        HevcRestartNewSlice(c.slice, mPipe.rowInit, mPipe.twoRowsPerEntry, mPipe.sliceCount);
}
