// The HEVC low-resolution search. As a stage of its own (the stream's
// low_res_pipe_sync_mode) each run is programmed here ahead of the pipe:
// the picture's slice record and references (its own picture buffer),
// sizes, result buffers, descriptors and inverse weights, source, lambdas
// and mode words; its done collects the result statistics, the histogram
// and global-motion words, and turns them into weights and global motion
// for the picture. In-pipe, the stage only sets the context word and
// reports.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hevc/hevc_lrme.h"
#include "framework/heap/ruz_heap.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// The histogram is read as 256 consecutive words and the motion words as 22. kProgress is the
// first of eight blocks 0x40 apart, each holding one word per pipe context.
constexpr uint32_t kContextWord = 0x1110120, kLrmeRow = 0x112012C, kSourceGo = 0x1150100, kHistogram = 0x115019C,
                   kMotionWords = 0x115059C, kProgress = 0x1130054;
constexpr uint32_t kSliceP = 0, kSliceB = 1, kSliceI = 2;
// kVpRefBuf starts two tables 136 bytes apart, each of 16 entries of 8 bytes; SetUpLrme takes the
// first word of each entry.
constexpr uint32_t kVpRefBuf = 36, kVpWeighted = 11224, kVpMbInputCtrl = 13;
// Indexed by QP - 12, so the 40 entries cover QP 12 to 51; HevcLrmeLambdaWords clamps the QP to
// that range before it reads here.
constexpr uint8_t kLambda[40] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,
                                 10, 11, 13, 14, 16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};
// Row 0 serves external = false, row 1 external = true. A -1 marks an entry without a value, which
// HevcQpLutVarForHardware writes as 0x1FFFFF, the same as an entry past the count.
constexpr int32_t kLutA[2][16] = {{593, 365, 237, 161, 114, 84, 50, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                  {854, 570, 380, 253, 169, 112, 75, 50, -1, -1, -1, -1, -1, -1, -1, -1}};
constexpr int32_t kLutB[2][8] = {{1889, 3756, 8124, 16257, 16257, 16257, 16257, 16257},
                                 {1281, 1922, 2883, 4325, 6487, 9731, 14596, 21895}};

uint32_t get(const uint8_t* r, uint32_t at) { return orvoGet32(r, at); }
int32_t signedAt(const uint8_t* r, uint32_t at) { return static_cast<int32_t>(orvoGet32(r, at)); }
}  // namespace

// Bytes of one result buffer: 96 for each 32-pixel column, the row rounded up to 64 bytes, times
// half the number of 32-line rows, rounded up. For 1920x1080 that is 60 * 96 = 5760 bytes a row
// and (34 + 1) / 2 = 17 rows, so 97920 bytes.
uint32_t HevcLrmeResultSize(uint32_t Wp, uint32_t Hp) {
    return ((((Wp + 31) >> 5) * 96 + 63) & ~63u) * ((((Hp + 31) >> 5) + 1) >> 1);
}

// Scales the stream's lambda by the QP's table entry and packs the product at three scales into
// word a; words b, c and d are each derived from one of its three fields.
sHevcLrmeLambda HevcLrmeLambdaWords(uint32_t lambda, int32_t qp) {
    // The clamp keeps the table index within 0 to 39; a high bit depth can raise the caller's QP
    // above 51.
    const int32_t q = qp < 12 ? 12 : qp > 51 ? 51 : qp;
    const uint32_t v = lambda * kLambda[q - 12];
    // Rounded v / 1024 goes to bits 0-7, v / 2048 to bits 8-16 and, through c, v / 4096 to bits
    // 17-26. With lambda 1024 and QP 22 the table gives 3, v is 3072, the fields are 3, 2 and 1,
    // and word a is 0x20203.
    const uint32_t a = ((v + 512) >> 10) & 0xFF, b = (((v >> 1) + 512) >> 2) & 0x1FF00;
    const uint32_t c = ((v << 5) & 0x7FFFF80) + 0x10000;
    sHevcLrmeLambda w;
    w.a = a | b | (c & 0x7FE0000);
    // For a field f these words hold 11 * f + 8 from bit 12 up, cut by the mask, and f / 16
    // rounded in the low bits. With f = 3 the word is 41 << 12 = 0x29000.
    w.b = (((11 * a + 8) << 12) & 0x3FF000) | (((a << 6) + 512) >> 10);
    w.c = (((11 * (b >> 8) + 8) << 12) & 0x7FF000) | (((b >> 2) + 512) >> 10);
    w.d = (((11 * ((c >> 17) & 0x3FF) + 8) << 12) & 0xFFF000) | ((((c & 0x7FE0000) >> 11) + 512) >> 10);
    return w;
}

// Packs the negated offset in bits 16-23 and the reciprocal weight in the low 14 bits, where 1024
// means a weight of one. With denominator 6, weight 80 and offset -3, 65536 / 80 = 819 and the
// word is 0x30333. A weight of 0 would divide by zero, so it takes the neutral 1024.
uint32_t HevcLrmeInverseWeight(int32_t w, int32_t o, uint32_t log2Denom) {
    const uint32_t inv = w != 0 ? static_cast<uint32_t>((1024 << (log2Denom & 7)) / w) & 0x3FFF : 1024;
    return (static_cast<uint32_t>(-o) & 0xFF) << 16 | inv;
}

