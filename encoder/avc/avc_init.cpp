// The H.264 controller's encoding-parameter set-up: the SPS and PPS
// records copied from the payload, the stream's derived values, buffers,
// register images, register lists and mode-decision tables
// (avc_setup.cpp), rate control, the frame-type decision and the picture
// buffers of a firmware-managed stream, the per-slice header writer of
// usageMode 1, and the parameter sets in the host's header buffer.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using namespace orvo_init;

namespace {
namespace vp {
inline constexpr uint32_t kWidth = 0, kHeight = 4, kBFrames = 24, kAdaptiveB = 29, kLowDelay = 32,
                          kMaxRefFrames = 11212, kLookahead = 11340, kDataRateLimits = 11370, kBitrate = 11376,
                          kIdrPeriod = 11380, kIFramePeriod = 11384, kNonDroppableRate = 11396, kExpectedRate = 11400,
                          kRcFlag = 11404, kUseCavlc = 11417, kFrameDrop = 11418, kPerceptual = 11421,
                          kStaticAreas = 11424, kSoftMinQp = 11432, kMaxQp = 11436, kMinQpMode = 11440,
                          kMaxQpMode = 11444, kInitialQpI = 11476, kInitialQpP = 11480, kInitialQpB = 11484,
                          kRefCountP = 12948, kRefCountBL0 = 12952, kRefCountBL1 = 12956;
}  // namespace vp
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }

// A picture the pipe can code: at least a macroblock each way (a minus-one
// field of 0xFFFFFFFF counts none, and would be written as an unparsable
// ue), at most 2047 macroblocks wide (the 11-bit size fields) and 256
// rows (the slice map the micro-CPUs take).
bool avcSizeCodeable(const uint8_t* p, const uint8_t* sps) {
    const uint64_t Wmb = uint64_t{get(sps, h264_sps::kWidthMbs)} + 1,
                   Hmb = uint64_t{get(sps, h264_sps::kHeightMapUnits)} + 1;
    const uint32_t W = get(p, vp::kWidth), H = get(p, vp::kHeight);
    if (Wmb <= 2047 && Hmb <= 256) return true;
    CLogger::Print("ORVO ERROR: H.264 picture %ux%u of %llux%llu macroblocks cannot be coded\n", W, H,
                   static_cast<unsigned long long>(Wmb), static_cast<unsigned long long>(Hmb));
    return false;
}
}  // namespace

void CAVCController::SetUpRateControl(const uint8_t* p) {
    const uint32_t rcFlag = get(p, vp::kRcFlag);
    mSas.lowerDeltaQp = 0;
    if (rcFlag != 1 && rcFlag != 2) return;
    if (!mRateControl) {
        char name[32];
        mRateControl = new CRateControl(NameAppend(name, "RateControl"), this, Priority() + 2, mDebugPrint);
    }
    if (!mRateControl) return;
    sCRCInitParams r{};
    r.codecType = kRcCodecAvc;
    r.width = get(p, vp::kWidth);
    r.height = get(p, vp::kHeight);
    r.rcMode = static_cast<uint8_t>(rcFlag);
    r.bitRate = get(p, vp::kBitrate);
    r.frameRate = get(p, vp::kExpectedRate);
    r.nonDroppableFrameRate = get(p, vp::kNonDroppableRate);
    r.idrPeriod = get(p, vp::kIdrPeriod);
    const uint32_t softMin = get(p, vp::kSoftMinQp), maxQp = get(p, vp::kMaxQp);
    r.minQp = softMin < 51 ? softMin : 0;
    r.maxQp = maxQp - 1 < 51 ? maxQp : 51;
    r.minQpMode = get(p, vp::kMinQpMode);
    r.maxQpMode = get(p, vp::kMaxQpMode);
    r.shortBufferMode = p[vp::kPerceptual] == 0;
    r.flag = get(mPps, h264_pps::kNumRefIdxL0) != 0;
    r.useFrameDrop = p[vp::kFrameDrop];
    r.useCavlcEstimate = p[vp::kUseCavlc];
    r.cavlcRatioHint = get(mPps, h264_pps::kEntropyCoding) != 0;
    r.refCountP = get(p, vp::kRefCountP);
    r.refCountBL0 = get(p, vp::kRefCountBL0);
    r.refCountBL1 = get(p, vp::kRefCountBL1);
    r.multiRef = r.refCountP + r.refCountBL0 + r.refCountBL1 != 0;
    r.lowDelay = get(p, vp::kLowDelay);
    r.bQpBoost = p[vp::kAdaptiveB];
    r.initialQpI = get(p, vp::kInitialQpI);
    r.initialQpP = get(p, vp::kInitialQpP);
    r.initialQpB = get(p, vp::kInitialQpB);
    r.cqp = r.initialQpP;
    r.lookaheadDepth = get(p, vp::kLookahead);
    r.enableStaticAreasLowQP = get(p, vp::kStaticAreas) != 0;
    r.rcIndex = r.lookaheadDepth ? 1 : 0;
    Print("laDebug: cqp %d lookaheadDepth %d enableStaticAreasLowQP %d\n", r.cqp, r.lookaheadDepth,
          r.enableStaticAreasLowQP);
    mRateControl->Init(&r, true);
    if (rcFlag == 1) {
        const int32_t q = static_cast<int32_t>(mRateControl->contexts[0].initialQpI) - 21;
        mSas.lowerDeltaQp = q < 3 ? 3 : q > 9 ? 9 : q;
    }
}

