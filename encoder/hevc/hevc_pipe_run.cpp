// The HEVC controller's runs on the hardware, in their interim form until
// the full pipe programming and the pixel path are built: the pipe takes
// the run words and its kick (then the micro-CPUs start), the LRME stage
// of an in-pipe search only sets its context word and reports, pipe done
// reads the row reached, the transcode starts transcoder 0 on the pipe's
// rows, and transcode done reads the rows coded, records the slices and
// the picture's words in its coded-data header.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/debug_init.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/hardware/mcpu.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
// Pipe and LRME registers.
constexpr uint32_t kContextWord = 0x1110120, kRunStart = 0x1110114, kRunRows = 0x1110118, kPipeKick = 0x111011C,
                   kSourceGo = 0x1150100, kPipeRow = 0x112002C, kLrmeRow = 0x112012C;
// Picture words of the pipe, the mode decision and the motion search (the
// second engine 0x10000 above the first); run start and height per stage.
constexpr uint32_t kPipeEnable = 0x1110150, kSearchEnable = 0x1150174, kFormatWord = 0x1110000, kPicSize = 0x1110004,
                   kPicSizeNarrow = 0x1110008, kMeSize = 0x11E0004, kEngineStep = 0x10000, kMdQpWord = 0x1190268;
constexpr uint32_t kLrmeStart = 0x1110108, kMdStart = 0x1190108, kMeStart = 0x11E0108, kSearchStart = 0x1150104,
                   kLrmeRows = 0x111010C, kMdRows = 0x119010C, kMeRows = 0x11E010C, kSearchRows = 0x1150108;
constexpr uint32_t kXcGo0 = 0x13F0200, kXcBytes0 = 0x13F0220, kXcFirstRow0 = 0x13F0218, kXcRunRows0 = 0x13F021C,
                   kXcRowsCoded0 = 0x13F0484;
}  // namespace

uint32_t HevcRunRows(uint32_t& contextHeight, uint32_t rowInit, uint32_t picHeightInMb) {
    uint32_t c = contextHeight ? contextHeight : picHeightInMb;
    if (c < 9) c = 8;
    int32_t run = c + rowInit + 6 <= picHeightInMb ? static_cast<int32_t>(c)
                                                   : static_cast<int32_t>(picHeightInMb) - static_cast<int32_t>(rowInit);
    if (run < 9) run = 8;
    contextHeight = c;
    return (static_cast<uint32_t>(run) + 3) & ~3u;
}

// The picture's size in 16-pixel units, rows in bits 16-28, columns in
// bits 0-12; `narrow` keeps the 11-bit fields the search stage reads.
static uint32_t HevcPicSizeWord(uint32_t width, uint32_t height, bool narrow) {
    const uint32_t mask = narrow ? 0x7FF : 0x1FFF;
    return (((height + 15) >> 4) & mask) << 16 | (((width + 15) >> 4) & mask);
}

// The pipe's format word: 8/10-bit luma and chroma, the wide-picture
// flag, slice type, chroma format and search code (7 runs none).
static uint32_t HevcPipeFormatWord(const sHevcStreamValues& v, uint32_t sliceType, int32_t searchCode) {
    const uint32_t deep = v.bitDepth != 8 ? 1 : 0;
    const uint32_t code = searchCode == 7 ? 0 : static_cast<uint32_t>(searchCode) & 7;
    return 1 | deep << 1 | deep << 2 | (v.widePicture ? 1u : 0u) << 4 | 0x40 | (sliceType & 3) << 8 |
           (v.chromaFormat & 3) << 10 | code << 12;
}

