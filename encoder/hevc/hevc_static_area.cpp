// The HEVC controller's static areas. Mode 2 hands the run's cbp0 map to
// "StaticAreaQpTask" at the sampled pictures; mode 1 folds it into the
// counters at once and computes the map in the controller's task. The
// micro-CPU configuration decides per picture whether the lower-QP map
// goes out and with which step; the data collection after a picture
// coded with a map adapts the step to how many of its blocks still had
// coded residual.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"

using orvo::Read32;
using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kCbp0Map = 0x1508D04, kLowerQpRegs = 0x1428468, kMotionEst = 0x1428000, kRcr5 = 0x1508000;
constexpr uint32_t kRcReset = 1785, kRcActivity = 1624;
constexpr uint32_t kTypeI = 0, kTypeIdr = 3;
}  // namespace

// The map's words the lower-QP registers take.
uint32_t CHEVCController::StaticAreaMapWords() const {
    const sStaticAreaParams& m = mStaticArea->params;
    const uint32_t n =
        m.halfResolutionMap ? m.accStride + m.mapHeightMbs * m.accStride / 2 : m.mapHeightMbs * m.accStride;
    return n < kLowerQpWords ? n : kLowerQpWords;
}

void CHEVCController::StaticAreaSendMap() {
    const sStaticAreaParams& m = mStaticArea->params;
    const uint32_t n = StaticAreaMapWords();
    for (uint32_t i = 0; i < n; ++i) Write32(kLowerQpRegs + 4 * i, m.lowerQpMapSync[i]);
}

void CHEVCController::StaticAreaSample() {
    sHevcStaticAreaState& s = mSa;
    const uint32_t k = s.counter;
    ++s.counter;
    if (k != s.at.start && k != s.at.two && k != s.at.three) return;
    sStaticAreaParams& p = mStaticArea->params;
    const uint32_t rows = p.width > 1920 || p.height > 1088 ? p.mapHeightMbs / 2 : p.mapHeightMbs;
    if (s.mode == 1) {
        // A round of the positions is a measurement: its first restarts
        // the counts, and a lane never takes a fourth sample (it would
        // carry into its neighbour's).
        const bool first = s.firstSample || k == s.at.start;
        if (!first && s.samples >= 3) {
            Print("static area: a fourth sample of one measurement dropped\n");
            return;
        }
        StaticAreaFold(&p, kCbp0Map, p.mapWordsPerRow * rows, first);
        s.samples = first ? 1 : s.samples + 1;
        s.firstSample = 0;
        return;
    }
    // A measurement's first sample restarts the task's counts; the rest
    // add to them, across rounds of the positions, until three are in.
    if (StaticAreaPublish(mStaticArea, kCbp0Map, p.mapWordsPerRow * rows, s.firstSample, mPipe.pictures))
        s.firstSample = 0;
    else Print("static area: ring full, sample %u skipped\n", k);
}

// After a run: what the units report of a picture coded with a map. A
// state of 1 (a map went out) adapts the step from the share of the
// lower-QP blocks that still had coded residual, past the first two
// pictures of an intra period.
void CHEVCController::StaticAreaMeasure(const sHevcPipeContext& c, uint8_t* hdr) {
    sHevcStaticAreaState& s = mSa;
    const sStaticAreaParams& p = mStaticArea->params;
    const uint32_t state = Read32(kMotionEst + 0x64), u = Read32(kRcr5 + 0x10);
    const uint32_t type = orvoGet32(c.frameInfo, kFiFrameType);
    const bool intra = type == kTypeI || type == kTypeIdr;
    if (state == 2) {
        if (hdr) orvoPut32(hdr, 137412, p.lowerQpCountSync);
        if (hdr && !intra) orvoPut32(hdr, 137416, u);
        return;
    }
    const uint32_t period = mPipe.idrPeriod, at = period ? mPipe.pictures % period : mPipe.pictures;
    if (state != 1 || at <= 1 || intra) return;
    const int32_t startQp = 26 + static_cast<int32_t>(orvoGet32(mPps, hevc_pps::kInitQp)) +
                            static_cast<int32_t>(orvoGet32(c.slice, hevc_slice::kQpDelta)) +
                            static_cast<int32_t>(mValues.qpBdOffset);
    const int32_t before = s.delta;
    s.delta = HevcStaticAreaBoundStep(StaticAreaAdaptStep(s.delta, u, p.lowerQpCountSync, false), mPipe.dataRateLimits,
                                      startQp);
    Print("static area: step %d -> %d (%u of %u blocks coded)\n", before, s.delta, u, p.lowerQpCountSync);
}

