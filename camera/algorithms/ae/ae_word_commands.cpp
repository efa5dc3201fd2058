// The exposure commands that set or read one value of the channel's core
// at byte 16 of the record (a get writes it back there): one table row per
// opcode pair.
#include <string.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "framework/log/logger.h"

namespace {

struct sWordCommand {
    uint32_t setOp, getOp;  // 0: no such direction
    uint8_t bytes;          // the value's width at 16
    void (*set)(CAEAFE& c, uint32_t v);
    uint32_t (*get)(const CAEAFE& c);
};

// The bias (8.8 EV steps, 256 = 0 EV) with its frame count at 20; the
// operation mode also asks the next frame to recompute; the video-format
// flag is only ever set.
const sWordCommand kWordCommands[] = {
    {CAEBase::kOpBiasSet, CAEBase::kOpBiasGet, 2,
     [](CAEAFE& c, uint32_t v) { c.SetExposureBias(static_cast<uint16_t>(v), c.exposureBiasArg, false); },
     [](const CAEAFE& c) { return static_cast<uint32_t>(c.exposureBiasRequest); }},
    {CAEBase::kOpOutlierClipSet, CAEBase::kOpOutlierClipGet, 4, [](CAEAFE& c, uint32_t v) { c.outlierClipCnt = v; },
     [](const CAEAFE& c) { return c.outlierClipCnt; }},
    {CAEBase::kOpTargetSet, CAEBase::kOpTargetGet, 4, [](CAEAFE& c, uint32_t v) { c.inputTargetBrightness = v; },
     [](const CAEAFE& c) { return c.inputTargetBrightness; }},
    {CAEBase::kOpOperationModeSet, CAEBase::kOpOperationModeGet, 4,
     [](CAEAFE& c, uint32_t v) {
         c.aeMode = v;
         c.recomputeRequest = true;
     },
     [](const CAEAFE& c) { return c.aeMode; }},
    {CAEBase::kOpMeteringModeSet, 0, 4, [](CAEAFE& c, uint32_t v) { c.meteringMode = v; }, nullptr},
    {CAEBase::kOpGainNormalizationSet, CAEBase::kOpGainNormalizationGet, 1,
     [](CAEAFE& c, uint32_t v) { c.gainConvNormalization = v != 0; },
     [](const CAEAFE& c) { return static_cast<uint32_t>(c.gainConvNormalization); }},
    {CAEBase::kOpVideoFormatSet, 0, 1, [](CAEAFE& c, uint32_t v) { c.videoFormatFlag |= static_cast<uint8_t>(v); },
     nullptr},
    // The stability thresholds: going unstable sets both, its read gives
    // the way out; going stable the way in.
    {CAEBase::kOpToUnstableSet, CAEBase::kOpToUnstableGet, 4,
     [](CAEAFE& c, uint32_t v) { c.SetStabilityToUnstable(v); }, [](const CAEAFE& c) { return c.stableRangeGoOut; }},
    {CAEBase::kOpToStableSet, CAEBase::kOpToStableGet, 4, [](CAEAFE& c, uint32_t v) { c.stableRangeGoIn = v; },
     [](const CAEAFE& c) { return c.stableRangeGoIn; }},
    {CAEBase::kOpMaxIntegrationSet, CAEBase::kOpMaxIntegrationGet, 4,
     [](CAEAFE& c, uint32_t v) { c.SetMaxIntegrationTime(v); },
     [](const CAEAFE& c) { return c.GetMaxIntegrationTime(); }},
    {CAEBase::kOpGainCapSet, CAEBase::kOpGainCapGet, 4, [](CAEAFE& c, uint32_t v) { c.SetGainCap(v); },
     [](const CAEAFE& c) { return c.GetGainCap(); }},
    {CAEBase::kOpGainCapMinSet, CAEBase::kOpGainCapMinGet, 4, [](CAEAFE& c, uint32_t v) { c.SetGainCapMin(v); },
     [](const CAEAFE& c) { return c.minAG; }},
    {CAEBase::kOpGainCapInIntegrationSet, CAEBase::kOpGainCapInIntegrationGet, 4,
     [](CAEAFE& c, uint32_t v) { c.SetMaxGainCapInIntegration(v); },
     [](const CAEAFE& c) { return c.maxGainCapInIntegration; }},
    // The gain cap's end in exposure time has no effect, and its read
    // leaves the reply as it came.
    {CAEBase::kOpGainCapOffExpTimeSet, CAEBase::kOpGainCapOffExpTimeGet, 4, [](CAEAFE&, uint32_t) {}, nullptr},
    {CAEBase::kOpFrameRateGainSet, CAEBase::kOpFrameRateGainGet, 4, [](CAEAFE& c, uint32_t v) { c.maxAGC = v; },
     [](const CAEAFE& c) { return c.maxAGC; }},
    {CAEBase::kOpTilesMatrixEnable, 0, 4, [](CAEAFE& c, uint32_t v) { c.tilesMatrixMetaData = v != 0; }, nullptr},
    {CAEBase::kOpSlowSyncSet, CAEBase::kOpSlowSyncGet, 1, [](CAEAFE& c, uint32_t v) { c.slowSyncFlash = v != 0; },
     [](const CAEAFE& c) { return static_cast<uint32_t>(c.slowSyncFlash); }},
    // Sixteenths.
    {CAEBase::kOpFdaeWeightSet, 0, 4,
     [](CAEAFE& c, uint32_t v) { c.fdaeWeightMultiplier = static_cast<float>(static_cast<int32_t>(v)) / 16; }, nullptr},
    {CAEBase::kOpBodyDetectionSet, 0, 1, [](CAEAFE&, uint32_t) {}, nullptr},
    {CAEBase::kOpSmoothingSet, 0, 4, [](CAEAFE& c, uint32_t v) { c.SmoothingActivate(v != 0); }, nullptr},
    {CAEBase::kOpSmoothingRateSet, 0, 4, [](CAEAFE& c, uint32_t v) { c.SetSmoothingSamplingRate(v); }, nullptr},
    {CAEBase::kOpTimelapseSet, 0, 4, [](CAEAFE& c, uint32_t v) { c.SetTimelapseConfig(v); }, nullptr},
};

}  // namespace

