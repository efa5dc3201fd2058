// The H.264 controller's static areas. After each pipe run the unit's
// cbp0 map is sampled (mode 2: into the task's ring; modes 1 and 3:
// folded into the counters at once) and the step adapted to how many
// lower-QP macroblocks of a picture coded with a map still had residual.
// At a picture's first run the micro-CPU configuration decides whether a
// new map goes out, with which step (mode 3: as the picture's own mode
// from the host says).
#include <string.h>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/common_calc.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Write32;

namespace {
constexpr uint32_t kLowerQpRegs = 0x1428930, kCbp0Map = 0x14A80AC;
constexpr uint32_t kTypeI = 0, kTypeIdr = 3;
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
}  // namespace

void CAVCController::StaticAreaSendMap() {
    const sStaticAreaParams& p = mStaticArea->params;
    const uint32_t rows = mSetup->lowerQp4Mb ? (mSetup->Hmb + 1) >> 1 : mSetup->Hmb;
    const uint32_t n = rows * mSetup->mapWordsPerRow;
    for (uint32_t i = 0; i < n && i < kLowerQpWords; ++i) Write32(kLowerQpRegs + 4 * i, p.lowerQpMapSync[i]);
}

// Whether the picture applies a new map: with the cadence a reference
// picture past the first, without it the last of lowerMbQpFrmNum.
bool CAVCController::StaticAreaApplies(const sAvcPipeContext& c) const {
    if (mSetup->cadence.on) return c.refInfo.nonReference == 0 && get(c.frameInfo, orvo_frameinfo::kFrameNumber) != 0;
    return mSas.frmNumWrap == mSas.lowerMbQpFrmNum;
}

// Mode 1 computes the map from the counters; mode 2 takes the task's map
// of the measurement due (waiting only while its samples wait in the
// ring: a skipped sample leaves the map held). True with a new map.
bool CAVCController::StaticAreaNewMap() {
    sStaticAreaParams& p = mStaticArea->params;
    if (mSetup->staticAreas == 1) {
        mSas.cbp0Reset = 1;
        return CalculateLowerMbQpFlag(&p);
    }
    const sAvcCadence& k = mSetup->cadence;
    if (k.on && mSas.cadenceTaken != k.samples) return false;
    const uint32_t rows = mSetup->lowerQp4Mb ? (mSetup->Hmb + 1) >> 1 : mSetup->Hmb;
    uint32_t count = 0;
    const uint32_t tag = mSas.tagCounter;
    if (!StaticAreaTakeMap(mStaticArea, p.lowerQpMapSync, rows * mSetup->mapWordsPerRow, &count,
                           k.on ? nullptr : &tag)) {
        CLogger::Print("static area: no map for sample %u, the held one stays\n", tag);
        return false;
    }
    p.lowerQpCountSync = count;
    StaticAreaSendMap();
    return true;
}

void CAVCController::StaticAreaLevel(uint32_t level) { mStaticArea->params.staticAreaLevel = level; }

// Mode 3: the picture's own mode says what it does. Mode 1 restarts the
// counts; mode 2 takes the map (computed now, or the one held) with the
// host's step, none when the map flags more than the host's share.
uint32_t CAVCController::StaticAreaPictureMode(const sAvcPipeContext& c, uint32_t* me) {
    sStaticAreaParams& p = mStaticArea->params;
    const uint8_t* rc = c.rcUpdate;
    if (mSas.pictureMode == 1) mSas.cbp0Reset = 1;
    if (mSas.pictureMode != 2 || !rc) return 0;
    if (get(rc, 1760) == 0) CalculateLowerMbQpFlag(&p);
    else StaticAreaSendMap();
    mSas.cbp0Reset = 1;
    me[584] = 2;
    uint32_t q = get(rc, 1768);
    if (uint64_t{p.lowerQpCountSync} > uint64_t{mSetup->Hmb} * get(rc, 1776) * mSetup->Wmb / 100) q = 0;
    me[583] = get(rc, 1764);
    me[586] = q;
    return q;
}

