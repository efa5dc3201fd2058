// The HEVC controller's rate control and frame-type decision, made at the
// first set-up and kept: the rate controller from the payload's rate
// fields (rate control proper, fixed QP or data-rate limits), the decision
// from its key-frame, B-frame and hierarchical fields.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

namespace {

// Payload offsets of the fields read here.
namespace vp {
// These are byte offsets, and the width of a field shows only where it is read: flags as one byte
// through p[], others with orvoGet16, orvoGet32 or a memcpy. The width matters because fields sit
// close together: a 32-bit read at 11370 would also take in the flag at 11371.
inline constexpr uint32_t kWidth = 0, kHeight = 4, kBFrames = 24, kKeyFrameMode = 28, kAdaptiveB = 29, kLowDelay = 32,
                          kMultiBRps = 11228, kLookaheadDepth = 11340, kHierPLayers = 11348, kHierPMode = 11350,
                          kDataRateLimits = 11370, kExternalQp = 11371, kBitrate = 11376, kIdrPeriod = 11380,
                          kIFramePeriod = 11384, kReordering = 11388, kNonDroppableRate = 11396, kExpectedRate = 11400,
                          kRcFlag = 11404, kUseCavlc = 11417, kFrameDrop = 11418, kPerceptual = 11421,
                          kStaticAreas = 11424, kSoftMinQp = 11432, kMaxQp = 11436, kMinQpMode = 11440,
                          kMaxQpMode = 11444, kInitialQpI = 11476, kInitialQpP = 11480, kInitialQpB = 11484,
                          kRefCountP = 12948, kRefCountBL0 = 12952, kRefCountBL1 = 12956, kFpsAdaptive = 12964,
                          kSearchRange = 11136, kFixedPRps = 11415, kHierRps = 11352, kLowResPipeSync = 11145,
                          kEngineOption = 11147, kContextSwitchMid = 14;
}  // namespace vp

}  // namespace

// What the pipe's runs read of the stream.
void CHEVCController::SetUpPipe(const uint8_t* p, const CORVOControllerHevcInitCmd* record) {
    // mValues must already be worked out for this stream, because the block height and the row
    // banding are taken from it rather than from the payload.
    mPipe.picHeightInMb = mValues.blockHeight;
    mPipe.idrPeriod = orvoGet32(p, vp::kIdrPeriod);
    mPipe.largeIntraOnly = mValues.largeIntraOnly;
    mPipe.twoRowsPerEntry = mValues.rowBandDivisor == 2;
    mPipe.lrmeStage = p[vp::kLowResPipeSync];
    mPipe.engineOption = p[vp::kEngineOption];
    mPipe.fastSim = record->flagA;
    mPipe.useMcpu = record->flagB;
    mPipe.useCavlcBits = p[vp::kUseCavlc];
    mPipe.contextSwitchMid = p[vp::kContextSwitchMid];
    mPipe.dataRateLimits = p[vp::kDataRateLimits];
    mPipe.useFrameDrop = p[vp::kFrameDrop];
    // Any nonzero mode sets this flag, mode 3 included, while SetUpStaticAreas leaves mSa.mode at
    // 0 for mode 3. The two are therefore not interchangeable tests.
    mPipe.staticAreas = orvoGet32(p, vp::kStaticAreas) != 0;
    mPipe.firstPictureHeader = 1;
    mPipe.frameDropped = 0;
}

