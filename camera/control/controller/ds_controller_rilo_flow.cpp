// How a channel's frames flow and how its processing pipe starts: the
// exposure and tone-curve rates and the flow connection a configuration
// applies (with the partner's statistics when AF reads them), and the
// processing pipe's defaults every channel reset gives (components, black
// level, noise filters, the BT.709 gamma, the phase-detection pixels and
// the sensor's noise models).

#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "camera/algorithms/ncc/ncc_filter.h"
#include "camera/algorithms/visionres/vision_resize.h"

namespace {

constexpr uint32_t kAeEvMinusEnable = 0x104, kAeEvMinus = 0x105;
constexpr uint32_t kStatAfSecondary = 12, kStatAe = 1, kStatAwb = 0, kStatHistogram = 8, kStatTiles = 2;
// One exposure update a frame, but every fourth on this sensor's mode 9.
constexpr uint32_t kQuarterRateSensor = 356, kQuarterRateConfig = 9;
// One tone-curve update per 60 frames a second, rounded.
constexpr uint32_t kToneRateStepQ8 = 60 * 256, kToneRateHalfStepQ8 = kToneRateStepQ8 / 2;
constexpr uint32_t kConnectionMemoryStats = 1;

// The processing pipe's components (Bayer processor, then noise-and-colour).
constexpr uint32_t kBayerMain = 0, kBayerLsc = 5, kBayerPdc = 19, kBayerOff1 = 9, kBayerOff2 = 8;
constexpr uint32_t kNoiClrGamma = 12, kNoiClrOff1 = 16, kNoiClrOff2 = 17;
constexpr uint16_t kBlcGain = 4096;
constexpr uint32_t kBlcClip = 0x1FE00;
constexpr uint32_t kBlcColours[4] = {0, 3, 1, 2};
constexpr uint32_t kLowLightLux = 5, kLowLightSensor = 583;
constexpr uint32_t kHwInfoBytes = 256;

// The noise models a sensor mode falls back on when it has none.
constexpr uint32_t kFallbackModes[] = {11, 10};

}  // namespace

// ITU-R BT.709's transfer at i / 256, 1.0 at 65280.
const uint16_t* CDSControllerRilo::Bt709Gamma() {
    static uint16_t table[kGammaEntries];
    static bool made = false;
    if (made) return table;
    for (uint32_t i = 0; i < kGammaEntries; ++i) {
        const double x = i / 256.0;
        const double v = x < 0.018 ? 4.5 * x : 1.099 * pow(x, 0.45) - 0.099;
        table[i] = static_cast<uint16_t>(floor(v * 65280.0 + 0.5));
    }
    made = true;
    return table;
}

int CDSControllerRilo::FlowConfigurationApply(sDSCChannelInfo* info) {
    if (!info) return -1;
    const uint64_t ch = info->channel;
    CImageFlowRidez* flow = RiloFlow();
    const sImageFlowChDescr* d = flow ? flow->Ch(ch) : nullptr;
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!d || !d->hAE || !d->hToneCurve || !x || !x->algoFEStat) return 0;
    CAEBase* ae = d->hAE;
    ae->PropertyWrite(ch, kAeEvMinusEnable, 0, -1);
    const bool quarter = info->sensorId == kQuarterRateSensor && info->configIndex == kQuarterRateConfig;
    ae->ProcessFreqSet(ch, quarter ? 4 : 1, true);
    d->hToneCurve->ProcessFreqSet(static_cast<uint16_t>((info->frameRate + kToneRateHalfStepQ8) / kToneRateStepQ8),
                                  true);
    flow->MakeFlowConnection(ch, info->flowConnection, info->flowType == 3, info->rawReprocessMode == 1);
    if (info->hIC) info->hIC->StatsUseSlinForBLC(ch, false);
    const CTuningParamService* ts = CTuningParamService::instance;
    CSensorTuningParam* t = ts ? ts->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
    const uint32_t ev = t ? t->EVMinusGet(info->flowConnection) : 0;
    const uint32_t c = info->flowConnection;
    if (c == 0 || c == 1 || c == 3 || c == 4) {
        x->algoFEStat->ComponentEnable(kStatAfSecondary, false, true);
        x->algoFEStat->ComponentEnable(kStatAe, true, true);
        if (c != 0) {
            ae->PropertyWrite(ch, kAeEvMinus, ev, -1);
            ae->PropertyWrite(ch, kAeEvMinusEnable, 1, -1);
        }
    }
    int result = 0;
    if (c == kConnectionMemoryStats) result = SecondaryStatPipeSetup(info);
    if (info->useSecondaryStatAF) result = SecondaryStatPipeSetup(info);
    return result;
}