// The histogram covers the quarter-size picture padded to multiples of 16, and the padding is
// counted in bin 0, so it is taken off here. For 1920x1080 the area is 480x270 padded to 480x272,
// which removes 960 samples.
uint32_t HevcLrmePaddedBin0(uint32_t word0, uint32_t w, uint32_t h) {
    const uint32_t x = w / 4, y = h / 4;
    const uint32_t pad = ((y + 15) & ~15u) * ((x + 15) & ~15u) - x * y;
    // The count is the low 23 bits; the upper nine are carried over unchanged. A count smaller
    // than the padding is left alone, since the unsigned subtraction would wrap to a huge bin.
    if ((word0 & 0x7FFFFF) < pad) return word0;
    return (word0 & ~0x7FFFFFu) | ((word0 - pad) & 0x7FFFFF);
}

const int32_t* HevcQpLutTableA(bool external) { return kLutA[external ? 1 : 0]; }
const int32_t* HevcQpLutTableB(bool external) { return kLutB[external ? 1 : 0]; }

// Writes both tables for the given scale, where 1024 leaves the values as they are. Entries from
// countA or countB on are filled with the largest code, so no value of an earlier call stays in
// the registers.
void HevcQpLutVarForHardware(uint32_t scale, bool external, uint32_t countA, uint32_t countB) {
    const int32_t* A = HevcQpLutTableA(external);
    const int32_t* B = HevcQpLutTableB(external);
    // Fixed point with ten fraction bits, rounded: 593 at scale 2048 gives 1186. The sign is
    // tested first because a -1 converted to unsigned would be scaled as a huge number.
    auto scaled = [&](int32_t t) {
        return t < 0 ? 0x1FFFFFu : ((static_cast<uint32_t>(t) * scale + 512) >> 10) & 0x1FFFFF;
    };
    for (uint32_t i = 0; i < 16; ++i) Write32(0x1170140 + 4 * i, i < countA ? scaled(A[i]) : 0x1FFFFF);
    for (uint32_t j = 0; j < 8; ++j) Write32(0x1170180 + 4 * j, j < countB ? scaled(B[j]) : 0xFFFF);
}

// The search's state from the set-up: its stores' luma addresses (for the
// histogram slots), its own picture buffer in a firmware-managed stream,
// global motion when the stream asks for it.
bool CHEVCController::SetUpLrme(const uint8_t* vp) {
    // Filled ahead of the early return below; LrmeHistogramSlots later compares picture addresses
    // with these to find a store.
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t i = 0; i < 16; ++i) mLrme.refBuf[s][i] = get(vp, kVpRefBuf + 136 * s + 8 * i);
    mLrme.weighted = get(vp, kVpWeighted) != 0;
    // A stream that searches in-pipe stops here: it gets no histograms and no picture buffer, and
    // ProcessLRMEDone collects nothing for it.
    if (!mPipe.lrmeStage) return true;
    if (mValues.keepLowResResults) mProg.keepLowRes = 1;
    // Sixteen slots, made once and kept over later initialisations. A failed allocation does not
    // fail the set-up; LrmeCollect tests the pointer and then goes without histograms and weights.
    if (!mLrme.hist) {
        mLrme.hist = static_cast<sLumaStats*>(_ruzMalloc(16 * sizeof(sLumaStats)));
        if (mLrme.hist) memset(mLrme.hist, 0, 16 * sizeof(sLumaStats));
    }
    // StartNewSequence has deleted the previous buffer and cleared the pointer, so each
    // initialisation builds one for the new picture size.
    if (!mLrmeDpb && mPipe.rcFlag) {
        const uint32_t bitDepth = mValues.bitDepth;
        mLrmeDpb = new H265VideoEncoderDPB(mProg.width, mProg.height, mClientId, true, bitDepth, false);
        if (!mLrmeDpb) return false;
        const uint32_t refs = get(vp, hevc_program_vp::kMaxRefFrames);
        // Both reference sets are provided now because ManageLrmeDPB switches between them by
        // look-ahead pass.
        if (mLrmeDpb->ProvideReferenceFrames(refs, vp, 0) == kDpbFailed ||
            mLrmeDpb->ProvideReferenceFrames(refs, vp, 1) == kDpbFailed) {
            // Clearing the pointer as well keeps ManageLrmeDPB from using a half-provided buffer
            // and StartNewSequence from deleting it twice.
            delete mLrmeDpb;
            mLrmeDpb = nullptr;
            return false;
        }
    }
    return true;
}

// Returns 1 on every path, also when the search could not be programmed; that case is reported by
// the log line alone. A null request selects context 0.
int CHEVCController::ProcessLRMEStart(void* request) {
    auto* info = static_cast<sCmdInformation*>(request);
    const uint32_t ctx = info ? info->contextId[0] & 1 : 0;
    Print(" + CORVOController::ProcessLRMEStart thread :%ld pipe_context_id %d, %d\n", OrvoTaskId(), ctx,
          mPipe.lrmeStage);
    if (mPipe.lrmeStage) {
        // Keeps bits 1 and 2, which the in-pipe branch below uses for the last contexts, and sets
        // bit 3.
        Write32(kContextWord, (Read32(kContextWord) & 6) | 8);
        // Stored for the done handling, which receives no request and finds its context through
        // this value.
        mPipe.lrmeContext = ctx;
        auto* cmd = info ? static_cast<uint8_t*>(info->payload) : nullptr;
        // setLRME dereferences the context and both parameter sets without a test, so this
        // condition has to hold first. PipeContext comes last, so nothing is allocated for a
        // missing command.
        if (cmd && mSps && mPps && PipeContext(ctx)) {
            // Once set, by the stream or by one picture, the flag is not cleared again here.
            if (!mProg.keepLowRes) mProg.keepLowRes = cmd[kPicParams + hevc_pic::kRcKeepLowRes];
            setLRME(*info, cmd, true);
        } else {
            CLogger::Print("ORVO ERROR: low-resolution search without a command or a sequence\n");
        }
    } else {
        Write32(kContextWord, (mPipe.lastContext[1] & 1) << 1 | (mPipe.lastContext[0] & 1) << 2 |
                                  (mPipe.largeIntraOnly ? 1u : 0u) << 3);
    }
    Print(" - CORVOController::ProcessLRMEStart\n");
    return 1;
}