// Picture geometry, QP and list sizes, the run's start row and height in
// every stage that walks the rows, the context word, the kick.
void CHEVCController::setPipe(uint32_t ctx, uint32_t secondContext) {
    Print("+ CHEVCController::SetPipe\n");
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    const bool inPipeSearch = !mPipe.lrmeStage, second = mValues.secondEngine != 0;
    orvo::Write32(kPipeEnable, 1);
    if (inPipeSearch) orvo::Write32(kSearchEnable, 1);
    const uint32_t sliceType = orvoGet32(c.slice, hevc_slice::kSliceType);
    orvo::Write32(kFormatWord, HevcPipeFormatWord(mValues, sliceType, mPipe.search.current));
    const uint32_t size = HevcPicSizeWord(mValues.width, mValues.height, false);
    orvo::Write32(kPicSize, size);
    if (inPipeSearch) orvo::Write32(kPicSizeNarrow, HevcPicSizeWord(mValues.width, mValues.height, true));
    const uint32_t l0 = orvoGet32(c.slice, hevc_slice::kNumRefIdxL0), l1 = orvoGet32(c.slice, hevc_slice::kNumRefIdxL1);
    Print("HEVC COMMON:: slice->num_ref_idx_l0_active_minus1 %d slice->num_ref_idx_l1_active_minus1 %d\n", l0, l1);
    orvo::Write32(kMeSize, size);
    if (second) orvo::Write32(kMeSize + kEngineStep, size);
    orvo::Write32(kMdQpWord, (mPipe.qp & 0x3Fu) << 20 | (l0 & 0xF) << 4 | (l1 & 0xF) << 8);

    const uint32_t s0 = mPipe.rowInit & 0x3FF;
    for (uint32_t r : {kLrmeStart, kMdStart, kMeStart}) orvo::Write32(r, s0);
    if (second) orvo::Write32(kMeStart + kEngineStep, s0);
    if (inPipeSearch) orvo::Write32(kSearchStart, s0);
    const uint32_t old = c.contextHeight;
    const uint32_t h = HevcRunRows(c.contextHeight, mPipe.rowInit, mPipe.picHeightInMb);
    Print("HEVC COMMON:: Adjusting contextHeight in MBs new = %d old = %d, init pos = %d \n", h, old, mPipe.rowInit);
    orvo::Write32(kMdRows, h & 0x1FFE);
    if (inPipeSearch) {
        orvo::Write32(kLrmeRows, h & 0x7FE);
        orvo::Write32(kSearchRows, h & 0x7FE);
    }
    const uint32_t meRows = h & (inPipeSearch ? 0x7FE : 0x1FFE);
    orvo::Write32(kMeRows, meRows);
    if (second) orvo::Write32(kMeRows + kEngineStep, meRows);
    orvo::Write32(kRunStart, mPipe.rowInit & 0xFFF);
    orvo::Write32(kRunRows, h & 0x1FFE);
    const uint32_t m = mPipe.largeIntraOnly ? 1 : mPipe.lrmeStage;
    orvo::Write32(kContextWord, (ctx & 1) << 2 | (secondContext & 1) << 1 | m << 3 | 1);
    if (!mPipe.largeIntraOnly && !mPipe.lrmeStage) {
        orvo::Write32(kPipeKick, (ctx & 1) << 1 | 1);
        orvo::Write32(kSourceGo, 3);
    }
    Print("- CHEVCController::SetPipe\n");
}

void CHEVCController::StartMcpus() {
    if (mPipe.fastSim || !mPipe.useMcpu || !mcpuController) return;
    static_cast<CORVOPipeMcpuController*>(mcpuController)->Start(0, mPipe.fixedPRps, mPipe.engineOption, 0, nullptr);
}

// Without a stage of its own the search runs in the pipe: the start only
// sets the context word, and the done only reports.
int CHEVCController::ProcessLRMEStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CORVOController::ProcessLRMEStart thread :%ld pipe_context_id %d, %d\n", OrvoTaskId(), ctx,
          mPipe.lrmeStage);
    mPipe.lrmeContext = ctx;
    orvo::Write32(kContextWord, (mPipe.lastContext[1] & 1) << 1 | (mPipe.lastContext[0] & 1) << 2 |
                                    (mPipe.largeIntraOnly ? 1u : 0u) << 3);
    Print(" - CORVOController::ProcessLRMEStart\n");
    return 1;
}