// On the partner's statistics (channel 1 for 0, 0 for the others): with
// AF read from them, only the AF path of the partner's block measures.
int CDSControllerRilo::SecondaryStatPipeSetup(sDSCChannelInfo* info) {
    if (!info) return -1;
    sDSCChannelInfoRilo* p = RiloChannel(info->channel == 0 ? 1 : 0);
    CAlgoControlFEStat* s = p ? p->algoFEStat : nullptr;
    if (!s) return 0;
    if (info->flowConnection == kConnectionMemoryStats) {
        s->ComponentEnable(kStatAfSecondary, false, true);
        s->ComponentEnable(kStatAe, true, true);
    }
    if (!info->useSecondaryStatAF) return 0;
    s->ComponentEnable(kStatAfSecondary, true, true);
    for (uint32_t off : {kStatAe, kStatAwb, kStatHistogram, kStatTiles}) s->ComponentEnable(off, false, true);
    s->DecimationClipPreserveSet(false);
    s->AFBayerYSumModeSet(0xFFFF, 0, 0);
    s->AFCountValidPixEnableSet(false);
    s->AFSumEnableSet(true);
    s->AFSum2EnableSet(true);
    s->AFCamYOutputFunctionSet(0, 0, 0, 0);
    return 0;
}

int CDSControllerRilo::ProcessingPipeInit(uint64_t ch, uint32_t) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x) return -1;
    alignas(8) uint8_t hw[kHwInfoBytes] = {};
    if (r->hIC) r->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false);
    if (CAlgoControlBayerProc* b = mBayerProc) {
        b->ComponentEnable(ch, kBayerMain, true, true);
        b->ComponentEnable(ch, kBayerLsc, r->lscTableSet != 0, true);
        b->ComponentEnable(ch, kBayerPdc, true, true);
        b->ComponentEnable(ch, kBayerOff1, false, true);
        b->ComponentEnable(ch, kBayerOff2, false, true);
        const uint32_t bits = RawPixelCountGet(x->rawPixelFormat);
        for (uint32_t colour : kBlcColours)
            b->BLCConfig(ch, colour, kBlcGain, x->blackLevel, 0, kBlcClip, x->blcWord, bits);
        b->RNFEnable(ch, x->spatialNoiseEnable != 0, true);
        b->RNFBinningModeSet(ch, static_cast<uint8_t>(r->binning[0]), static_cast<uint8_t>(r->binning[1]));
    }
    if (x->staticDpc) x->staticDpc->LowLightLuxSet(kLowLightLux, r->sensorId == kLowLightSensor);
    if (mBayerProc) mBayerProc->SBSEnable(ch, r->sbsEnable != 0, true);
    if (CAlgoControlNoiClrProc* n = mNoiClrProc) {
        n->ComponentEnable(ch, kNoiClrGamma, true, true);
        n->GammaMemAccess(ch, const_cast<uint16_t*>(Bt709Gamma()), 0, 0, kGammaEntries, true, true);
        n->ComponentEnable(ch, kNoiClrOff1, false, true);
        n->ComponentEnable(ch, kNoiClrOff2, false, true);
    }
    if (mBayerProc) {
        sPDAFSensor sensor{};
        static_assert(sizeof sensor == sizeof r->pdafSensor);
        memcpy(&sensor, r->pdafSensor, sizeof sensor);
        mBayerProc->PDAFSensorSet(ch, sensor);
    }
    // The vision resizer and the registration read the phase-detection
    // pixels from the same description.
    PDAF::Sensor pd;
    static_assert(sizeof pd == sizeof r->pdafSensor);
    memcpy(&pd, r->pdafSensor, sizeof pd);
    if (x->visionResize) x->visionResize->PDAFSensorInfoSet(pd);
    if (CImageFlowRidez* flow = RiloFlow(); flow && flow->NccGet()) flow->NccGet()->PDAFSensorInfoSet(ch, pd);
    NoiseModelsInit(*r);
    return 0;
}