// Mode 2's task is made once and kept across re-initialisations (mode 1
// keeps the same record without a task); each set-up gives it the
// stream's map shape. Mode 3 computes no map here.
void CHEVCController::SetUpStaticAreas(const uint8_t* p) {
    // mSa.mode is cleared before the checks, so each early return leaves it at 0, whether the
    // payload asks for no map here or the record could not be made. A record from an earlier
    // set-up stays allocated in the first case.
    const uint32_t mode = orvoGet32(p, vp::kStaticAreas);
    mSa.mode = 0;
    if (mode != 1 && mode != 2) return;
    // A record has a task exactly when it was made for mode 2. Going from mode 2 to mode 1
    // compares true with false, so the old record is deleted, and the null pointer makes the next
    // test create the right kind.
    if (mStaticArea && (mStaticArea->task != nullptr) != (mode == 2)) {
        StaticAreaWorkerDelete(mStaticArea);
        mStaticArea = nullptr;
    }
    if (!mStaticArea)
        mStaticArea =
            mode == 2 ? StaticAreaWorkerCreate(static_cast<unsigned long>(Priority() - 2)) : StaticAreaSyncCreate(mode);
    if (!mStaticArea) return;
    sStaticAreaParams& s = mStaticArea->params;
    s.staticAreaMode = mode;
    const sHevcCrop crop = HevcPicCropInfo(mSps);
    s.codecType = 1;
    s.width = mValues.width;
    s.height = mValues.height;
    s.picWidthInMbs = mValues.blockWidth;
    s.picHeightInMbs = mValues.blockHeight;
    s.mapWidthMbs = crop.mapWidthMbs;
    s.mapHeightMbs = crop.mapHeightMbs;
    s.halfResolutionMap = mValues.halfResolutionMap;
    // Both strides get the same value; StaticAreaMapWords sizes the register upload from
    // accStride, and StaticAreaSample sizes the cbp0 read from mapWordsPerRow.
    s.mapWordsPerRow = s.accStride = mValues.mapWordsPerRow;
    s.staticAreaLevel = 2;
    // SetUpRateControl has to run before this, or the sampling positions are chosen as
    // non-hierarchical and the step below stays 0.
    const bool hier = mRateControl && mRateControl->getHierarchicalMode();
    // This wipes the counters, step and border masks of the previous stream, and the mode too, so
    // the mode has to be stored after it.
    mSa = {};
    mSa.mode = mode;
    mSa.hierarchical = hier;
    mSa.firstSample = 1;
    // StaticAreaSample compares its picture counter with these positions and takes a sample only
    // on a match.
    mSa.at = HevcIbSampling(mValues.anchorDistance, orvoGet32(p, vp::kExpectedRate), hier, mode == 2);
    if (mPipe.rcFlag && mRateControl) {
        // The first step grows with the initial intra QP and is held to 3..9, as StaticAreaLowerQp
        // does on a rate-control reset. With an offset of 0, QP 28 gives 7, QP 22 gives 1 and is
        // raised to 3, and QP 40 gives 19 and is cut to 9.
        const int32_t d = static_cast<int32_t>(mRateControl->contexts[mCommon.lookAheadPassRcIndex & 1].initialQpI) -
                          static_cast<int32_t>(mValues.qpBdOffset) - 21;
        mSa.delta = d < 3 ? 3 : d > 9 ? 9 : d;
    }
}