// The pipe context, made at its first picture (framework heap).
sHevcPipeContext* CHEVCController::PipeContext(uint32_t ctx) {
    // A reference to the slot, so the assignment below stores the new context. After a failed
    // allocation the slot stays null and the next call tries again.
    sHevcPipeContext*& c = mPipe.ctx[ctx & 1];
    if (!c) {
        c = static_cast<sHevcPipeContext*>(_ruzMalloc(sizeof(sHevcPipeContext)));
        if (!c) CLogger::Print("ORVO ERROR: no memory for pipe context %u\n", ctx & 1);
        else memset(c, 0, sizeof(sHevcPipeContext));
    }
    return c;
}

// Both contexts' sequence and picture control words (image words 3, 4);
// a slice PPS id none of the stream's sets carries programs offsets 0.
void CHEVCController::LrmeControlWords(const uint8_t* sh) {
    using namespace hevc_pps;
    const uint32_t sps = (get(mSps, hevc_sps::kChromaFormat) & 3) | 0x1C80 | uint32_t{mSps[hevc_sps::kPcm] != 0} << 17 |
                         uint32_t{mSps[hevc_sps::kStrongIntra] != 0} << 28;
    const uint32_t m = HevcPpsIndex(mProg.ppsIds, mProg.numPps, get(sh, hevc_slice::kPpsId));
    // Gives a PPS chroma QP offset as a five-bit two's complement field: -3 becomes 29. The one
    // pattern 0xCDCDCDCD counts as offset 0, as does an index outside the table.
    auto offset = [&](uint32_t at) {
        if (m >= orvo_init::kMaxPpsQpOffsets) return 0u;
        const uint32_t v = get(mPps, at + 4 * m);
        return v == 0xCDCDCDCDu ? 0u : v & 31;
    };
    // Not a plain copy of the PPS: bit 18 follows the program's QP modulation and per-block input,
    // and the chroma offset depth in bits 22-23 is forced to 0 under chroma QP modulation.
    const uint32_t pps = offset(kCbQpOffset) | offset(kCrQpOffset) << 8 | uint32_t{mPps[kConstrainedIntra] != 0} << 16 |
                         uint32_t{mPps[kTransformSkip] & 1u} << 17 | uint32_t{mProg.qpMod || mProg.mbInputCtrl} << 18 |
                         (get(mPps, kDiffCuQpDeltaDepth) & 3) << 20 |
                         (mProg.qpModChroma ? 0u : (get(mPps, kDiffCuChromaQpOffsetDepth) & 3) << 22) |
                         uint32_t{mPps[kTransquantBypass] != 0} << 24 | uint32_t{mPps[kEntropySync] != 0} << 31;
    for (uint32_t c = 0; c < 2; ++c) {
        mProg.image[c][3] = sps;
        mProg.image[c][4] = pps;
    }
}

// The slice record of the run: the other context's with fixed row bands,
// else the command's whole record.
void CHEVCController::LrmeTakeSlice(sHevcPipeContext& c, uint32_t ctx, const uint8_t* cmd) {
    const sHevcPipeContext* o = mPipe.ctx[(ctx & 1) ^ 1];
    // The other context may not exist yet, as at the first picture; the slice record then comes
    // from the command and the reference picture set block is left as it is.
    if (mValues.fixedRows && o) {
        memcpy(c.slice, o->slice, kSliceBytes);
        memcpy(c.rps, o->rps, kRpsBlockBytes);
    } else {
        memcpy(c.slice, cmd + kSliceParams, kSliceBytes);
    }
    // One nonzero entry is enough to mark the row map as in use; for an all-zero map the field
    // keeps the value that was copied in.
    for (uint32_t r = 0; r < kSliceRowMapEntries; ++r)
        if (c.slice[kSliceRowMap + r]) {
            orvoPut32(c.slice, kSliceRowMapInUse, 1);
            break;
        }
}