// The static defects: the Bayer processor's table 3 from the defect
// configuration (the configuration itself unless the quad-pixel full
// resolution or a context-switch partner names another), then table 0 and
// the defect filter's list from the configuration's own table.
int CDSControllerRilo::StaticDPCSetup(sDSCChannelInfo* info) {
    constexpr uint32_t kNoConfig = 0xFFFF, kTableFull = 3, kTableMain = 0;
    const sDSCChannelInfoRilo* x = info ? RiloChannel(info->channel) : nullptr;
    if (!x || !x->staticDpc) return 0;
    const uint64_t ch = info->channel;
    const uint32_t mode = info->fullResMode ? info->fullResMode : info->quadFullResMode;
    const uint32_t c = mode == 2 || (mode != 1 && info->contextSwitchConfig == kNoConfig) ? info->configIndex
                                                                                          : info->contextSwitchConfig;
    // The Bayer processor keeps a table by its bytes, the band markers
    // among its words: the driver's count names pixels and stops short.
    auto tableGet = [&](uint32_t config, bool flag, sSensorStaticDefectTable* t) {
        uint32_t count = 0;
        if (info->hIC)
            info->hIC->SensorDefectTableGet(ch, config, reinterpret_cast<sCImageSensorStaticDefecTableInfo*>(t), &count,
                                            nullptr, flag);
    };
    sSensorStaticDefectTable t{};
    tableGet(c, false, &t);
    if (mBayerProc) mBayerProc->DefectivePixelTableConfig(ch, t.table, t.bytes, kTableFull, c);
    t = {};
    tableGet(info->configIndex, info->quadFullRes != 0, &t);
    x->staticDpc->StaticDefectsTableSet(t.table, t.bytes);
    return mBayerProc ? mBayerProc->DefectivePixelTableConfig(ch, t.table, t.bytes, kTableMain, info->configIndex) : 0;
}

// Modes 11 and 10 without a model of their own take mode 0's; the noise
// model gets mode 0's, then the configuration's mode's (its binning, its
// binning type, HDR, the quad-pixel defect table).
void CDSControllerRilo::NoiseModelsInit(sDSCChannelInfo& r) {
    auto& m = r.noiseModel;
    for (uint32_t mode : kFallbackModes)
        if (m[mode][0] == 0 && m[0][0] != 0) memcpy(m[mode], m[0], sizeof m[0]);
    CNoiseModel* nm = CNoiseModel::instance;
    if (!nm) return;
    const uint32_t mode =
        GetSensorConfigMode(r.binning[0], r.binning[1], r.binningType, r.hdrConfig != 0, false, r.quadFullRes != 0);
    const uint8_t slot = static_cast<uint8_t>(r.channel);
    nm->SensorNoiseModelSet(slot, r.sensorId, reinterpret_cast<const sSensorNoiseModel*>(m[0]), 0, false);
    // A mode the host gave no model would leave a noiseless one.
    const bool given = mode < sDSCChannelInfo::kNoiseModes && (m[mode][0] | m[mode][1] | m[mode][2] | m[mode][3]);
    if (given)
        nm->SensorNoiseModelSet(slot, r.sensorId, reinterpret_cast<const sSensorNoiseModel*>(m[mode]), mode, false);
}