// The pipe fields set before the early return are filled even when the stream gets no rate
// controller. The controller object is built once, but Init runs again on each set-up that reaches
// it. mSps and mPps must be filled first, as bit depth and reference count come from them.
void CHEVCController::SetUpRateControl(const uint8_t* p) {
    uint16_t range;
    memcpy(&range, p + vp::kSearchRange, 2);
    mPipe.searchRange = range;
    mPipe.fixedPRps = p[vp::kFixedPRps];
    mPipe.keyFrameMode = p[vp::kKeyFrameMode];
    mPipe.hierRps = p[vp::kHierRps];
    mPipe.hierPLayers = orvoGet16(p, vp::kHierPLayers);
    const uint32_t rcFlag = orvoGet32(p, vp::kRcFlag);
    mPipe.rcFlag = static_cast<uint8_t>(rcFlag);
    mCommon.rcFlag = rcFlag;
    if (!p[vp::kDataRateLimits] && rcFlag != 1 && rcFlag != 2) return;
    if (!mRateControl) {
        char name[32];
        mRateControl = new CRateControl(NameAppend(name, "RateControl"), this, Priority() + 2, mDebugPrint);
    }
    if (!mRateControl) return;
    const uint32_t bitDepthMinus8 = orvoGet32(mSps, hevc_sps::kBitDepthLuma);
    const uint32_t depthMax = bitDepthMinus8 ? 63 : 51;
    const uint32_t softMin = orvoGet32(p, vp::kSoftMinQp), maxQp = orvoGet32(p, vp::kMaxQp);
    const uint32_t bFrames = orvoGet32(p, vp::kBFrames);
    sCRCInitParams r{};
    r.codecType = kRcCodecHevc;
    r.width = orvoGet32(p, vp::kWidth);
    r.height = orvoGet32(p, vp::kHeight);
    r.rcMode = static_cast<uint8_t>(rcFlag);
    r.bitRate = orvoGet32(p, vp::kBitrate);
    r.frameRate = orvoGet32(p, vp::kExpectedRate);
    r.nonDroppableFrameRate = orvoGet32(p, vp::kNonDroppableRate);
    r.idrPeriod = orvoGet32(p, vp::kIdrPeriod);
    // Six QP steps per extra bit: 10-bit video has bitDepthMinus8 = 2 and gets 12. The cap at 8
    // extra bits limits the offset to 48.
    r.qpBdOffset = static_cast<int32_t>(6 * (bitDepthMinus8 > 8 ? 8 : bitDepthMinus8));
    // A soft minimum at or above depthMax is dropped to 0 rather than clamped.
    r.minQp = softMin < depthMax ? softMin : 0;
    // The unsigned subtraction handles zero and too-large values in one test. With depthMax 51, a
    // maxQp of 0 wraps to a huge number and gives 51, 30 stays 30, and 52 gives 51.
    r.maxQp = maxQp - 1 < depthMax ? maxQp : depthMax;
    r.minQpMode = orvoGet32(p, vp::kMinQpMode);
    r.maxQpMode = orvoGet32(p, vp::kMaxQpMode);
    r.shortBufferMode = p[vp::kPerceptual] == 0;
    r.flag = orvoGet32(mPps, hevc_pps::kNumRefIdxL0) != 0;
    r.useFrameDrop = p[vp::kFrameDrop];
    r.useCavlcEstimate = p[vp::kUseCavlc];
    r.refCountP = orvoGet32(p, vp::kRefCountP);
    r.refCountBL0 = orvoGet32(p, vp::kRefCountBL0);
    r.refCountBL1 = orvoGet32(p, vp::kRefCountBL1);
    r.multiRef = r.refCountP + r.refCountBL0 + r.refCountBL1 != 0;
    r.allowFrameReordering = p[vp::kReordering];
    r.hierB3 = p[vp::kReordering] && bFrames == 3 && p[vp::kMultiBRps] == 0;
    r.bFrameCount = bFrames;
    r.bQpBoost = p[vp::kAdaptiveB];
    r.lowDelay = orvoGet32(p, vp::kLowDelay);
    r.initialQpI = orvoGet32(p, vp::kInitialQpI);
    r.initialQpP = orvoGet32(p, vp::kInitialQpP);
    r.initialQpB = orvoGet32(p, vp::kInitialQpB);
    r.hierPLayers = orvoGet16(p, vp::kHierPLayers);
    r.hierPMode = r.hierPLayers ? orvoGet16(p, vp::kHierPMode) : 0;
    r.cqp = r.initialQpP;
    r.lookaheadDepth = orvoGet32(p, vp::kLookaheadDepth);
    r.enableStaticAreasLowQP = orvoGet32(p, vp::kStaticAreas) != 0;
    // Lookahead moves rate control to context 1, and the check after Init reads the mode back from
    // that same context.
    r.rcIndex = r.lookaheadDepth ? 1 : 0;
    r.dataRateLimits = p[vp::kDataRateLimits];
    r.fpsAdaptiveBudget = p[vp::kFpsAdaptive];
    r.externalQpControl = p[vp::kExternalQp];
    mRateControl->Init(&r, true);
    // Rate control's low-rate variant runs without the flat-area option.
    if (mRateControl->contexts[r.rcIndex & 1].rcMode == ORVO_RC_LOWRATE) mProg.flatAreaOptionA = 0;
}

// Unlike the rate controller, an existing decision object is not initialised again, so later calls
// leave it and mAdaptiveB as they were. The first call needs mSps filled and SetUpRateControl
// done, since the hierarchical mode comes from the controller.
void CHEVCController::SetUpFrameType(const uint8_t* p) {
    if (mFrameType) return;
    mFrameType = new CFrameType();
    if (!mFrameType) return;
    sCFrameTypeInitParams f{};
    f.keyIntervalTime = orvoGet32(p, vp::kIFramePeriod);
    f.idrPeriod = f.idrPeriodCopy = orvoGet32(p, vp::kIdrPeriod);
    f.bFrameCount = orvoGet32(p, vp::kBFrames);
    f.lowDelay = orvoGet32(p, vp::kLowDelay);
    f.allKeyFramesIdr = p[vp::kKeyFrameMode];
    f.hierPLayers = orvoGet16(p, vp::kHierPLayers);
    f.hierPMode = orvoGet16(p, vp::kHierPMode);
    f.expectedFrameRate = orvoGet32(p, vp::kExpectedRate);
    f.nonDroppableFrameRate = orvoGet32(p, vp::kNonDroppableRate);
    // The SPS field holds the log2 minus 4, so 0 gives 16 and 4 gives 256. The mask keeps the
    // shift at 19 or less.
    f.unused = 1u << ((orvoGet32(mSps, hevc_sps::kLog2MaxPocLsb) & 15) + 4);
    f.hierarchicalMode = mRateControl ? mRateControl->getHierarchicalMode() : 0;
    mFrameType->init(&f);
    mAdaptiveB.Init(f.bFrameCount, 5, p[vp::kAdaptiveB] != 0, kRcCodecHevc);
}