// The run's own picture buffer picks the references by frame number; its
// answers mark descriptors 0 and 1 valid.
void CHEVCController::ManageLrmeDPB(sHevcPipeContext& c, uint8_t* pic) {
    // The buffer exists just for a firmware-managed stream with a separate search stage.
    if (!mLrmeDpb) return;
    // The structure carries pointers to locals of this method, so it must not be kept beyond the
    // call. Of the answers, the found flags, the stores and c.refInfo are used below.
    H265ManageDPBBufferParams p{};
    p.rc = mRateControl;
    p.CurrentFrameSettings = c.frameInfo;
    p.rcUpdate = pic + kRcUpdate;
    p.info = &c.refInfo;
    p.pic = pic;
    uint32_t frameNumber = 0, stores[8] = {};
    int32_t nonRef = 0, l0a = 0;
    p.frameNumberOut = &frameNumber;
    for (int i = 0; i < 8; ++i) p.refStoreOut[i] = &stores[i];
    p.nonRefFlags = &nonRef;
    p.l0aDistanceOut = &l0a;
    p.ui32IdrPeriod = mPipe.idrPeriod;
    p.rcContext = mCommon.lookAheadPassRcIndex;
    // All POC entries start at -1 rather than the 0 of the cleared structure, which is itself a
    // valid POC.
    for (int i = 0; i < 4; ++i) p.l0Pocs[i] = p.l1Pocs[i] = p.keepPocs[i] = -1;
    // Has to precede the call below, which then works on the reference set of this look-ahead
    // pass.
    mLrmeDpb->SelectPass(mLrme.secondSet);
    bool found[2] = {};
    mLrmeDpb->ManageLrmeDPBBuffer(&p, found);
    // Bit 31 is the valid flag that LrmeInverseWeights and LrmeCollect test; the other descriptor
    // bits are kept.
    for (uint32_t s = 0; s < 2; ++s)
        mProg.descriptor[s] = (mProg.descriptor[s] & 0x7FFFFFFFu) | uint32_t{found[s]} << 31;
    mCommon.nonReference = c.refInfo.nonReference;
    // The stores come back as one array, list 0 in entries 0-3 and list 1 in 4-7. A reference
    // counts as present when its address word is not 0.
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < 4; ++i) {
            mCommon.refPresent[l][i] = c.refInfo.refMsb[l][i] != 0;
            mCommon.refFrameId[l][i] = c.refInfo.refFrameId[l][i];
            (l ? mCommon.ref_id_l1 : mCommon.ref_id_l0)[i] = stores[4 * l + i];
        }
}

// A firmware-managed picture's decisions for the search: its frame
// information, references and slice record.
void CHEVCController::LrmeDecide(sHevcPipeContext& c, const sCmdInformation& info, uint8_t* pic) {
    // This must come first, since ManageLrmeDPB hands c.frameInfo to the picture buffer. The slice
    // header is prepared last, as it reads the references that ManageLrmeDPB leaves in mCommon.
    HevcTakeFrameInfo(c.frameInfo, pic + kFrameInfo, static_cast<uint16_t>(info.temporalId),
                      static_cast<uint16_t>(info.layerId));
    c.rcUpdate = pic + kRcUpdate;
    mCommon.frameNumber = get(c.frameInfo, kFiFrameNumber);
    mCommon.frameType = get(c.frameInfo, kFiFrameType);
    mCommon.ref_set_index = mLrme.secondSet;
    ManageLrmeDPB(c, pic);
    const uint32_t hierMode = get(pic + kFrameInfo, kHierarchicalMode);
    ORVO_HEVC_PrepareSliceHeader(&mCommon, mSps, mPps, c.slice, hierMode != 0 || mPipe.hierRps, mPipe.keyFrameMode,
                                 static_cast<int32_t>(mRpsState.lastCraPoc));
}

// The histogram slots of the picture and of its first references. The
// host names them by POC LSB; in a firmware-managed stream a reference is
// found by its store's luma address (the last store that holds it; none
// keeps the slot), so the picture's own histogram goes to the slot of the
// store its reconstruction is written to: a reference then reads the
// histogram of its own picture.
void CHEVCController::LrmeHistogramSlots(const uint8_t* sh, const uint8_t* pic) {
    // POC LSB modulo the 16 slots: 35 goes to slot 3. In a firmware-managed stream this remains
    // the slot when no store matches the reconstruction's address.
    mLrme.histSlot = get(sh, hevc_slice::kPocLsb) & 15;
    if (!mPipe.rcFlag) {
        for (uint32_t k = 0; k < 3; ++k) mLrme.refHistSlot[k] = get(pic, k < 2 ? 2004 + 4 * k : 2020) & 15;
        return;
    }
    // The pass's own set of stores, the same choice that SelectPass gets.
    const uint32_t* bufs = mLrme.refBuf[mLrme.secondSet & 1];
    auto slotOf = [&](uint32_t address, uint32_t& slot) {
        // Address 0 matches nothing, so an absent reference cannot pick an empty store.
        for (uint32_t i = 0; i < 16; ++i)
            if (address && bufs[i] == address) slot = i;
    };
    slotOf(get(pic, hevc_pic::kDstLumaMsb), mLrme.histSlot);
    // The first two references of list 0 and the first of list 1, whose block begins 80 bytes
    // further on.
    const uint32_t want[3] = {get(pic, hevc_pic::kRefAddr), get(pic, hevc_pic::kRefAddr + 4),
                              get(pic, hevc_pic::kRefAddr + 80)};
    for (uint32_t k = 0; k < 3; ++k) slotOf(want[k], mLrme.refHistSlot[k]);
}