void CAVCController::SetUpFrameType(const uint8_t* p) {
    if (mFrameType) return;
    mFrameType = new CFrameType();
    if (!mFrameType) return;
    sCFrameTypeInitParams f{};
    f.keyIntervalTime = get(p, vp::kIFramePeriod);
    f.idrPeriod = f.idrPeriodCopy = get(p, vp::kIdrPeriod);
    f.bFrameCount = get(p, vp::kBFrames);
    f.lowDelay = get(p, vp::kLowDelay);
    f.allKeyFramesIdr = 1;
    f.expectedFrameRate = get(p, vp::kExpectedRate);
    f.nonDroppableFrameRate = get(p, vp::kNonDroppableRate);
    mFrameType->init(&f);
    mAdaptiveB.Init(f.bFrameCount, 5, p[vp::kAdaptiveB] != 0, kRcCodecAvc);
}

// The pipe's and the low-resolution stage's picture buffers, each made
// once (a firmware-managed stream only). False when one cannot be set up
// (neither is then kept, so a later initialisation tries again).
bool CAVCController::SetUpReferences(const uint8_t* p) {
    if (!get(p, vp::kRcFlag)) return true;
    const uint32_t W = get(p, vp::kWidth), H = get(p, vp::kHeight), refs = get(p, vp::kMaxRefFrames);
    const uint32_t profile = get(mSps, h264_sps::kProfile), level = get(mSps, h264_sps::kLevel);
    bool ok = true;
    for (H264VideoEncoderDPB** d : {&mDpb, &mLrmeDpb}) {
        if (*d || !ok) continue;
        *d = new H264VideoEncoderDPB(W, H, profile, level, mClientId, mSetup->lowResSync != 0, mSetup->bitDepth);
        ok = *d && (*d)->ProvideReferenceFrames(refs, p, 0) != kDpbFailed &&
             (get(p, vp::kLookahead) < 1 || (*d)->ProvideReferenceFrames(refs, p, 1) != kDpbFailed);
    }
    if (!ok) {
        delete mDpb;
        delete mLrmeDpb;
        mDpb = mLrmeDpb = nullptr;
    }
    return ok;
}

// Each initialisation starts a new sequence: the pictures of the one
// before (of another size, perhaps) are no references, and a P first
// picture is coded as an IDR. The picture buffers are made again.
void CAVCController::StartNewSequence() {
    delete mDpb;
    delete mLrmeDpb;
    mDpb = mLrmeDpb = nullptr;
    mPipe.encodeOrder = 0;
    mSliceTypes = {};
}

