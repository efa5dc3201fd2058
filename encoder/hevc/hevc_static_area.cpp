// The HEVC controller's side of static-area mode 2: the data collection
// hands the run's cbp0 map to "StaticAreaQpTask" at the sampled pictures,
// and the micro-CPU configuration of a P picture after a measurement takes
// the task's map into the lower-QP registers with its QP step.
#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/dpb/static_area.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kCbp0Map = 0x1508D04, kLowerQpRegs = 0x1428468;
constexpr uint32_t kRcReset = 1785;
}  // namespace

void CHEVCController::StaticAreaSample() {
    sHevcStaticAreaState& s = mSa;
    const uint32_t k = s.counter;
    if (k != s.at.start && k != s.at.two && k != s.at.three) {
        ++s.counter;
        return;
    }
    const sStaticAreaParams& p = mStaticArea->params;
    const uint32_t rows = p.width > 1920 || p.height > 1088 ? p.mapHeightMbs / 2 : p.mapHeightMbs;
    // A measurement's first sample restarts the task's counts; the rest
    // add to them, across rounds of the positions, until three are in.
    if (StaticAreaPublish(mStaticArea, kCbp0Map, p.mapWordsPerRow * rows, s.firstSample, mPipe.pictures))
        s.firstSample = 0;
    else
        Print("static area: ring full, sample %u skipped\n", k);
    ++s.counter;
}

// Action 2 of the lower-QP decision (a measurement done, a P picture)
// takes the task's map; an intra picture starts the next one. Without a
// map (none was measured) the step stays as it was.
void CHEVCController::StaticAreaLowerQp(const sHevcPipeContext& c, uint8_t* me, bool intra) {
    sHevcStaticAreaState& s = mSa;
    const bool resetRc = c.rcUpdate && c.rcUpdate[kRcReset];
    const uint32_t la = mCommon.lookAheadPassRcIndex & 1, frame = orvoGet32(c.frameInfo, kFiFrameNumber);
    const bool p = orvoGet32(c.slice, hevc_slice::kSliceType) == SLICE_P;
    const bool layerZero = !s.hierarchical || mCommon.temporalId == 0;
    orvoPut32(me, 108, 0);
    if (resetRc || intra) s.counter = 0;
    if (resetRc) {
        s.prevIntra = 0;
        s.lower = 0;
        s.firstSample = 1;
    } else if (s.counter >= 3 && p && layerZero) {
        const int32_t step = static_cast<int32_t>(mPipe.qp) - static_cast<int32_t>(mQm.prevQp[la]) +
                             static_cast<int32_t>(s.delta);
        const uint32_t delta = step > 0 ? static_cast<uint32_t>(step) : 0;
        const sStaticAreaParams& m = mStaticArea->params;
        const uint32_t n = m.halfResolutionMap ? m.accStride + m.mapHeightMbs * m.accStride / 2
                                               : m.mapHeightMbs * m.accStride;
        static uint32_t map[kLowerQpWords];
        uint32_t count = 0;
        if (StaticAreaTakeMap(mStaticArea, map, n, &count)) {
            for (uint32_t i = 0; i < n && i < kLowerQpWords; ++i) Write32(kLowerQpRegs + 4 * i, map[i]);
            orvoPut32(me, 108, delta);
            orvoPut32(me, 100, 1);
            s.lower = delta;
            s.firstSample = 1;  // the next measurement
            CLogger::Print("static area: frame %u lower QP %u over %u blocks\n", frame, delta, count);
        }
        s.counter = 0;
    } else if (intra && frame != 0) {
        orvoPut32(me, 108, s.delta);
        s.lower = s.delta;
    } else if (p && s.prevIntra && layerZero) {
        orvoPut32(me, 108, s.lower);
    }
    s.prevIntra = intra;
}