// The lower-QP decision of a picture (not of a restart run) into the
// MotionEst block: its QP limit, whether a map goes out, the step.
void CHEVCController::StaticAreaLowerQp(const sHevcPipeContext& c, uint8_t* me, bool intra) {
    sHevcStaticAreaState& s = mSa;
    sStaticAreaParams& m = mStaticArea->params;
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1, frame = orvoGet32(c.frameInfo, kFiFrameNumber);
    const bool resetRc = c.rcUpdate && c.rcUpdate[kRcReset];
    const sCRCContext* rc = mPipe.rcFlag && mRateControl ? &mRateControl->contexts[la] : nullptr;
    orvoPut32(me, 112, HevcStaticAreaQpLimit(rc, intra));
    const sHevcStaticAreaPicture pic{intra,
                                     orvoGet32(c.slice, hevc_slice::kSliceType) == SLICE_P,
                                     resetRc,
                                     frame,
                                     mCommon.temporalId,
                                     mValues.anchorDistance};
    const uint32_t action = HevcStaticAreaAction(s, pic);
    if (resetRc) {
        s.counter = 0;
        s.prevIntra = s.mapSent = 0;
        s.firstSample = 1;
        const int32_t d = rc ? static_cast<int32_t>(rc->initialQpI) - static_cast<int32_t>(mValues.qpBdOffset) - 21 : 0;
        s.delta = rc ? (d < 3 ? 3 : d > 9 ? 9 : d) : 0;
    }
    if (intra) s.counter = 0;
    const uint32_t D = static_cast<uint32_t>(s.delta);
    switch (action) {
        case kStaticAreaNone:
            orvoPut32(me, 108, 0);
            if (resetRc) {
                orvoPut32(me, 100, 1);
                memset(m.lowerQpMapTask, 0, sizeof m.lowerQpMapTask);
                memset(m.lowerQpMapSync, 0, sizeof m.lowerQpMapSync);
                memset(m.cbp0Counters, 0, sizeof m.cbp0Counters);
                m.lowerQpCountSync = 0;
                s.lower = 0;
                StaticAreaSendMap();
            }
            break;
        case kStaticAreaIntraMap:
            orvoPut32(me, 100, 1);
            StaticAreaSendMap();
            s.mapSent = 1;
            orvoPut32(me, 108, D);
            s.lower = D;
            break;
        case kStaticAreaNewMap: StaticAreaNewMap(c, me); break;
        default:
            if (s.mode == 1) s.mapSent = 1;
            orvoPut32(me, 108, s.lower);
            orvoPut32(me, 100, 0);
            if (mCommon.temporalId == 0) {
                if (s.prevIntra || s.counter >= 3) {
                    s.counter = s.prevIntra = 0;
                    s.mapSent = 1;
                }
            } else if (mCommon.temporalId == 1 && s.counter >= 4) {
                orvoPut32(me, 100, 1);
                StaticAreaSendMap();
            }
            break;
    }
    s.prevIntra = intra;
    const bool ownActivity = !c.rcUpdate || static_cast<int32_t>(orvoGet32(c.rcUpdate, kRcActivity)) == -1;
    if (ownActivity && intra && frame != 0 && !resetRc && orvoGet32(me, 108) < s.lower) orvoPut32(me, 108, s.lower);
}

// A P picture after a measurement: mode 1 computes the map from the
// counters, mode 2 takes the task's (waiting only while samples wait in
// the ring: with none the task would never signal). The step applies
// over whatever map the registers hold.
void CHEVCController::StaticAreaNewMap(const sHevcPipeContext& c, uint8_t* me) {
    sHevcStaticAreaState& s = mSa;
    sStaticAreaParams& m = mStaticArea->params;
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1, frame = orvoGet32(c.frameInfo, kFiFrameNumber);
    const int32_t step = static_cast<int32_t>(mPipe.qp) - static_cast<int32_t>(mQm.prevQp[la]) + s.delta;
    const uint32_t delta = step > 0 ? static_cast<uint32_t>(step) : 0;
    bool fresh = false;
    if (s.mode == 1) {
        fresh = CalculateLowerMbQpFlag(&m);
    } else {
        uint32_t count = 0;
        fresh = StaticAreaTakeMap(mStaticArea, m.lowerQpMapSync, StaticAreaMapWords(), &count);
        if (fresh) {
            m.lowerQpCountSync = count;
            StaticAreaSendMap();
        }
    }
    if (fresh) {
        s.firstSample = 1;  // the next measurement
        CLogger::Print("static area: frame %u lower QP %u over %u blocks\n", frame, delta, m.lowerQpCountSync);
    }
    s.mapSent = 1;
    orvoPut32(me, 108, delta);
    s.lower = delta;
    orvoPut32(me, 100, fresh ? 1 : 0);
    s.counter = 0;
}

// The map's border for the motion search: while a map goes out (MotionEst
// 100 set) its first and last column are kept as row masks; otherwise the
// search gets the first and last row's first words and those masks.
void CHEVCController::StaticAreaBorder(uint8_t* me, uint32_t frame) {
    sHevcStaticAreaState& s = mSa;
    const sStaticAreaParams& m = mStaticArea->params;
    orvoPut32(me, 1060, s.lower);  // no mini-GOP QP scale here
    const sHevcCrop crop = HevcPicCropInfo(mSps);
    const bool half = mValues.halfResolutionMap;
    uint32_t rows = half ? crop.mapHeightMbs / 2 : crop.mapHeightMbs,
             last = crop.mapWidthMbs ? crop.mapWidthMbs - 1 : 0;
    if (half) last /= 2;
    if (rows < 1) rows = 1;
    if (rows > 96) rows = 96;
    const uint32_t wpr = m.accStride ? m.accStride : 1;
    if (orvoGet32(me, 100)) {
        HevcStaticBorder(m.lowerQpMapSync, rows, wpr, last, s.borderFirst, s.borderLast);
        Print("StaticBorderDebug: F %d StaticBorderDeltaQP %d prevLowerDeltaQP %d mini_gop_qp_scale %d\n", frame,
              orvoGet32(me, 1060), s.lower, 0);
        return;
    }
    const uint32_t lastRow = (rows - 1) * wpr;
    for (uint32_t i = 0; i < 4; ++i) {
        Write32(kMotionEst + 1064 + 4 * i, m.lowerQpMapSync[i]);
        Write32(kMotionEst + 1080 + 4 * i, lastRow + i < kLowerQpWords ? m.lowerQpMapSync[lastRow + i] : 0);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        Write32(kMotionEst + 1096 + 4 * i, s.borderFirst[i]);
        Write32(kMotionEst + 1108 + 4 * i, s.borderLast[i]);
    }
}
