/*
 * Runs a channel's frame from statistics to packed buffer and keeps the state between frames.
 * Process builds the input in mIn, blends it into a history slot or uses it as it is, runs the
 * computation, then blends the result into that slot's output. The pointers mInUse, mOutUse and
 * mMdUse name the records to pack, from the current frame or from slot A or B, so a refused frame
 * is answered by packing them again. The lock countdown picks the slot, and Locks advances it
 * after the filtering is done.
 */
#include "camera/algorithms/ltm/ltm53_drv.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/ltm/ltm53_input.h"
#include "camera/algorithms/ltm/ltm53_overlay.h"
#include "framework/log/logger.h"

namespace ltm {

namespace {

// Outside the test state, frames of this kind are handled like those with noHistory: computed and
// output on their own, without being blended into a slot.
constexpr uint32_t kKindNoHistory = 6;
constexpr eLTMMode kModeFlash = 3, kModePanorama = 4;
constexpr float kTestGrid[4] = {100, 100, 200, 200};

template <typename T>
void Clear(T& record) {
    memset(&record, 0, sizeof record);
}

}  // namespace

CLTMDrvLTM53::CLTMDrvLTM53(unsigned long channel, const char* name, CObject* parent) : CLTMDrv(channel, name, parent) {
    char n[kObjectNameBytes + 16];
    // Created before the Reset below, which resets the computation only if it exists.
    mCompute = new CLTMComputeLTM53(channel, NameAppend(n, "LTM53Compute"));
    CLTMDrvLTM53::Reset();
}

CLTMDrvLTM53::~CLTMDrvLTM53() {
    OverlayRelease(&mIn);
    OverlayRelease(&mHistInA);
    OverlayRelease(&mHistInB);
    delete mCompute;
}

// Clears both slots and drops the pointers to the last result, so RetrieveHistory returns -1 until
// a frame has been processed. The error bits of the base class and the computation are combined.
int CLTMDrvLTM53::Reset() {
    int r = CLTMDrv::Reset();
    if (mCompute) r |= static_cast<int>(mCompute->Reset());
    // Cleared in place: the records are too large for a task's stack.
    Clear(mHistInA);
    Clear(mHistInB);
    Clear(mHistOutA);
    Clear(mHistOutB);
    Clear(mHistMetaA);
    Clear(mHistMetaB);
    mHistInA.colourGain = 1.0f;
    mHistInA.exposureWeight = 1.0f;
    mHistOutA.lutScale = 1.0f;
    mHistoryInvalid = 1;
    mInUse = nullptr;
    mOutUse = nullptr;
    mMdUse = nullptr;
    mBankInUse = nullptr;
    return r;
}

int CLTMDrvLTM53::ChannelStarted() {
    const int r = CLTMDrv::ChannelStarted();
    // Slot A keeps its contents, but the flag raised below keeps the bank off for the next frame
    // outside the test state, so that frame is not blended with what came before the start.
    Clear(mHistInB);
    Clear(mHistOutB);
    Clear(mHistMetaB);
    mHistoryInvalid = 1;
    return r;
}

int CLTMDrvLTM53::GetTuningParam(eLTMTuningParam param, void* out) {
    // Parameter 1 is answered here and succeeds even with a null out; the others go to the
    // computation.
    if (param == 1) {
        if (out) memcpy(out, &mSmoothingRate, sizeof mSmoothingRate);
        return 0;
    }
    return mCompute ? static_cast<int>(mCompute->getTuningParam(param, out)) : -1;
}

int CLTMDrvLTM53::GetQuaternionByTs(uint64_t timeStamp, _sQuaternion* out) {
    return CMotionService::instance ? CMotionService::instance->GetQuaternionByTs(timeStamp, out, false) : -1;
}

int CLTMDrvLTM53::RetrieveHistory(sLTMMetaDataBuffer* buf) {
    if (!buf || !mInUse || !mOutUse || !mMdUse) return -1;
    AssembleOutputBuffer(*mOutUse, *mInUse, *mMdUse, buf);
    return 0;
}

// Everything a frame divides by, checked before anything is updated.
bool CLTMDrvLTM53::Readable(const sCLRProcHITHStat* stats, const sLtmFrameMeta* meta) const {
    if (!stats || !meta) {
        CLogger::Print("%s: no statistics or metadata, frame skipped\n", Name());
        return false;
    }
    if (!CheckStats(*stats)) return false;
    const uint64_t product = ExposureProduct(*meta);
    const float ratio = ExposureRatio(*meta);
    // The negated comparison also refuses a NaN ratio, which would pass a plain test for zero or
    // below.
    if (product == 0 || !(ratio > 0.0f) || !isfinite(ratio)) {
        CLogger::Print("%s: frame %u without exposure (product %llu, ratio %f), previous output kept\n", Name(),
                       meta->frameNumber, static_cast<unsigned long long>(product), static_cast<double>(ratio));
        return false;
    }
    // The grid is kept as history, and MapGrid divides by its size on the next frame.
    if (meta->zoneGrid.width == 0 || meta->zoneGrid.height == 0) {
        CLogger::Print("%s: frame %u zones of no size, previous output kept\n", Name(), meta->frameNumber);
        return false;
    }
    return true;
}

void CLTMDrvLTM53::TestConditions() {
    mOrientationFound = true;
    // The orientations and zone grids of frame and history differ, so MapGrid has both a rotation
    // and a change of grid to work through.
    mMd.quaternion = {0.25, 0.25, 0.25, 0.25};
    mHistMetaA.quaternion = {0.24, 0.24, 0.26, 0.26};
    mCapturePending = 1;
    mMeta.spatialCcmOn = mMeta.desaturate = mMeta.digitalFlash = mMeta.auxCurveOn = 1;
    mMeta.encoding = kEncodingHlg;
    mIn.flareMix = 0.5f;
    const sLtmRect grid = {static_cast<uint32_t>(kTestGrid[0]), static_cast<uint32_t>(kTestGrid[1]),
                           static_cast<uint32_t>(kTestGrid[2]), static_cast<uint32_t>(kTestGrid[3])};
    mMd.zoneGrid = mMd.colourGrid = grid;
    mHistMetaA.zoneGrid = {300, 200, 150, 150};
}

// The bank runs in state 3, otherwise only on a valid history of a frame
// that asks for the filter; the first frame after a start seeds it.
void CLTMDrvLTM53::ChooseBank(const sLtmFrameMeta& meta) {
    bool on = mState == LTM_STATE_TEST;
    if (!on)
        on = !mHistoryInvalid && !meta.noHistory && meta.frameKind != kKindNoHistory && meta.temporalFilterEnable &&
             !meta.temporalFilterDisable;
    // The choice above has read the flag before it drops here, so outside the test state the frame
    // that finds it set runs without the bank. Needs FillExposure to have run, as slot A takes its
    // exposure product from mIn.
    if (mHistoryInvalid) {
        mMeta.bypass = 0;
        mMeta.auxCurveOn = 0;
        mHistInA.exposureProduct = mIn.exposureProduct;
        mHistOutA.exposureProduct = mIn.exposureProduct;
        mHistoryInvalid = 0;
    }
    mBankInUse = on ? &mBank : nullptr;
}

int CLTMDrvLTM53::Process(const sCLRProcHITHStat* stats, const sLtmFrameMeta* meta, sLTMMetaDataBuffer* buf) {
    if (!buf) return -1;
    if (!Readable(stats, meta)) return RetrieveHistory(buf);
    const sCLRProcHITHStat& s = *stats;
    const sLtmFrameMeta& m = *meta;
    Clear(mIn);
    Clear(mOut);
    Clear(mMeta);
    memset(mHomography, 0, sizeof mHomography);
    mOrientationFound = GetQuaternionByTs(m.timeStamp, &mMd.quaternion) == 0;
    mBank.strength[0] = mBank.strength[1] = static_cast<float>(mIIR);
    const uint32_t fps = m.frameRate & 0xFFFFu;
    if (mSmoothing && mSmoothingRate != 0 && fps != 0) {
        // The history's share follows the frame rate, so the smoothing time stays about the same.
        // With a rate of 17694720 the constant term is 8.53; at 30 frames per second f is also
        // 8.53 and k is 128, at 60 it is 4.27 and k about 170.7. The cap of 255.5 leaves the new
        // frame a small share.
        const float f = 256.0f / static_cast<float>(fps);
        const float k = 256.0f * (1.0f - f / (9.0f * 16777216.0f / static_cast<float>(mSmoothingRate) + f));
        mBank.strength[1] = fminf(255.5f, fmaxf(0.0f, k));
    }
    const _sQuaternion q = mMd.quaternion;
    UpdateLocalMetaData(&mMd, &m);
    mMd.quaternion = q;
    ComputeLocalHistograms(s, m.ltmGain, mIn);
    ComputeGlobalHistogram(s, mIn);
    // Reads the tile region from mMd, so UpdateLocalMetaData has to come first.
    UpdateColorInformation(s, m, mIn);
    mMeta.encoding = static_cast<int32_t>(mMd.gamma);
    mMeta.digitalFlash = mMd.mode == static_cast<int32_t>(kModeFlash);
    mMeta.spatialCcmOn = (mMd.flags & kFlagSpatialCcm) != 0;
    mMeta.desaturate = (mMd.flags & kFlagDesaturate) != 0;
    mMeta.smoothIterations = 1;
    mMeta.smoothWeight = 2.0f;
    // Comes before the thumbnail histogram, which takes netExposureRatio from it.
    FillExposure(m, mIn);
    const float hard = m.hardGain * (m.forwardExposureFactor >= 0.0f ? m.forwardExposureFactor : 1.0f);
    ComputeLumaFromThumbnail(s, m.tenBit != 0, hard, m.ltmGain, mIn);
    ComputeThumbnailHistogram(s, m.ltmGain, mIn.netExposureRatio, mIn);
    if (mState == LTM_STATE_TEST) TestConditions();
    ChooseBank(m);
    // Placed after ChooseBank, which clears bypass on the first frame after a start and would
    // otherwise undo the setting for mode 0.
    if (mMd.mode == 0) {
        mMeta.bypass = 1;
        mMeta.spatialCcmOn = 0;
        mMd.flags &= static_cast<uint8_t>(~(kFlagPass | kFlagSpatialCcm));
        mMd.softGain = 1.0f;
    }
    const bool test = mState == LTM_STATE_TEST;
    const bool history = !m.noHistory && m.frameKind != kKindNoHistory;
    // The metadata and output slots below follow the same countdown. Locks changes it only at the
    // end, so all three belong to one slot.
    sLtmComputeInput& hin = CountingDown() ? mHistInB : mHistInA;
    if (test || (history && mMd.mode != static_cast<int32_t>(kModePanorama))) {
        if (mBankInUse) FilterInput(hin, mIn);
        else hin = mIn;
        mInUse = &hin;
    } else {
        mInUse = &mIn;
    }
    mCompute->Process(mInUse, &mMeta, &mOut);
    sLtmDriverMetaData& hmd = CountingDown() ? mHistMetaB : mHistMetaA;
    // hmd still describes the earlier frame. A cleared slot has a grid of size 0, which MapGrid
    // could not divide by, so it gets no spatial filtering.
    mSpatial = (mOrientationFound || test) && mBankInUse && hmd.zoneGrid.width && hmd.zoneGrid.height;
    if (mSpatial) {
        MapGrid(m, hmd);
        if (mMd.mode == static_cast<int32_t>(kModePanorama)) {
            PanoramaWeights();
        } else {
            // Cut to whole 256ths: a strength of 170.7 gives 170 / 256, about 0.664.
            const float w = truncf(mBank.strength[1]) / 256.0f;
            for (float& e : mWeights) e = w;
            mMeanWeight = w;
        }
    }
    if (test || history) {
        // Overwritten only now that MapGrid has read the old grid and orientation.
        hmd = mMd;
        sLtmComputeOutput& hout = CountingDown() ? mHistOutB : mHistOutA;
        if (mSpatial) FilterOutputSpatially(hout, mOut);
        else if (mBankInUse) FilterOutput(hout, mOut, mBank.strength[1] / 256.0f);
        else hout = mOut;
        mOutUse = &hout;
    } else {
        mOutUse = &mOut;
    }
    mMdUse = &mMd;
    // Runs before the packing because a lock redirects the three pointers to slot B.
    Locks(m);
    AssembleOutputBuffer(*mOutUse, *mInUse, *mMdUse, buf);
    return 0;
}

// Frames without history leave the capture and the countdown as they are. When the countdown goes
// from 1 to 0, that frame still delivers its own result; the next one with history is copied into
// slot B, which is then packed for as long as the state stays locked.
void CLTMDrvLTM53::Locks(const sLtmFrameMeta& meta) {
    if (meta.noHistory || meta.frameKind == kKindNoHistory) return;
    if (mCapturePending) {
        // During a countdown the result already lies in slot B, and the copy onto itself is
        // skipped.
        if (&mHistOutB != mOutUse) mHistOutB = *mOutUse;
        if (&mHistInB != mInUse) mHistInB = *mInUse;
        mHistMetaB = mMd;
        mCapturePending = 0;
    }
    if (mState == LTM_STATE_LOCKED) {
        mHistOutB.validFlags &= static_cast<uint8_t>(~kValidAll);
        mOutUse = &mHistOutB;
        mInUse = &mHistInB;
        mMdUse = &mHistMetaB;
    } else if (mLockCountdown > 0 && --mLockCountdown == 0) {
        mState = LTM_STATE_LOCKED;
        mCapturePending = 1;
    }
}

}  // namespace ltm
