// Sizes the configuration selection works from: the largest front-end and
// raw outputs over the multi-camera session's channels, and a channel's
// zoom limits from its crops at 1.0x and its outputs.
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kDepthChannel = 5;  // has no front-end output of its own
constexpr uint8_t kNoSyncGroup = 0xFF;
}  // namespace

// A channel outside every synchronisation group (or no session at all)
// may take the whole sensor: the system maximum then.
bool CDSControllerBase::maxOutputSize(bool fes, uint64_t& w, uint64_t& h) const {
    w = h = 0;
    bool unsynced = false;
    for (uint32_t c = 0; mChannels && c < mChannelCount; ++c) {
        if (!(mSessionChannelMask >> c & 1) || (fes && c == kDepthChannel)) continue;
        const sDSCChannelInfo& r = mChannels[c];
        const uint64_t cw = fes ? r.maxFesWidth : r.rawWidth, ch = fes ? r.maxFesHeight : r.rawHeight;
        if (cw > w) w = cw;
        if (ch > h) h = ch;
        if (mSyncGroup[c] == kNoSyncGroup) unsynced = true;
    }
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if ((mSessionChannelMask == 0 || unsynced) && sc) {
        w = sc->MaxChannelFrameWidth();
        h = sc->MaxChannelFrameHeight();
    }
    return unsynced;
}

int CDSControllerBase::GetMaxFESOutputSize(uint64_t* w, uint64_t* h) {
    uint64_t mw, mh;
    const bool unsynced = maxOutputSize(true, mw, mh);
    Print("GetMaxFESOutputSize():W=%ld,H=%ld,bHasNoneSyncCh=%d,activeChMask=%#x,activeChCnt=%d\n",
          static_cast<long>(mw), static_cast<long>(mh), unsynced ? 1 : 0, mSessionChannelMask,
          static_cast<int>(mSessionChannelCount));
    if (w) *w = mw;
    if (h) *h = mh;
    return 0;
}

int CDSControllerBase::GetMaxRawOutputSize(uint64_t* w, uint64_t* h) {
    uint64_t mw, mh;
    maxOutputSize(false, mw, mh);
    if (w) *w = mw;
    if (h) *h = mh;
    return 0;
}

// ---- zoom limits

