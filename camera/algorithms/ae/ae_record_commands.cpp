// The exposure commands whose record carries several fields or the
// caller's address: the convergence speeds, the frame-size window, the
// flicker data and the photometer, the lux calculation, the panorama
// limits, the multi-camera session, the metering weights, the face
// metering parameters and the flicker detector's tuning; and the ones this
// filter takes and ignores.
#include <string.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kOps[] = {
    CAEBase::kOpConvergenceSpeedSet,
    CAEBase::kOpConvergenceSpeedGet,
    CAEBase::kOpVirtualFrameSize,
    CAEBase::kOpFlickerData,
    CAEBase::kOpConfigure,
    CAEBase::kOpControlParamGet,
    CAEBase::kOpLuxCalcSet,
    CAEBase::kOpPanoLimitSet,
    CAEBase::kOpMultiCamSession,
    CAEBase::kOpSuspendMaskGet,
    CAEBase::kOpDSMConfig,
    CAEBase::kOpDSMStart,
    CAEBase::kOpDSMStop,
    CAEBase::kOpTileWeightsSet,
    CAEBase::kOpWindowWeightSet,
    CAEBase::kOpFlickerFreqSet,
    CAEBase::kOpBinningThresholdSet,
    CAEBase::kOpPseudoYSet,
    CAEBase::kOpFDMeteringSet,
    CAEBase::kOpFDMeteringGet,
    CAEBase::kOpFlickerTuningSet,
};

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

template <class T>
T* Address(const uint8_t* args) {
    T* p;
    memcpy(&p, args, sizeof p);
    return p;
}

constexpr uint32_t kLuxExponentBits = 31;

}  // namespace

bool CAECorvane::IsRecordCommand(unsigned long op) {
    for (uint32_t o : kOps)
        if (o == op) return true;
    return false;
}

int CAECorvane::RecordCommand(uint32_t op, uint64_t ch, uint8_t* args) {
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    CAEAFE& core = c->core;
    switch (op) {
        case kOpConvergenceSpeedSet:
            core.gainConvSpeedL2S = args[0];
            core.gainConvSpeedS2L = args[1];
            return 0;
        case kOpConvergenceSpeedGet:
            args[0] = core.gainConvSpeedL2S;
            args[1] = core.gainConvSpeedS2L;
            return 0;
        case kOpVirtualFrameSize:
            // The word at 16 is not used; a window of no lines or upside
            // down would leave the core no frame to fit.
            if (U32(args + 4) == 0 || U32(args + 8) < U32(args + 4)) {
                CLogger::Print("%s: frame size %u to %u refused\n", Name(), U32(args + 4), U32(args + 8));
                return -1;
            }
            core.SetVirtualFrameSize(U32(args + 4), U32(args + 8), U32(args + 12));
            return 0;
        case kOpFlickerData:
            // The flicker quantisation divides by the clock.
            if (U32(args + 4) == 0) {
                CLogger::Print("%s: flicker data without a clock refused\n", Name());
                return -1;
            }
            core.SetFlickerDetectionData(U32(args), U32(args + 4));
            return 0;
        case kOpConfigure: core.Configure(); return 0;
        case kOpControlParamGet: {
            uint8_t* to = Address<uint8_t>(args);
            if (!to) return -1;
            core.GetControlParam(to);
            memcpy(to + 36, &mFlicker.current, 4);
            return 0;
        }
        case kOpLuxCalcSet:
            // The lux divides by the scale and shifts by the exponent.
            if (U32(args) == 0 || U32(args + 4) > kLuxExponentBits) {
                CLogger::Print("%s: lux parameters %u, %u refused\n", Name(), U32(args), U32(args + 4));
                return -1;
            }
            core.luxK = U32(args);
            core.luxS = U32(args + 4);
            return 0;
        case kOpPanoLimitSet: memcpy(core.aeModeLimits, args, sizeof core.aeModeLimits); return 0;
        case kOpMultiCamSession: return SessionCommand(args);
        case kOpSuspendMaskGet: args[0] = mAutoSuspendMask; return 0;
        case kOpDSMConfig: CLogger::Print("%s: DSM params ignored.\n", Name()); return 0;
        case kOpDSMStart:
        case kOpDSMStop:
            if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "%s: not supported!\n", Name());
            return 0;
        case kOpTileWeightsSet: return TileWeightsCommand(ch, args);
        case kOpWindowWeightSet: CLogger::Print("CmdWindowWeightSet receuved \n"); return 0;
        case kOpFlickerFreqSet: return PhotometerCommand(ch, args);
        case kOpBinningThresholdSet:
            core.binningGainThreshold = U32(args);
            core.binningLuxThreshold = U32(args + 4);
            return 0;
        case kOpPseudoYSet: memcpy(core.pseudoY, args, sizeof core.pseudoY); return 0;
        case kOpFDMeteringSet: memcpy(core.fdMetering, args, sizeof core.fdMetering); return 0;
        case kOpFDMeteringGet: {
            uint8_t* to = Address<uint8_t>(args);
            if (!to) return -1;
            memcpy(to, core.fdMetering, sizeof core.fdMetering);
            return 0;
        }
        case kOpFlickerTuningSet: {
            auto& t = mRecs[ch]->flickerTuning;
            t.words[0] = U32(args);
            t.words[1] = U32(args + 4);
            t.byte = args[8];
            // The detector takes them as they come.
            if (CFlickerDetection* d = mDetectors[ch]) {
                d->m_nConsecutiveFrameThreshold = t.words[0];
                d->m_nToleranceValidFlickerBandCnt = static_cast<int32_t>(t.words[1]);
                d->m_bCheckFlickerDataValidForFrameCount = t.byte != 0;
            }
            return 0;
        }
        default: return -1;
    }
}

// Entry i is channel i's group; a channel of no group takes no part in
// group decisions until its next boundaries.
int CAECorvane::SessionCommand(const uint8_t* groups) {
    for (uint32_t k = 0; k < kChannels && k < kSessionChannels; ++k) {
        aefilter::sCAERec* o = mRecs[k];
        if (!o) continue;
        o->syncGroup = groups[k];
        if (groups[k] == aefilter::kNoSyncGroup) o->timing.clock = 0;
    }
    return 0;
}

// At most 16 x 16 of the host's weights are taken, its rows `cols` apart.
int CAECorvane::TileWeightsCommand(uint64_t ch, const uint8_t* args) {
    const uint32_t cols = U32(args), rows = U32(args + 4);
    const uint8_t* w = Address<const uint8_t>(args + 8);
    if (!cols || !rows) return 0;
    if (!w) return -1;
    CAEAFE& core = mChannels[ch]->core;
    uint32_t m[aecore::kAvgGrid][aecore::kAvgGrid];
    memcpy(m, core.tileWeights, sizeof m);
    for (uint32_t r = 0; r < rows && r < aecore::kAvgGrid; ++r)
        for (uint32_t c = 0; c < cols && c < aecore::kAvgGrid; ++c) m[r][c] = w[static_cast<uint64_t>(r) * cols + c];
    core.SetTileWeights(m, cols, rows);
    return 0;
}