// The step q (MotionEst 586) and state s (584) of a picture's first run.
uint32_t CAVCController::StaticAreaLowerQp(const sAvcPipeContext& c, uint32_t* me) {
    if (mSetup->staticAreas == 3) return StaticAreaPictureMode(c, me);
    const sAvcSetup& s = *mSetup;
    sStaticAreaParams& p = mStaticArea->params;
    const uint32_t la = mPipe.la & 1, MBs = s.Wmb * s.Hmb, qp = mPipe.qp & 0xFF;
    const uint32_t F = get(c.frameInfo, orvo_frameinfo::kFrameNumber), T = get(c.frameInfo, orvo_frameinfo::kFrameType);
    Print("------ pipeDoneFrmNumWrap = %d, lowerMbQpFrmNum = %d , eFrmType = %d, fnumdrv = %d \n", mSas.frmNumWrap,
          mSas.lowerMbQpFrmNum, T, F);
    const auto within = [&] { return uint64_t{p.lowerQpCountSync} <= uint64_t{MBs} * 50 / 100; };
    const uint32_t L = static_cast<uint32_t>(mSas.lowerDeltaQp);
    uint32_t q = 0, state = 0;
    if (StaticAreaApplies(c)) {
        const int32_t d = static_cast<int32_t>(qp) - static_cast<int32_t>(mPipe.prevQp[la]) + mSas.lowerDeltaQp;
        q = get(c.slice, h264_slice::kSliceType) % 5 == 2 && F ? L : static_cast<uint32_t>(d > 0 ? d : 0);
        const bool fresh = StaticAreaNewMap();
        if (!within()) q = 0;
        state = 1;
        if (s.cadence.on && mSas.cadenceTaken < s.cadence.samples) q = 0;
        if (fresh) CLogger::Print("static area: frame %u lower QP %u over %u macroblocks\n", F, q, p.lowerQpCountSync);
        Print(
            "F %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d meMem.LowerDeltaQP %d "
            "IsThisFrameMarkedAsNonReference=%d\n",
            F, qp, mPipe.prevQp[la], mSas.lowerDeltaQp, p.lowerQpCountSync, q, c.refInfo.nonReference);
        mSas.cadenceTaken = mSas.cadencePos = 0;
    } else if ((T == kTypeI || T == kTypeIdr) && F) {
        state = 1;
        StaticAreaSendMap();
        if (s.staticAreas == 1) mSas.cbp0Reset = 1;
        q = within() ? L : 0;
        Print("F %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d mbinputMem.qpModData.LowerDeltaQP %d\n", F, qp,
              mPipe.prevQp[la], mSas.lowerDeltaQp, p.lowerQpCountSync, q);
    }
    me[584] = state;
    me[586] = q;
    return q;
}

// After a run: the picture's header words, the step's adaptation, the
// sample and the picture counter.
void CAVCController::StaticAreaCollect(const sAvcPipeContext& c, uint8_t* hdr, const uint32_t* R, uint32_t state) {
    const sAvcSetup& s = *mSetup;
    const sStaticAreaParams& p = mStaticArea->params;
    const uint32_t F = get(c.frameInfo, orvo_frameinfo::kFrameNumber), T = get(c.frameInfo, orvo_frameinfo::kFrameType);
    const bool intra = T == kTypeI || T == kTypeIdr;
    const uint32_t z = p.lowerQpCountSync, u = R[40];
    if (state == 2 && hdr) {
        orvoPut32(hdr, 137412, z);
        if (!intra) orvoPut32(hdr, 137416, u);
    } else if (state == 1 && !intra && uint64_t{z} <= uint64_t{s.Wmb * s.Hmb} * 50 / 100) {
        const int32_t d = StaticAreaAdaptStep(mSas.lowerDeltaQp, u, z, true);
        mSas.lowerDeltaQp = d < 0 ? 0 : d > 12 ? 12 : d;
    }
    Print("F %d SliceType %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d totalLowQPMBHasCBP %d\n", F, T,
          mCommon.frameQp[mPipe.la & 1], mPipe.prevQp[mPipe.la & 1], mSas.lowerDeltaQp, z, u);
    StaticAreaSample(state, F, hdr ? hdr[80] : c.refInfo.nonReference, hdr);
    if (state) {
        mSas.frmNumWrap = 1;
    } else if (++mSas.frmNumWrap > mSas.lowerMbQpFrmNum) {
        mSas.frmNumWrap -= mSas.lowerMbQpFrmNum;
    }
    if (s.staticAreas == 2) ++mSas.tagCounter;
}