uint32_t CAVCController::InitEncodingParameters(CORVOControllerHevcInitCmd* record) {
    Print(" + CAVCController::InitAvcEncodingParameters\n");
    StartNewSequence();
    const auto* vp = static_cast<const uint8_t*>(record->videoParams);
    if (!vp || record->payloadBytes < kAvcPps + kAvcPpsBytes) {
        CLogger::Print("NULL video context!!!\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    if (!mSetup) return NOTIFY_STATUS_FAILED;
    mVerbose = orvoGet32(vp, kVerbose);
    mClientId = record->clientId;
    mFastSim = record->flagA;
    mUseMcpu = record->flagB;
    if (!mSps) mSps = new uint8_t[kAvcSpsBytes];
    if (!mPps) mPps = new uint8_t[kAvcPpsBytes];
    if (!mSps || !mPps) return NOTIFY_STATUS_FAILED;
    memcpy(mSps, vp + kAvcSps, kAvcSpsBytes);
    memcpy(mPps, vp + kAvcPps, kAvcPpsBytes);
    // The chroma QP offsets are kept for eight picture parameter sets.
    if (orvoGet32(vp, kNumPps) > kMaxPpsQpOffsets) {
        CLogger::Print("ORVO ERROR: H.264 parameter sets refused: numPps %d\n",
                       static_cast<int32_t>(orvoGet32(vp, kNumPps)));
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    if (!avcSizeCodeable(vp, mSps)) return NOTIFY_STATUS_INIT_REFUSED;
    const uint32_t derived = AvcSetup(vp, mSps, mPps, record->flagC != 0, *mSetup);
    if (derived != NOTIFY_STATUS_OK) return derived;
    largeIntraOnly = mSetup->largeIntraOnly;
    mPipe.firstIdrHeader = mXc.firstIdrHeader = 1;
    SetUpRateControl(vp);
    if (mSetup->usageMode1) {
        memset(mCavlcArea, 0, sizeof mCavlcArea);
        if (!mCavlcWriter) mCavlcWriter = new WriteBits(true);
    }
    SetUpFrameType(vp);
    if (!SetUpReferences(vp)) {
        CLogger::Print("ORVO ERROR: H.264 reference pictures cannot be set up\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    SetUpStaticAreas();
    // A stream whose search runs as a stage of its own starts with no
    // result progress in any of the four picture slots.
    if (mSetup->lowResSync) memset(mLrme.stats, 0, sizeof mLrme.stats);
    mHwVersion = orvo::Read32(0x1110100);
    const bool spsByFirmware = mSps[kAvcSpsFwHeader] != 0, ppsByFirmware = mPps[kAvcPpsFwHeader] != 0;
    if (spsByFirmware != ppsByFirmware) return NOTIFY_STATUS_INIT_REFUSED;
    if (spsByFirmware) {
        WriteBits* w = new WriteBits(true);
        if (!w) return NOTIFY_STATUS_FAILED;
        SPS sps(mSps, w);
        PPS pps(mPps, w);
        const bool written = sps.seq_parameter_set_rbsp() != 0 && pps.pic_parameter_set_rbsp(&sps) != 0;
        delete w;
        if (!written) return NOTIFY_STATUS_INIT_REFUSED;
    }
    const sOrvoHeaderPart parts[] = {
        {mSps + kAvcSpsHeaderData, orvoGet32(mSps, kAvcSpsHeaderLen), kAvcSpsHeaderCap},
        {mPps + kAvcPpsHeaderData, orvoGet32(mPps, kAvcPpsHeaderLen), kAvcPpsHeaderCap},
    };
    const uint32_t status =
        OrvoCopyHeaders(orvoGet32(vp, kHeaderBufAddr), orvoGet32(vp, kHeaderBufSize), parts, 2, &mHeaderBits);
    if (status == NOTIFY_STATUS_OK) Print(" - CAVCController::InitEncodingParameters\n");
    return status;
}

// Mode 2's task is made once and kept across re-initialisations (mode 1
// keeps the same record without a task); each set-up gives it the
// stream's map shape (a cell per 2x2 macroblocks with bLowerQP4MbEn) and
// restarts the counters.
void CAVCController::SetUpStaticAreas() {
    const uint32_t mode = mSetup->staticAreas;
    mSas.frmNumWrap = mSas.tagCounter = mSas.cadencePos = mSas.cadenceTaken = 0;
    mSas.lowerMbQpFrmNum = mode == 2 ? 4 : 3;
    mSas.cbp0Reset = 1;
    if (mode < 1 || mode > 3) return;
    if (mStaticArea && (mStaticArea->task != nullptr) != (mode == 2)) {
        StaticAreaWorkerDelete(mStaticArea);
        mStaticArea = nullptr;
    }
    if (!mStaticArea)
        mStaticArea =
            mode == 2 ? StaticAreaWorkerCreate(static_cast<unsigned long>(Priority() - 2)) : StaticAreaSyncCreate(mode);
    if (!mStaticArea) return;
    sStaticAreaParams& p = mStaticArea->params;
    p.staticAreaMode = mode;
    p.codecType = 0;
    p.width = 16 * mSetup->Wmb;
    p.height = 16 * mSetup->Hmb;
    p.picWidthInMbs = p.mapWidthMbs = mSetup->Wmb;
    p.picHeightInMbs = p.mapHeightMbs = mSetup->Hmb;
    p.halfResolutionMap = mSetup->lowerQp4Mb;
    p.mapWordsPerRow = p.accStride = mSetup->mapWordsPerRow;
    p.staticAreaLevel = 2;
}