namespace {

constexpr uint32_t kUnity = 1024;
constexpr uint32_t kChipIdTwiceAux = 10, kChipIdSbs = 9;

uint32_t ratio(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>(a * kUnity / b) : 0; }
uint32_t product(uint32_t a, uint32_t b) { return static_cast<uint32_t>((static_cast<uint64_t>(a) * b + 512) >> 10); }
uint32_t lesser(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t greater(uint32_t a, uint32_t b) { return a > b ? a : b; }

// The sensors' extra margin (1/4096) on the platforms that carry them.
uint32_t extraMargin(uint32_t sensor) {
    const uint32_t p = FW_platformID;
    if ((p == 26 || p == 42) && sensor == 567) return 287;
    if ((p == 61 || p == 62) && sensor == 553) return 256;
    if ((p == 130 || p == 136) && sensor == 583) return 287;
    return 0;
}

// An output's size as a path limit: enlarged by the margin and held to the
// path's reference.
void pathLimit(const sDSCChannelInfo& r, const sDSCOutput& o, const sDSCRect& ref, uint32_t e, bool twice, uint64_t& w,
               uint64_t& h) {
    const auto grow = [&](uint64_t v, uint64_t refv, uint32_t m) {
        const uint64_t g = v + m * v / 4096;
        return g < refv ? g : refv;
    };
    w = r.zoomMargin ? grow(o.width, ref.width, e) : o.width;
    h = r.zoomMargin ? grow(o.height, ref.height, e) : o.height;
    if (r.visControl) {
        w = greater(static_cast<uint32_t>(w), static_cast<uint32_t>(grow(o.width, ref.width, 410)));
        h = greater(static_cast<uint32_t>(h), static_cast<uint32_t>(grow(o.height, ref.height, 410)));
    }
    if (twice) {
        w = greater(static_cast<uint32_t>(w), static_cast<uint32_t>(lesser(2 * o.width, ref.width)));
        h = greater(static_cast<uint32_t>(h), static_cast<uint32_t>(lesser(2 * o.height, ref.height)));
    }
}

bool sensorException(const sDSCChannelInfo& r, uint32_t besMaxX) {
    const uint32_t c = r.configIndex;
    if (r.sensorId == 567 && (c == 5 || c == 7 || c == 13)) return true;
    if (r.sensorId == 583 && c == 5) return true;
    return (r.sensorId == 771 || r.sensorId == 787) && (c == 3 || c == 2) && r.sbsEnable && besMaxX <= 1125;
}

}  // namespace

int CDSControllerBase::ComputeMaxZoomFactor(uint64_t ch, sMaxZoomFactor* f) {
    const sDSCChannelInfo* info = Channel(ch);
    if (!info || !f) return -1;
    const sDSCChannelInfo& r = *info;
    const uint32_t e = extraMargin(r.sensorId);
    const sDSCRect& p = r.besCrop1x;
    const sDSCRect& a = r.auxCascade ? r.besCrop1x : r.auxCrop1x;
    uint64_t wB, hB, wA, hA;
    pathLimit(r, r.outputs[0], p, e, false, wB, hB);
    pathLimit(r, r.outputs[1], a, e, ChipIDGet() == kChipIdTwiceAux, wA, hA);
    uint32_t fesX = kUnity, fesY = kUnity;
    if (r.fesEnabled && !(ChipIDGet() == kChipIdSbs && r.sbsEnable)) {
        fesX = lesser(ratio(r.fesCrop1x.width, r.fesOutputWidth), ratio(r.fesCrop1x.width, r.fesHorizontalInput));
        fesY = ratio(r.fesCrop1x.height, r.fesOutputHeight);
    }
    uint32_t besX = r.besEnable ? ratio(p.width, wB) : kUnity, besY = r.besEnable ? ratio(p.height, hB) : kUnity;
    uint32_t auxX = r.auxEnable ? ratio(a.width, wA) : kUnity, auxY = r.auxEnable ? ratio(a.height, hA) : kUnity;
    if (sensorException(r, besX)) besX = besY = auxX = auxY = kUnity;
    const uint32_t maxZoom =
        r.ispZoomBypass ? kUnity : lesser(product(fesX, greater(besX, auxX)), product(fesY, greater(besY, auxY)));
    *f = {static_cast<uint16_t>(fesX),
          static_cast<uint16_t>(fesY),
          static_cast<uint16_t>(besX),
          static_cast<uint16_t>(auxX),
          static_cast<uint16_t>(besY),
          static_cast<uint16_t>(auxY),
          static_cast<uint16_t>(maxZoom),
          static_cast<uint16_t>(lesser(product(fesX, besX), product(fesY, besY))),
          static_cast<uint16_t>(lesser(product(fesX, auxX), product(fesY, auxY))),
          static_cast<uint16_t>(lesser(fesX, fesY))};
    return 0;
}

// ---- configuration selection

namespace {
constexpr uint32_t kNoSensorWidth = 640, kNoSensorHeight = 480, kNoContextSwitch = 0xFFFF;
constexpr uint32_t kConfigBytes = 512;  // room beyond every field of the configuration record
constexpr uint32_t kInitialExposureUs = 8333;
constexpr uint32_t kQuadConfig = 3, kQuadSensor = 400, kQuadFullResMode = 2;
constexpr uint32_t kCfgClockAt = 8, kCfgBinningAt = 20, kHwFlashAt = 92, kHwFlashPeriodAt = 152;
// The secondary output's width (then its height) in the configuration record.
constexpr uint32_t kCfgSecondaryWidthAt = 136;

uint32_t u32At(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
}  // namespace

namespace {

// A crop scaled by r / 256 (r: the new window's width over the old one's,
// 8 fraction bits); an old width of 0 leaves it as it is.
void scaleCrop(sDSCRect& c, uint64_t ratioQ8) {
    c = {static_cast<uint32_t>(c.x * ratioQ8 / 256), static_cast<uint32_t>(c.y * ratioQ8 / 256),
         static_cast<uint32_t>(c.width * ratioQ8 / 256), static_cast<uint32_t>(c.height * ratioQ8 / 256)};
}

// The front end's horizontal shift of a side-by-side configuration, from
// the channel's tuning object (none: no shift). A shift that would empty
// the window is taken as none.
uint32_t sideBySideShift(uint64_t ch, uint32_t config) {
    constexpr uint32_t kMaxShift = 15;
    CTuningParamService* t = CTuningParamService::instance;
    CSensorTuningParam* p = t ? t->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
    const uint32_t shift = p ? p->EnableSBS(static_cast<uint16_t>(config)) : 0;
    return shift <= kMaxShift ? shift : 0;
}

}  // namespace

namespace {

// The AE's main-flash timing of a configuration: the frames of the
// flash's high period (none without a flash, or with a period or line of
// 0, which would divide by zero) within the pixel clock.
void MainFlashSetup(CAEBase& ae, const sDSCChannelInfo& r, const uint8_t* hw, const uint8_t* cfg) {
    const uint32_t clock = u32At(cfg, kCfgClockAt);
    uint32_t n = 0;
    if (hw[kHwFlashAt]) {
        const uint32_t frames = CStrobeDriver::strobe_hi_period_frames;
        const uint32_t s = frames ? u32At(hw, kHwFlashPeriodAt) / frames : 0;
        uint16_t line;
        memcpy(&line, cfg, sizeof line);
        const uint64_t per = s ? static_cast<uint64_t>((1000 + s - 1) / s) * line : 0;
        n = static_cast<uint32_t>((per ? clock / per : 0) + 1);
    }
    sAEMainFlashParams p = {{4, 10, 4, 10},
                            {200, 0, n, 1, static_cast<uint32_t>(uint64_t{clock} * 8 / 125), r.aeMaxGain, 256}};
    ae.MainFlashParamsSet(r.channel, &p, true);
}

uint64_t u64At(const uint8_t* c, uint32_t at) {
    uint64_t v;
    memcpy(&v, c + at, sizeof v);
    return v;
}

// The second readout's words; a SIFR configuration whose thumbnail has no
// size would lay buffers of nothing, so it reads out once.
void SifrWordsTake(sDSCChannelInfo* r, const uint8_t* cfg) {
    using namespace cfgrecord;
    const uint64_t w = u64At(cfg, kSifrBufferSizesAt), h = u64At(cfg, kSifrBufferSizesAt + 8);
    const bool on = cfg[kSifrOnAt] != 0 && w != 0 && h != 0;
    if (cfg[kSifrOnAt] && !on)
        CLogger::Print("ch %u: SIFR configuration without thumbnail size, read out once\n",
                       static_cast<unsigned>(r->channel));
    r->dmaCropVerticalOff = on ? cfg[kSifrOnAt] : 0;
    r->sifrBinning = on ? cfg[kSifrBinningAt] : 0;
    uint16_t offset;
    memcpy(&offset, cfg + kMinSifrOffsetAt, sizeof offset);
    r->sifrOffset = on ? offset : 0;
    r->sifrBufferSize[0] = on ? w : 0;
    r->sifrBufferSize[1] = on ? h : 0;
}

// The configuration says whether it reads the side band out and in what
// packets; the size is the hardware information's, read again now that
// the sensor runs the configuration.
void SplitPDWordsTake(sDSCChannelInfo* r, const uint8_t* cfg) {
    alignas(8) uint8_t hw[hwinfo::kBytes] = {};
    uint32_t size = 0;
    if (r->hIC->HwInfoGet(r->channel, reinterpret_cast<sCICHwInfo*>(hw), false) == 0)
        memcpy(&size, hw + hwinfo::kSplitPDSizeAt, sizeof size);
    const uint32_t packet = u32At(cfg, cfgrecord::kSplitPDWordAt);
    // Buffers of no size or no lines would be laid for data that cannot
    // arrive: such a configuration reads the side band out as none.
    const bool on = cfg[cfgrecord::kSplitPDOnAt] != 0 && size != 0 && packet != 0;
    if (cfg[cfgrecord::kSplitPDOnAt] && !on)
        CLogger::Print("ch %u: split-PD configuration of %u bytes in packets of %u, none laid\n",
                       static_cast<unsigned>(r->channel), size, packet);
    r->splitPDEnable = on ? 1 : 0;
    r->splitPDWord = on ? packet : 0;
    r->splitPDSize = size;
}

}  // namespace

// The selected configuration's sizes and raw levels; without a sensor the
// 640 x 480 defaults. A capture refusal (the selection, the capture
// window) is the result; otherwise the last capture request's.
int CDSControllerBase::ConfigurationTake(sDSCChannelInfo* r, uint32_t config, bool keepAE) {
    const uint64_t ch = r->channel;
    alignas(8) uint8_t hw[hwinfo::kBytes] = {};
    int result = r->hIC ? static_cast<int>(r->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false)) : -1;
    const uint32_t previous = r->configIndex;
    r->configIndex = config;
    r->secondaryOutput[0] = r->secondaryOutput[1] = 0;
    if (result != 0 || !hw[hwinfo::kSensorDataAt]) {
        r->sensorOutputRect = {0, 0, kNoSensorWidth, kNoSensorHeight};
        r->bayerOrder = 0;
        r->contextSwitchConfig = kNoContextSwitch;
        r->dmaCropVerticalOff = r->sifrBinning = 0;
        r->rawInWidth = kNoSensorWidth;
        r->rawInHeight = kNoSensorHeight;
        return result;
    }
    alignas(8) uint8_t cfg[kConfigBytes] = {};
    // A configuration the capture refuses is the answer, whatever the
    // calls after it return; the channel keeps the one it had.
    result = static_cast<int>(r->hIC->ConfigurationSet(ch, config, true));
    if (result != 0) {
        r->configIndex = previous;
        return result;
    }
    result = static_cast<int>(r->hIC->ConfigurationGet(ch, config, reinterpret_cast<sCICConfigurationGet*>(cfg),
                                                       static_cast<eContextSwitchConfiguration>(-1)));
    if (result != 0) return result;
    ConfigurationRecordTaken(r, cfg);
    SplitPDWordsTake(r, cfg);
    r->secondaryOutput[0] = u32At(cfg, kCfgSecondaryWidthAt);
    r->secondaryOutput[1] = u32At(cfg, kCfgSecondaryWidthAt + 4);
    const uint32_t w = u32At(cfg, cfgrecord::kWidthAt), h = u32At(cfg, cfgrecord::kHeightAt);
    // The quad-Bayer sensor's configuration 3 reads out a quarter of the
    // pixels at full resolution.
    const bool quad = config == kQuadConfig && r->sensorId == kQuadSensor;
    r->quadFullRes = quad ? 1 : 0;
    if (quad) {
        r->quadFullResMode = kQuadFullResMode;
        r->hIC->QudraFullResCaptureEnable(ch, kQuadFullResMode);
    }
    const uint32_t rawW = quad ? w / 2 : w, rawH = quad ? h / 2 : h;
    const sBTRect none = {};
    const int captured =
        static_cast<int>(r->hIC->CaptureConfig(ch, static_cast<uint16_t>(w), static_cast<uint16_t>(h), &none,
                                               static_cast<uint16_t>(rawW), static_cast<uint16_t>(rawH), true));
    r->rawWidth = static_cast<uint16_t>(w);
    r->rawHeight = static_cast<uint16_t>(h);
    r->sensorOutputRect = {0, 0, w, h};
    r->rawInWidth = static_cast<uint16_t>(w);
    r->rawInHeight = static_cast<uint16_t>(h);
    r->binning[0] = cfg[kCfgBinningAt];
    r->binning[1] = cfg[kCfgBinningAt + 1];
    r->binningType = cfg[cfgrecord::kBinningTypeAt];
    r->hdrConfig = cfg[cfgrecord::kHdrAt];
    uint16_t partner;
    memcpy(&partner, cfg + cfgrecord::kContextSwitchAt, sizeof partner);
    r->contextSwitchConfig = partner;
    SifrWordsTake(r, cfg);
    r->hIC->PDAFInfoGet(ch, static_cast<int32_t>(config), reinterpret_cast<PDAF::Sensor*>(r->pdafSensor));
    // The phase-detection filter configures the channel for its sensor.
    if (CPDAF* pdaf = mImageFlow ? mImageFlow->PDAFGet() : nullptr) {
        PDAF::Sensor sensor;
        memcpy(&sensor, r->pdafSensor, sizeof sensor);
        pdaf->configure(ch, sensor);
    }
    // The rate stays the host's: the modes' own (IMX603's 120 frames a
    // second) would size more full-resolution raw buffers than the shared
    // region holds.
    r->sensorPixelFormat = u32At(cfg, cfgrecord::kPixelFormatAt);
    r->sensorWhiteLevel = u32At(cfg, cfgrecord::kWhiteLevelAt);
    uint16_t black;
    memcpy(&black, cfg + cfgrecord::kBlackLevelAt, sizeof black);
    r->sensorBlackLevel = black;
    if (!keepAE) {
        constexpr uint32_t kOfflineSensorMode = 2;
        if (r->hwSensorMode != kOfflineSensorMode && mImageFlow && mImageFlow->AEGet(ch)) AEConfigure(r, config, cfg);
        r->hIC->InitExposureTimeSet(ch, kInitialExposureUs, true);
    }
    result = static_cast<int>(r->hIC->HighFPSAFConfig(ch, r->contextSwitchMode != 0 && r->highFpsAF));
    if (CAEBase* ae = mImageFlow ? mImageFlow->AEGet(ch) : nullptr) MainFlashSetup(*ae, *r, hw, cfg);
    return captured != 0 ? captured : result;
}

int CDSControllerBase::ChannelConfigSelect(uint64_t ch, uint32_t config, bool keepAE, uint32_t contextSwitch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    CispTracePoint(ktrace::kDscConfigSelect);
    r->configSelected = 1;
    const uint32_t oldWidth = r->sensorOutputRect.width;
    const int result = ConfigurationTake(r, config, keepAE);
    r->fesHShift = sideBySideShift(ch, config);
    const uint32_t width = r->sensorOutputRect.width >> r->fesHShift, height = r->sensorOutputRect.height;
    r->fesHorizontalInput = static_cast<uint16_t>(width);
    sDSCRect* const kept[] = {&r->besCrop, &r->auxCrop, &r->yccCrop, &r->captureCrop};
    if (!keepAE) {
        r->besCrop = r->auxCrop = r->yccCrop = {0, 0, width, height};
        r->captureCrop = {0, 0, r->secondaryOutput[0], r->secondaryOutput[1]};
        r->besEnable = r->yccEnable = r->auxEnable = 0;
        r->fdInputWidth = 448;
        r->fdInputHeight = 336;
    } else if (contextSwitch != 0) {
        // A context switch keeps the framing: the crops follow the window.
        const uint64_t ratio = oldWidth ? static_cast<uint64_t>(r->sensorOutputRect.width) * 256 / oldWidth : 256;
        for (size_t k = 0; k < 4; ++k) {
            r->savedCrops[k] = *kept[k];
            scaleCrop(*kept[k], ratio);
        }
    } else {
        for (size_t k = 0; k < 4; ++k) *kept[k] = r->savedCrops[k];
    }
    r->fesOutputWidth = static_cast<uint16_t>(r->rawWidth >> r->fesHShift);
    r->fesOutputHeight = r->rawHeight;
    if (r->maxFesWidth < r->fesOutputWidth) r->maxFesWidth = r->fesOutputWidth;
    if (r->maxFesHeight < r->fesOutputHeight) r->maxFesHeight = r->fesOutputHeight;
    DetermineFlowType(r);
    // Stills run side by side unless the sensor reads in mode 1 without it.
    constexpr uint32_t kPlainSensorMode = 1;
    if (CProcWindowService* pw = CProcWindowService::instance)
        pw->SbsStillEnableSet(static_cast<uint32_t>(ch), r->hwSensorMode != kPlainSensorMode || r->sbsEnable);
    return result;
}

int CDSControllerBase::MasterChannelReset(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    if (CSystemConfigurator* sc = CSystemConfigurator::instance) {
        sc->MasterChannelSet(static_cast<uint32_t>(ch), -1);
        sc->Master3AChannelSet(static_cast<uint32_t>(ch), -1);
    }
    r->frameSkipRatio = 0;
    return 0;
}