// The run's cbp0 map (ReconChroma byte 0xAC on) at the sampled pictures.
void CAVCController::StaticAreaSample(uint32_t state, uint32_t frame, uint8_t nonReference, uint8_t* hdr) {
    const sAvcSetup& s = *mSetup;
    const sAvcCadence& k = s.cadence;
    sStaticAreaParams& p = mStaticArea->params;
    const uint32_t rows = s.lowerQp4Mb ? (s.Hmb + 1) / 2 : s.Hmb, n = s.mapWordsPerRow * rows;
    const uint32_t period = k.period;
    if (s.staticAreas == 2) {
        const bool listed =
            mSas.cadencePos == k.first || mSas.cadencePos == period - 2 || mSas.cadencePos == (period - 1) / 2;
        const bool sampled = k.on ? listed : state != 0 || mSas.frmNumWrap + 1 != mSas.lowerMbQpFrmNum;
        if (sampled) {
            Print("F %d process cbp0Cnt, IsThisFrameMarkedAsNonReferenceReturned = %d\n", frame, nonReference);
            const bool first = state != 0 || (k.on ? mSas.cadencePos == k.first : frame == 0);
            if (StaticAreaPublish(mStaticArea, kCbp0Map, n, first, mSas.tagCounter + 4)) ++mSas.cadenceTaken;
            else Print("static area: ring full, frame %u not sampled\n", frame);
        }
        ++mSas.cadencePos;
        return;
    }
    if (s.staticAreas == 3 && mSas.pictureMode == 3) return;
    const bool listed =
        !k.on || mSas.cadencePos == k.first || mSas.cadencePos == period / 2 || mSas.cadencePos == period - 1;
    if (listed) {
        Print("===== process cbp0Cnt, bCbp0CntBufReset = %d \n", mSas.cbp0Reset);
        StaticAreaFold(&p, kCbp0Map, n, mSas.cbp0Reset != 0);
        mSas.cbp0Reset = 0;
        if (s.staticAreas == 3 && hdr) orvoPut32(hdr, 137408, StaticAreaZeroBlocks());
    }
    ++mSas.cadenceTaken;
    ++mSas.cadencePos;
}

// The counters' cells that had cbp0 often enough for the picture's count
// mode, over the map's width.
uint32_t CAVCController::StaticAreaZeroBlocks() const {
    const sStaticAreaParams& p = mStaticArea->params;
    const uint32_t cells = mSetup->lowerQp4Mb ? (mSetup->Wmb + 1) / 2 : mSetup->Wmb, w = mSetup->mapWordsPerRow;
    const uint32_t rows = mSetup->lowerQp4Mb ? (mSetup->Hmb + 1) / 2 : mSetup->Hmb;
    uint64_t mask[16] = {};
    for (uint32_t x = 0; x < cells && x / 32 < 16; ++x) mask[x / 32] |= uint64_t{3} << (2 * (x % 32));
    if (w > 16 || uint64_t{w} * rows > kLowerQpWords) return 0;
    return OrvoCalcAccumCpb0(mSas.countMode, p.cbp0Counters, mask, w, rows);
}