void CHEVCController::ProcessLRMEDone() {
    Print("+ CORVOCommonController::ProcessLRMEDone thread:%ld\n", OrvoTaskId());
    const uint32_t row = orvo::Read32(kLrmeRow) >> 16;
    const uint32_t last = ((mPipe.picHeightInMb + 3) & ~3u) - 1;
    sCOrvoGetStatsDoneInternal d{};
    const sHevcPipeContext* c = mPipe.ctx[mPipe.lrmeContext & 1];
    d.unused = c ? orvoGet32(c->frameInfo, kFiFrameNumber) : 0;
    d.frameDone = row >= last;
    d.status = NOTIFY_STATUS_OK;
    const uint32_t shift = SliceRowShift();
    d.sliceNumber = c ? SliceOfEntry(*c, d.frameDone ? (mPipe.picHeightInMb >> shift) - 1 : row >> shift) : 0;
    SendNotification(0, NOTIFICATION_GET_LRME_STATS_DONE, &d, sizeof d);
}

// A row-map entry covers one CTU row (two 16-pixel rows), or two CTU rows
// in a picture taller than 8192.
uint32_t CHEVCController::SliceRowShift() const { return mPipe.twoRowsPerEntry ? 2 : 1; }

// The slice of a row-map entry; one past the map reads its last entry.
uint32_t CHEVCController::SliceOfEntry(const sHevcPipeContext& c, uint32_t entry) const {
    return c.slice[kSliceRowMap + (entry < kSliceRowMapEntries ? entry : kSliceRowMapEntries - 1)];
}

// The row the run reached; a run that reaches the picture's last row
// pair finishes it (a row past it as well, so a run can never repeat).
int CHEVCController::ProcessPipeDone() {
    const uint32_t ctx = mPipe.lastContext[0] & 1;
    Print("+ CHEVCController::ProcessPipeDone thread:%ld, contextID:%d\n", OrvoTaskId(), ctx);
    sHevcPipeContext* c = mPipe.ctx[ctx];
    const uint32_t v = orvo::Read32(kPipeRow) >> 16;
    const uint32_t currRow = (v & 0xFFFE) + 2;
    const bool done = currRow >= mPipe.picHeightInMb;
    Print("ProcessPipeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", currRow, mPipe.picHeightInMb, done);
    if (c) c->finishedStartRow = mPipe.rowInit;
    if (done) {
        Print("frame done!\n");
        ++mPipe.pictures;
        ++mPipe.encodeOrder[mCommon.lookAheadPassRcIndex & 1];
        mPipe.rowInit = 0;
    } else {
        Print("frame not done!\n");
        mPipe.rowInit = currRow;
    }
    if (mPipe.rcFlag && mPipe.useCavlcBits) ProcessRateControlAccumulateBits();
    sCOrvoGetStatsDoneInternal d{};
    d.unused = c ? orvoGet32(c->frameInfo, kFiFrameNumber) : 0;
    d.frameDone = done;
    d.status = NOTIFY_STATUS_OK;
    d.lrmeDoneToo = mPipe.largeIntraOnly;
    d.sliceNumber = c ? SliceOfEntry(*c, v >> SliceRowShift()) : 0;
    const int r = SendNotification(0, NOTIFICATION_GET_PIPE_STATS_DONE, &d, sizeof d);
    Print("- CHEVCController::ProcessPipeDone thread:%ld\n", OrvoTaskId());
    return r;
}

int CHEVCController::ProcessTranscodeStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    mPipe.xcodeContext = info ? info->contextId[0] & 1 : 0;
    Print(" + CHEVCController::ProcessTranscodeStart thread:%ld contextID %d\n", OrvoTaskId(), mPipe.xcodeContext);
    ProcessTranscodeReset();
    const auto* cmd = info ? static_cast<const uint8_t*>(info->payload) : nullptr;
    mPipe.xcodeRcContext = cmd && orvoGet32(cmd + kPicParams, kLookAheadPass) == 1 ? 1 : 0;
    sHevcPipeContext* c = mPipe.ctx[mPipe.xcodeContext];
    if (c && !c->restart) {
        mPipe.sliceRecords = 0;
        mStats.bitsFromTranscode = 0;
    }
    // The run transcoder 0 codes: from the context's first row, as many
    // rows as the pipe's run.
    if (c) {
        uint32_t height = c->contextHeight;
        orvo::Write32(kXcFirstRow0, c->runStartRow & 0xFFF);
        orvo::Write32(kXcRunRows0, HevcRunRows(height, c->runStartRow, mPipe.picHeightInMb) & 0x1FFE);
    }
    orvo::Write32(kXcGo0, 3);
    Print(" - CHEVCController::ProcessTranscodeStart\n");
    return 0;
}