// The search descriptors of the slice's references and their channels.
void CHEVCController::LrmeReferences(uint8_t* sh, const uint8_t* pic) {
    sHevcProgram& p = mProg;
    // The field holds the count minus one, so 0 leaves a single list 0 reference. The record
    // itself is changed, and the weight steps that follow see the reduced count.
    if (p.keepLowRes && signedAt(sh, hevc_slice::kNumRefIdxL0) >= 1) orvoPut32(sh, hevc_slice::kNumRefIdxL0, 0);
    const int32_t n0 = signedAt(sh, hevc_slice::kNumRefIdxL0) + 1, n1 = signedAt(sh, hevc_slice::kNumRefIdxL1) + 1;
    const uint32_t R = HevcLowResPitch(p.width);
    const bool chroma = mValues.chromaFormat != 0;
    const bool pair = mLrme.search.current == 4 || mLrme.search.current == 5;
    // Four descriptors: a slice of more references searches the first four.
    const uint32_t l0 = n0 < 0 ? 0 : n0 > 4 ? 4 : static_cast<uint32_t>(n0);
    uint32_t l1 = n1 < 0 ? 0 : n1 > 4 ? 4 : static_cast<uint32_t>(n1);
    // List 0 has priority: with three references in each list, list 1 keeps one.
    if (l0 + l1 > 4) {
        CLogger::Print("ORVO WARN: low-resolution search of %d + %d references takes four\n", n0, n1);
        l1 = 4 - l0;
    }
    // Marks a descriptor as used: list in bit 0, reference index in bits 16-19, bits 30 and 31
    // set, the rest kept. Index 2 of list 1 sets 0xC0020001. LrmeInverseWeights decodes the same
    // fields.
    auto take = [&](uint32_t d, uint32_t list, uint32_t i) {
        p.descriptor[d] = (p.descriptor[d] & 0x3FF0FFFE) | (i & 15) << 16 | 0xC0000000u | list;
        p.lumaControl[d] |= 1;
        if (chroma) p.chromaControl[d] |= 1;
    };
    // A list's 80-byte address block is five groups of four words: luma high and low, chroma high
    // and low, then the low-resolution address at 64, which the search reads.
    auto channels = [&](uint32_t d, uint32_t list, uint32_t i) {
        Write32(0x11205C0 + 0x40 * d, p.lumaControl[d] | 0x04030000);
        Write32(0x11205CC + 0x40 * d, get(pic, hevc_pic::kRefAddr + 80 * list + 64 + 4 * i));
        Write32(0x11205D0 + 0x40 * d, R);
        Write32(0x1130040 + 0x80 * d, 0x80030001);
        Write32(0x1130080 + 0x80 * d, 0x80030001);
    };
    for (uint32_t i = 0; i < l0; ++i) {
        take(i, 0, i);
        // For search codes 4 and 5, descriptor 1 repeats the one just taken, so a lone list 0
        // reference fills both. A list 1 reference taken afterwards can replace it.
        if (pair) {
            p.descriptor[1] = p.descriptor[i];
            p.lumaControl[1] = p.lumaControl[i];
            p.chromaControl[1] = p.chromaControl[i];
        }
        Write32(0x1150114 + 4 * i, 0xC0000000);
        const uint8_t* a = pic + hevc_pic::kRefAddr + 4 * i;
        Print("HEVC COMMON:: encoder_ref_addr_luma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", 0, i, get(a, 0), get(a, 16));
        Print("HEVC COMMON:: encoder_ref_addr_chroma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", 0, i, get(a, 32),
              get(a, 48));
        Print("HEVC COMMON:: low_res_ref_addr_luma[%d][%d]:%08x\n", 0, i, get(a, 64));
        channels(i, 0, i);
    }
    // List 1 continues right after the list 0 descriptors, so the used ones have no gap.
    for (uint32_t j = 0; j < l1; ++j) {
        take(l0 + j, 1, j);
        channels(l0 + j, 1, j);
    }
}

// Inverse weights of every valid descriptor.
void CHEVCController::LrmeInverseWeights(const uint8_t* sh) {
    constexpr uint32_t kLumaWeight[2] = {495, 511}, kLumaOffset[2] = {527, 543};
    // Needs the descriptors from LrmeReferences and the weights in the slice record; list and
    // index are read back from the descriptor, not from its position.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t d = mProg.descriptor[k];
        if (!(d & 0x80000000u)) continue;
        const uint32_t l = d & 1, r = (d >> 16) & 15;
        // Weights and offsets are signed bytes; without the cast a negative one would read as 128
        // or more.
        const int32_t w = static_cast<int8_t>(sh[kLumaWeight[l] + r]), o = static_cast<int8_t>(sh[kLumaOffset[l] + r]);
        Write32(0x1150124 + 4 * k, HevcLrmeInverseWeight(w, o, sh[hevc_slice::kLumaDenom]));
    }
}

// The source the engine scales and the scaled copy it writes.
void CHEVCController::LrmeSource(const uint8_t* pic, uint32_t rowInit) {
    using namespace hevc_pic;
    const sHevcProgram& p = mProg;
    const bool A = p.altSource != 0, P = pic[kRcSrcPacked] != 0;
    Write32(0x112010C, uint32_t{mValues.packedSource} << 16 | (mValues.pixelFormat & 0xFF) << 8 | uint32_t{A} << 17);
    // For a packed source the address is written a second time below, after the packed picture's
    // size.
    Write32(0x1120110, A ? get(pic, kAltSrc) : get(pic, kSrcLuma));
    // X in the low half, Y in the high half. The X sum is masked so that a carry cannot reach Y.
    Write32(0x1120120, ((get(pic, kSrcOffsetX) + orvoGet16(pic, kLumaAddX)) & 0xFFFF) |
                           (get(pic, kSrcOffsetY) + orvoGet16(pic, kLumaAddY)) << 16);
    Write32(0x1120114, A ? get(pic, kAltSrcStride) : P ? get(pic, kPackedLumaStride) : get(pic, kSrcLumaStride));
    if (P) {
        Write32(0x1120124, p.width);
        Write32(0x1120128, p.height);
        Write32(0x1120110, A ? get(pic, kAltSrc) : get(pic, kPackedLuma));
        Write32(0x112011C, get(pic, kSrcLuma));
    }
    Write32(0x1120118, 0x72004 | uint32_t{P});
    Write32(0x1120100, 0x80034005 | uint32_t{P} << 1);
    // 256 bytes for every 64-pixel column, and rowInit counts rows of 16 lines, so four of them
    // make one step. At width 1920 a step is 30 * 256 = 7680 bytes, and rowInit 8 starts 15360
    // bytes into the scaled copy.
    const uint32_t perRow = (((((p.width + 31) >> 4) & ~1u) + 3) >> 2) * 256;
    Write32(0x113000C, get(pic, kLowResScaled) + (rowInit >> 2) * perRow);
    Write32(0x1130010, HevcLowResPitch(p.width));
    Write32(0x1130000, 0x80030001);
    Write32(0x113001C, 0);
    for (uint32_t j = 0; j < 8; ++j) {
        Write32(0x1130044 + 0x40 * j, 0x80008 + 0x80000 * j);
        Write32(0x1130048 + 0x40 * j, 0x2D60004 + 0x40000 * j);
    }
}