bool CAECorvane::IsWordCommand(unsigned long op) {
    for (const sWordCommand& w : kWordCommands)
        if (op == w.setOp || (w.getOp && op == w.getOp)) return true;
    return op == kOpStableGet || op == kOpManualModeSet || op == kOpStageDetectSet || op == kOpStageDetectGet;
}

int CAECorvane::WordCommand(uint32_t op, uint64_t ch, uint8_t* args) {
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    if (op == kOpManualModeSet) {
        RUZ_ERR(__FILE__, "%s: not supported!\n", c->core.Name());
        return 0;
    }
    // Stage detection is obsolete: both directions log it, the set's value
    // is not kept and the get leaves the reply as it came.
    if (op == kOpStageDetectSet) {
        c->core.StageDetectEnableSet(args[0] != 0);
        return 0;
    }
    if (op == kOpStageDetectGet) {
        c->core.StageDetectEnableGet(nullptr);
        return 0;
    }
    if (op == kOpStableGet) {
        // The core's second and third flags change places in the reply.
        args[0] = c->core.isStable;
        args[2] = c->core.brightAtLimit;
        args[1] = c->core.darkAtLimit;
        return 0;
    }
    for (const sWordCommand& w : kWordCommands) {
        if (op == w.setOp) {
            uint32_t v = 0;
            memcpy(&v, args, w.bytes);
            if (op == kOpBiasSet) {
                uint32_t arg;
                memcpy(&arg, args + 4, 4);
                c->core.SetExposureBias(static_cast<uint16_t>(v), arg, mAutoSuspendMask != 0);
                return 0;
            }
            w.set(c->core, v);
            return 0;
        }
        if (w.getOp && op == w.getOp) {
            if (!w.get) return 0;
            const uint32_t v = w.get(c->core);
            memcpy(args, &v, w.bytes);
            return 0;
        }
    }
    return -1;
}
