// The properties this layer handles itself, in front of the base's: the
// back-end scaler's range, the static defect filter's, vHDR, the AF
// statistics' floating window and face source, the sensor's black level
// and the forced sensor crop.

#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/control/flow/flow_filters.h"

namespace {

constexpr uint32_t kBesFirst = 0x800, kBesLast = 0x8FF, kVisControl = 0x802, kStaticDpc = 0x480, kVhdr = 0x605,
                   kAfFloatingWindow = 0x70C, kAfFaceSource = 0x72C, kBlackLevel = 0xC03, kSensorCropForce = 0xC04;
constexpr uint16_t kBlcGain = 4096;
constexpr uint32_t kBayerClip = 0x1FE00, kStatClip = 0x1FBEF, kStatMask = 0xFF7F, kMaxBlack = 0xFFFF;
constexpr uint32_t kFaceSources = 2;

}  // namespace

int CDSControllerRilo::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    sDSCChannelInfo* r = Channel(ch);
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x) return CDSControllerBase::PropertyWrite(ch, property, value);
    if (property >= kBesFirst && property <= kBesLast) {
        if (property == kVisControl) r->visControl = value != 0;
        if (mBesProc) mBesProc->PropertyWrite(ch, property, value);
        return 0;
    }
    switch (property) {
        case kStaticDpc: return x->staticDpc ? x->staticDpc->PropertyWrite(property, value) : 0;
        case kVhdr: r->vhdrByProperty = 1; return EnableVHDR(ch, value != 0);
        case kAfFloatingWindow: {
            int result = x->algoFEStat ? x->algoFEStat->AFFloatingWindowSet(value & 0xFFFF, true) : 0;
            const sDSCChannelInfoRilo* p = r->useSecondaryStatAF ? RiloChannel(ch == 0 ? 1 : 0) : nullptr;
            if (p && p->algoFEStat) result |= p->algoFEStat->AFFloatingWindowSet(value & 0xFFFF, true);
            return result;
        }
        case kAfFaceSource: return x->algoFEStat ? x->algoFEStat->AF4FDSourceSet(value < kFaceSources, value, true) : 0;
        case kBlackLevel: return BlackLevelSet(*r, *x, value);
        case kSensorCropForce:
            r->cropOption.sensorCropForce = value != 0;
            CropOptionRead(*r);
            return 0;
        default: return CDSControllerBase::PropertyWrite(ch, property, value);
    }
}

int CDSControllerRilo::PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) {
    const sDSCChannelInfo* r = Channel(ch);
    const sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x || !value) return CDSControllerBase::PropertyRead(ch, property, value);
    if (property >= kBesFirst && property <= kBesLast)
        return mBesProc ? mBesProc->PropertyRead(ch, property, value) : 0;
    switch (property) {
        case kStaticDpc: return x->staticDpc ? x->staticDpc->PropertyRead(property, value) : 0;
        case kAfFaceSource: {
            uint64_t source = 0;
            const int result = x->algoFEStat ? x->algoFEStat->AF4FDSourceGet(&source, true) : 0;
            *value = static_cast<uint32_t>(source);
            return result;
        }
        case kBlackLevel: *value = x->blackLevel; return 0;
        case kSensorCropForce: *value = r->cropOption.sensorCropForce; return 0;
        default: return CDSControllerBase::PropertyRead(ch, property, value);
    }
}

// The sensor's black level (at most 65535) to the capture, the Bayer
// processor and the channel's statistics for every colour.
int CDSControllerRilo::BlackLevelSet(sDSCChannelInfo& r, sDSCChannelInfoRilo& x, uint32_t value) {
    const uint64_t ch = r.channel;
    x.blackLevel = static_cast<uint16_t>(value < kMaxBlack ? value : kMaxBlack);
    if (r.hIC) r.hIC->SensorBlackLevelUpdate(ch, x.blackLevel);
    const uint32_t bits = RawPixelCountGet(x.rawPixelFormat);
    for (uint32_t colour = 0; colour < 4; ++colour) {
        if (mBayerProc) mBayerProc->BLCConfig(ch, colour, kBlcGain, x.blackLevel, 0, kBayerClip, x.blcWord, bits);
        if (x.algoFEStat)
            x.algoFEStat->BLCConfig(colour, kBlcGain, x.blackLevel, 0, kStatClip, kStatMask, x.blcWord, bits);
    }
    return 0;
}

// The tuning's crop option for the channel's configuration; a forced
// sensor crop with an alignment turns the sensor crop on. Without a
// tuning object nothing is enabled or aligned.
void CDSControllerRilo::CropOptionRead(sDSCChannelInfo& r) {
    sDSCChannelInfo::sCropOption& o = r.cropOption;
    const CTuningParamService* ts = CTuningParamService::instance;
    CSensorTuningParam* t =
        ts && r.channel < kMaxChannels ? ts->ChannelParam(static_cast<uint32_t>(r.channel)) : nullptr;
    if (!t) {
        o.sensorCropEnable = o.dmaCropEnable = 0;
        o.alignX = o.alignY = o.dmaAlignX = o.dmaAlignY = 0;
        return;
    }
    bool sensor = false, dma = false, lock = false;
    t->CropOptionGet(static_cast<uint16_t>(r.configIndex), &sensor, &dma, &o.alignX, &o.alignY, &o.dmaAlignX,
                     &o.dmaAlignY);
    t->SensorCropUseCaseGet(&lock);
    o.sensorCropEnable = sensor || (o.sensorCropForce && (o.alignX || o.alignY));
    o.dmaCropEnable = dma;
    o.cropLock = lock;
}