// The run's rows from the stage's start row; the context height as the
// run takes it.
void CHEVCController::LrmeRows(sHevcPipeContext& c) {
    // A height of 0 stands for the whole picture; the result is stored back in the context.
    if (c.contextHeight == 0) c.contextHeight = mPipe.picHeightInMb;
    Write32(0x1110108, mLrme.startRow & 0x3FF);
    Write32(0x1150104, mLrme.startRow & 0x3FF);
    uint32_t rows = c.contextHeight;
    // A run that would leave fewer than six rows goes on to the picture's end. With both start
    // rows 0 and 68 rows, a height of 64 becomes 68 while 60 stays 60.
    if (mPipe.picHeightInMb < mLrme.startRow + c.contextHeight + 6)
        rows = mPipe.picHeightInMb > mPipe.rowInit ? mPipe.picHeightInMb - mPipe.rowInit : 0;
    // Runs are whole groups of four rows; the minimum of 2 then applies when no rows are left.
    rows = (rows + 3) & ~3u;
    if (rows < 2) rows = 2;
    Write32(0x111010C, rows & 0x7FE);
    Write32(0x1150108, rows & 0x7FE);
}

void CHEVCController::LrmeLambdaAndModes(const uint8_t* sh, int32_t qp) {
    const sHevcLrmeLambda w = HevcLrmeLambdaWords(mProg.meLowResLambda, qp);
    // All four reference slots get the same lambda words.
    for (uint32_t j = 0; j < 4; ++j) {
        Write32(0x1150134 + 4 * j, w.a);
        Write32(0x1150144 + 4 * j, w.b);
        Write32(0x1150154 + 4 * j, w.c);
        Write32(0x1150164 + 4 * j, w.d);
    }
    const uint32_t base = 1 | (mProg.inputBitDepth > 9 ? 4u : 0u), t = get(sh, hevc_slice::kSliceType) & 3;
    // A negative pipe code is written as 7.
    const uint32_t s = mLrme.search.pipe < 0 ? 7 : static_cast<uint32_t>(mLrme.search.pipe) & 7;
    const bool gm = mProg.keepLowRes != 0;
    Write32(0x1110110, base | t << 4 | (gm ? 0x1000u : 0u) | s << 16);
    uint32_t m = base | t << 4 | s << 16 | (mProg.lowResStatMode & 0x3Fu) << 21 | (gm ? 0x103000u : 0x100000u);
    // With the alternate source bit 1 replaces bit 2, whatever the input bit depth put there.
    if (mProg.altSource) m = (m & ~4u) | 2;
    Write32(0x1150110, m);
}