// One slice record per reported start position (sizes by the next
// position, the last by the bytes the transcoder wrote), and the
// picture's words in its coded-data header.
int CHEVCController::ProcessTranscodeDone(void* argument) {
    const auto* done = static_cast<const sCOrvoTranscodeDoneInternal*>(argument);
    const uint32_t ctx = mPipe.xcodeContext;
    sHevcPipeContext* c = mPipe.ctx[ctx];
    Print("+ CHEVCController::ProcessTranscodeDone thread:%ld contextID %d\n", OrvoTaskId(), ctx);
    sCOrvoGetStatsDoneInternal d{};
    d.status = NOTIFY_STATUS_OK;
    if (c) {
        // Rows coded, in CTU rows, from the run's start: the picture is
        // done once they reach its last row (or pass it).
        const uint32_t currRow = (orvo::Read32(kXcRowsCoded0) & 0xFFFF) * 2 + c->runStartRow;
        Print("ProcessHevcTranscodeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", currRow,
              mPipe.picHeightInMb, currRow >= mPipe.picHeightInMb);
        d.unused = orvoGet32(c->frameInfo, kFiFrameNumber);
        d.frameDone = currRow >= mPipe.picHeightInMb;
        const uint32_t lastRow = currRow / 2 ? currRow / 2 - 1 : 0;  // the last CTU row coded
        d.sliceNumber = SliceOfEntry(*c, lastRow >> (SliceRowShift() - 1));
        // A header the firmware cannot reach fails the picture.
        if (!WriteCodedDataHeader(*c, done, orvo::Read32(kXcBytes0))) d.status = NOTIFY_STATUS_FAILED;
    }
    const int r = SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &d, sizeof d);
    Print("- CHEVCController::ProcessTranscodeDone\n");
    return r;
}

bool CHEVCController::WriteCodedDataHeader(const sHevcPipeContext& c, const sCOrvoTranscodeDoneInternal* done,
                                           uint32_t bytes) {
    MappedMemory m(c.codedDataHdr, kCodedDataHdrBytes);
    if (!m.Mapped()) {
        CLogger::Print("ORVO ERROR: coded-data header 0x%x cannot be mapped\n", c.codedDataHdr);
        return false;
    }
    auto* hdr = reinterpret_cast<uint8_t*>(m.HwToTarget(c.codedDataHdr));
    const uint32_t n = done && done->slicePositions ? done->sliceCount : 0;
    for (uint32_t i = 0; i < n && mPipe.sliceRecords < kMaxSliceRecords; ++i) {
        const uint32_t at = done->slicePositions[i];
        const uint32_t end = i + 1 < n ? done->slicePositions[i + 1] : bytes;
        orvoPut32(hdr, kSliceRecords + kSliceRecordBytes * mPipe.sliceRecords++, end > at ? end - at : 0);
    }
    orvoPut32(hdr, kHdrFrameNumber, orvoGet32(c.frameInfo, kFiFrameNumber));
    orvoPut32(hdr, kHdrFrameType, orvoGet32(c.frameInfo, kFiFrameType));
    uint16_t temporalId;
    memcpy(&temporalId, c.frameInfo + kFiTemporal, 2);
    orvoPut32(hdr, kHdrTemporalId, temporalId);
    orvoPut32(hdr, kHdrNalType, orvoGet32(c.frameInfo, kFiNalType));
    orvoPut32(hdr, kHdrPoc, orvoGet32(c.frameInfo, kFiPoc));
    ChargeTranscodeBits(c, hdr, bytes);
    if (mVerbose & kOrvoVerboseStats) OrvoDebugStatsHevc(hdr);
    return true;
}