// Programs one run from the command and, when start is set, launches it. mPipe.lrmeContext must
// already name an existing context, and the parameter sets must be loaded. The order matters:
// slice record, decisions, search codes, references, weights, then the go.
void CHEVCController::setLRME(const sCmdInformation& info, uint8_t* cmd, bool start) {
    const uint32_t ctx = mPipe.lrmeContext & 1;
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    uint8_t* pic = cmd + kPicParams;
    uint8_t* sh = c.slice;
    Print("+ CHEVCController::setLRME\n");
    // Look-ahead pass 2 works on the second reference set; this choice steers the picture buffer
    // and the histogram lookup, so it is made before both.
    mLrme.secondSet = get(pic, kLookAheadPass) == 2;
    const uint32_t W = get(mSps, hevc_sps::kWidth), H = get(mSps, hevc_sps::kHeight);
    mLrme.lowResSize[0] = W;
    mLrme.lowResSize[1] = H;
    mLrme.keptContext1 = info.contextId[1];
    Print("ORVOCOMMON_LOWRESMECONFIG_SOURCEGO = %x\n", Read32(kSourceGo));
    Write32(0x1150174, 1);
    // All four reference channels are switched off first, so a run with fewer references does not
    // search those of the run before. LrmeReferences enables the ones in use.
    for (uint32_t j = 0; j < 4; ++j) {
        Write32(0x1150114 + 4 * j, 0);
        Write32(0x11205C0 + 0x40 * j, 0x80000000);
        Write32(0x1130040 + 0x80 * j, 0);
        Write32(0x1130080 + 0x80 * j, 0);
    }
    if (mPipe.largeIntraOnly) {
        Write32(0x1130250, 0x70000 | uint32_t{mProg.lowResOptionB} << 2);
        Write32(0x113023C, 0x30060);
        if (mValues.chromaFormat) Write32(0x11302FC, 0x60);
        Write32(0x1130000, (Option(0) & 0xFF) << 16);
        orvo::ClearBits(0x1110138, 2);
        Write32(0x13B020C, 0);
        Write32(0x1390264, 0);
    }
    LrmeControlWords(sh);
    // Size in 16-pixel units, rounded up, height in the upper half: 1920x1080 gives 120 and 68, so
    // 0x00440078.
    Write32(0x1110008, (((H + 15) >> 4) & 0x7FF) << 16 | (((W + 15) >> 4) & 0x7FF));
    mProg.dstColo = get(pic, hevc_pic::kDstColo);
    // Must precede LrmeDecide, which prepares the header inside this record; copying afterwards
    // would overwrite its decisions.
    LrmeTakeSlice(c, ctx, cmd);
    if (mPipe.rcFlag) LrmeDecide(c, info, pic);
    // The search codes the picture's pipe start will take.
    mLrme.search = HevcSearchStart(mPipe.searchRange, (sh[hevc_slice::kNumRefIdxL0] + 1u) & 0xFF,
                                   (sh[hevc_slice::kNumRefIdxL1] + 1u) & 0xFF);
    HevcAdjustSearch(mLrme.search, mPipe.searchRange);
    // A ring of four pictures. frameCount advances when a picture ends, so all runs of one picture
    // share a slot.
    uint32_t* results = mLrme.results[mLrme.frameCount & 3];
    for (uint32_t k = 0; k < 8; ++k) results[k] = get(pic, hevc_pic::kLowResResults + 4 * k);
    mProg.nbrInfo = get(pic, hevc_pic::kNbrInfo);
    mProg.nbrPixels = get(pic, hevc_pic::kNbrPixels);
    const uint8_t* cs = cmd + kContextSwitch;
    c.forceStop = cs[4];
    c.contextWord = get(cs, 8);
    c.contextHeight = mValues.fixedRows ? mValues.fixedContextHeight : get(cs, 0);
    Print("setLRME EncCommParams.context_height_in_mb = %d \n", c.contextHeight);
    const int32_t qpBd = static_cast<int32_t>(mValues.qpBdOffset);
    // The usual HEVC sum plus the bit-depth offset: initial value 4, delta -2 and offset 12 give
    // 40.
    const int32_t qp = 26 + signedAt(mPps, hevc_pps::kInitQp) + signedAt(sh, hevc_slice::kQpDelta) + qpBd;
    const uint32_t v = ((((W + 15) >> 4) & 0x1FFF)) | (((H + 15) >> 4) & 0x1FFF) << 16;
    Write32(0x11E0008, v);
    if (mValues.secondEngine) Write32(0x11F0008, v);
    Write32(0x115010C, v);
    const uint32_t S = HevcLrmeResultSize(mProg.width, mProg.height);
    for (uint32_t k = 0; k < 8; ++k) {
        // A result address of 0 is not written, though the channel's size still is.
        if (results[k]) Write32(0x113004C + 0x40 * k, results[k]);
        Write32(0x1130050 + 0x40 * k, S);
        Write32(0x1130064 + 0x40 * k, 0);
    }
    LrmeHistogramSlots(sh, pic);
    LrmeReferences(sh, pic);
    LrmeRows(c);
    // Initial weights go into the record before LrmeInverseWeights reads it, and after
    // LrmeReferences has settled the reference count.
    const uint32_t type = get(sh, hevc_slice::kSliceType);
    if (type != kSliceI && mLrme.weighted && WeightedFor(type))
        OrvoInitWeights(sh, signedAt(sh, hevc_slice::kNumRefIdxL0), signedAt(sh, hevc_slice::kNumRefIdxL1));
    LrmeInverseWeights(sh);
    LrmeSource(pic, mPipe.rowInit);
    // This context's progress words restart at 0 for each run, because LrmeCollect adds them to a
    // running sum.
    for (uint32_t k = 0; k < 8; ++k) {
        Write32(kProgress + 0x40 * k + 4 * ctx, 0);
        Write32(0x113005C + 0x40 * k + 4 * ctx, 0);
    }
    Write32(0x11205C8, 0x0240000F);
    Write32(0x1120608, 0x024F000F);
    Write32(0x1120648, 0x025E000F);
    Write32(0x1120688, 0x026D000F);
    LrmeLambdaAndModes(sh, qp);
    Write32(0x1120104, 0x020000C0);
    Write32(0x1120108, 0x018000C0);
    Write32(0x1130004, 8);
    Write32(0x1130008, 0x02D00006);
    Write32(0x1120150, mProg.lowResOptionE & 3);
    orvo::SetBits(0x1110138, 2);
    // The reset bit is pulsed after the registers are programmed and before the start.
    orvo::SetBits(kBlockReset, 8);
    orvo::ClearBits(kBlockReset, 8);
    // The go write comes last, since the engine must find the whole set-up in place.
    if (start) {
        Write32(0x111011C, 1 | (mLrme.keptContext1 & 1) << 1);
        Write32(kSourceGo, 3);
    }
    Print("- CHEVCController::setLRME\n");
}

// Whether the PPS weighs the slice's type (P: weighted_pred_flag, B:
// weighted_bipred_flag).
bool CHEVCController::WeightedFor(uint32_t sliceType) const {
    return (sliceType == kSliceP && mPps[hevc_pps::kWeightedPred]) ||
           (sliceType == kSliceB && mPps[hevc_pps::kWeightedBipred]);
}

// Fills statWords with the 256 histogram bins, then, when low-resolution results are kept, 22
// motion words from index 256: eleven for each of two references. The array must hold 278 words.
void CHEVCController::processLowResMeStats(uint32_t w, uint32_t h) {
    for (uint32_t i = 0; i < 256; ++i) mLrme.statWords[i] = Read32(kHistogram + 4 * i);
    mLrme.statWords[0] = HevcLrmePaddedBin0(mLrme.statWords[0], w, h);
    if (mProg.keepLowRes)
        for (uint32_t i = 0; i < 22; ++i) mLrme.statWords[256 + i] = Read32(kMotionWords + 4 * i);
}

// The done of a stage run: the results' progress, the next run's row, the
// picture's histogram, global motion and weights.
void CHEVCController::LrmeCollect(sHevcPipeContext& c, uint32_t row, bool done) {
    const uint32_t ctx = mPipe.lrmeContext & 1;
    // Summed over the runs of a picture. This has to come before frameCount moves on, as the
    // counter selects the slot.
    for (uint32_t k = 0; k < 8; ++k) mLrme.stats[mLrme.frameCount & 3][k] += Read32(kProgress + 4 * ctx + 0x40 * k);
    mLrme.prevStartRow[ctx] = mLrme.startRow;
    if (done) {
        ++mLrme.frameCount;
        mLrme.startRow = 0;
    } else {
        // The next run continues below the last finished row: after row 31 it starts at 32. A
        // finished picture goes back to row 0 instead.
        mLrme.startRow = row + 1;
    }
    const uint32_t W = mLrme.lowResSize[0], H = mLrme.lowResSize[1], depth = mValues.bitDepth;
    processLowResMeStats(W, H);
    if (mLrme.hist) OrvoDeriveWpParams(mLrme.statWords, depth, mLrme.hist[mLrme.histSlot & 15]);
    uint8_t* sh = c.slice;
    const uint32_t type = get(sh, hevc_slice::kSliceType);
    if (type == kSliceI) return;
    if (mProg.keepLowRes)
        for (uint32_t s = 0; s < 2; ++s) {
            // Motion is derived for descriptors 0 and 1 alone, and skipped where the descriptor is
            // not valid.
            if (!(mProg.descriptor[s] & 0x80000000u)) continue;
            sGlobalMotion& g = mLrme.motion[s];
            // Sizes are rounded up to whole 16-pixel blocks, so 1080 becomes 1088.
            g.width = static_cast<int32_t>((W + 15) & ~15u);
            g.height = static_cast<int32_t>((H + 15) & ~15u);
            g.searchRangeCode = static_cast<uint32_t>(mLrme.search.current) & 7;
            const uint32_t* m = mLrme.statWords + 256 + 11 * s;
            OrvoLoadGlobalMotion(g, m[0], m[1], m[2], m + 3);
            OrvoGlobalMv(g);
        }
    if (mLrme.weighted && WeightedFor(type) && mLrme.hist) {
        // The order matches refHistSlot: entries 0 and 1, then entry 2, with no fourth histogram.
        const sLumaStats* refs[4] = {&mLrme.hist[mLrme.refHistSlot[0] & 15], &mLrme.hist[mLrme.refHistSlot[1] & 15],
                                     &mLrme.hist[mLrme.refHistSlot[2] & 15], nullptr};
        OrvoComputeWeights(depth, false, refs, mLrme.hist[mLrme.histSlot & 15], sh, get(sh, hevc_slice::kNumRefIdxL0),
                           get(sh, hevc_slice::kNumRefIdxL1), type);
    }
    // Runs for P and B slices whether or not new weights were computed.
    OrvoFinalizeWeights(sh);
}

// Ends a run: finds how far it got, collects the results when the search is a stage of its own,
// and notifies the host in either mode.
void CHEVCController::ProcessLRMEDone() {
    Print("+ CORVOCommonController::ProcessLRMEDone thread:%ld\n", OrvoTaskId());
    const uint32_t row = Read32(kLrmeRow) >> 16;
    // The last row index after rounding the height up to four rows, as LrmeRows does: 66 rows give
    // 67.
    const uint32_t last = ((mPipe.picHeightInMb + 3) & ~3u) - 1;
    // A row past the last ends the picture as well: a run can never repeat.
    const bool done = row >= last;
    sHevcPipeContext* c = mPipe.ctx[mPipe.lrmeContext & 1];
    if (mPipe.lrmeStage && c) LrmeCollect(*c, row, done);
    sCOrvoGetStatsDoneInternal d{};
    // Without a context the report still goes out, with frame number 0 and slice 0.
    d.unused = c ? orvoGet32(c->frameInfo, kFiFrameNumber) : 0;
    d.frameDone = done;
    d.status = NOTIFY_STATUS_OK;
    const uint32_t shift = SliceRowShift();
    // Converts the row to a slice row map entry. With a shift of 1, a finished picture of 68 rows
    // gives entry 33, and a run that stopped at row 31 gives entry 15.
    const uint32_t n = done ? (mPipe.picHeightInMb >> shift) - 1 : row >> shift;
    d.sliceNumber = c ? SliceOfEntry(*c, n) : 0;
    Print("lrmddone: currCtuRow = %d, curr_slice_number = %d \n", n, d.sliceNumber);
    SendNotification(0, NOTIFICATION_GET_LRME_STATS_DONE, &d, sizeof d);
}
