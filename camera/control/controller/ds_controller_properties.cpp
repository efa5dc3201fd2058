// Channel properties of the stream controller base: the ids it keeps
// itself (in its members and the channel record) and the ids it forwards,
// unchanged, to their owners (the channel's 3A and image filters, the
// capture facade, the lens controller, the motion capture, the frame
// history, the algorithm control, the job flows, the resource manager).
// A forward to an owner the channel lacks is -1, not a silent 0; a bus
// number past the sixteen buses is -1. Flash, torch and emitter values
// are only passed on: their limits are their drivers'.
#include "camera/control/controller/ds_controller_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/control/flow/image_flow.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/algorithms/tof/tof_depth_filter.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/log/logger.h"

namespace {

struct sRange {
    uint32_t first, last;
};

template <size_t N>
bool inRanges(const sRange (&ranges)[N], uint32_t id) {
    for (const sRange& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

// Forwarded writes, by owner.
constexpr sRange kAeWrites[] = {{0x100, 0x102}, {0x104, 0x106},   {0x108, 0x108},  {0x10A, 0x10C},
                                {0x10E, 0x10E}, {0x110, 0x110},   {0x112, 0x11B},  {0x120, 0x120},
                                {0x150, 0x150}, {0x6911, 0x6911}, {0x6921, 0x6921}};
constexpr sRange kLtm[] = {{0x200, 0x202}, {0x209, 0x209}, {0x20D, 0x20D}};
constexpr sRange kLsc[] = {{0x300, 0x305}};
constexpr sRange kAwbWrites[] = {{0x401, 0x404}, {0x6912, 0x6912}, {0x6922, 0x6922}};
constexpr sRange kCaptureWrites[] = {{0x500, 0x504}, {0x507, 0x507}, {0x509, 0x50A},   {0x50C, 0x516},  {0x521, 0x521},
                                     {0x530, 0x530}, {0x532, 0x544}, {0x546, 0x546},   {0x548, 0x54A},  {0x551, 0x553},
                                     {0x558, 0x559}, {0x570, 0x574}, {0x580, 0x580},   {0x590, 0x590},  {0x599, 0x599},
                                     {0x5A0, 0x5A5}, {0x5A7, 0x5A7}, {0x5B0, 0x5B0},   {0x5C0, 0x5C2},  {0x5C5, 0x5C5},
                                     {0x5D0, 0x5D0}, {0x5D2, 0x5DB}, {0x70F, 0x70F},   {0x71A, 0x71D},  {0x731, 0x731},
                                     {0x735, 0x735}, {0xE00, 0xE00}, {0x3000, 0x3000}, {0x3101, 0x310E}};
// The lens controller's (0x5C1 and 0x5C2 after the capture facade).
constexpr sRange kLensWrites[] = {{0x517, 0x518}, {0x520, 0x520}, {0x524, 0x525}, {0x528, 0x52F}, {0x54B, 0x550},
                                  {0x554, 0x557}, {0x55A, 0x565}, {0x56A, 0x56F}, {0x5C1, 0x5C4}, {0x730, 0x730}};
constexpr sRange kAfWrites[] = {{0x6, 0x6},     {0xA, 0xA},     {0x701, 0x703}, {0x70D, 0x70E},
                                {0x711, 0x712}, {0x714, 0x714}, {0x718, 0x719}, {0x729, 0x72B},
                                {0x734, 0x734}, {0x738, 0x739}, {0x740, 0x74E}, {0x760, 0x760}};
constexpr sRange kToneWrites[] = {{0xA01, 0xA03}, {0xA06, 0xA06}, {0xA11, 0xA12}, {0xA21, 0xA22},
                                  {0xA41, 0xA42}, {0xA51, 0xA51}, {0xA60, 0xA60}};
constexpr sRange kResourceWrites[] = {{0x11, 0x11}, {0x6600, 0x6601}};
constexpr sRange kSilent[] = {{0x5, 0x5}, {0xB, 0xB}, {0xB00, 0xB01}, {0x6100, 0x6101}};
// Reads, by owner.
constexpr sRange kCaptureReads[] = {{0x500, 0x500}, {0x502, 0x504}, {0x507, 0x509}, {0x50E, 0x50E}, {0x510, 0x516},
                                    {0x521, 0x521}, {0x530, 0x530}, {0x535, 0x537}, {0x539, 0x53D}, {0x540, 0x540},
                                    {0x546, 0x546}, {0x548, 0x54A}, {0x551, 0x552}, {0x570, 0x574}, {0x599, 0x599},
                                    {0x5A0, 0x5A5}, {0x5A7, 0x5A7}, {0x5B0, 0x5B0}, {0x5C0, 0x5C2}, {0x5D0, 0x5D0},
                                    {0x5D2, 0x5DA}, {0x731, 0x731}};
constexpr sRange kLensReads[] = {{0x524, 0x524}, {0x554, 0x555}, {0x55C, 0x55C}, {0x566, 0x569},
                                 {0x5C1, 0x5C2}, {0x5C4, 0x5C4}, {0x730, 0x730}};
constexpr sRange kSilentReads[] = {{0x5, 0x6}, {0xA, 0xA}, {0xB00, 0xB01}};
constexpr sRange kAeReads[] = {{0x100, 0x102}, {0x104, 0x106}, {0x108, 0x108},   {0x10D, 0x10E},
                               {0x117, 0x117}, {0x150, 0x150}, {0x6911, 0x6911}, {0x6921, 0x6921}};
constexpr sRange kLtmReads[] = {{0x200, 0x202}, {0x209, 0x209}, {0x6913, 0x6913}, {0x6923, 0x6923}};
constexpr sRange kAwbReads[] = {{0x401, 0x404}};
constexpr sRange kAfReads[] = {{0x701, 0x703}, {0x70D, 0x70E}, {0x711, 0x712}, {0x714, 0x714},
                               {0x718, 0x719}, {0x729, 0x72B}, {0x734, 0x734}, {0x738, 0x739},
                               {0x740, 0x742}, {0x748, 0x74E}, {0x760, 0x760}};
constexpr sRange kToneReads[] = {{0xA07, 0xA07}, {0xA52, 0xA52}};

enum : uint32_t {
    kFlowTypeOverride = 0x1,
    kMultiCam = 0x2,
    kTunablesCheck = 0x3,
    kStatDecimation = 0x4,
    kContrastFocus = 0x7,
    kAfWindowDisplay = 0x8,
    kMsGroupMode = 0x9,
    kStrobeHighFrames = 0xC,
    kDefaultClock = 0xD,
    kStatsMaster = 0xE,
    kFreqDither = 0x10,
    kAeCapture = 0x10D,
    kToneCurveHold = 0x207,
    kBusClock = 0x505,
    kSifUpdate = 0x508,
    kTemporalScale0 = 0x600,
    kFusionType = 0x610,
    kHighFpsAF = 0x700,
    kDirectFocus = 0x710,
    kHostSbs = 0x1100,
    kCompressionOverride = 0x1101,
    kAlgoFirst = 0x1400,
    kAlgoLast = 0x14FF,
    kMbnr = 0x1411,
    kMbnrConfig = 0x1412,
    kAuxPyramid = 0x1419,
    kAuxPyramidToggle = 0x1421,
    kTileGdc = 0x1422,
    kYuvReplay = 0x1424,
    kCar = 0x1427,
    kPowerServiceEnable = 0x5000,
    kRetentionCheck = 0x5001,
    kMaxFrameRate = 0x6B00,
    kMotionFirst = 0x900,
    kMotionLast = 0x90B,
    kMotionReadLast = 0x903,
    kEvMinusReset = 0xA60,
    kBusTrace = 0x598,
    kTofParamSelect = 0x663,  // the time-of-flight depth filter's tuning parameter
    kTofParamValue = 0x664,
    kLensOisSwitch = 0x522,  // the lens control driver's own: its stabiliser's switch
    kLensOisRecentre = 0x523,
};
constexpr bool LensDriverRow(uint32_t p) { return p == kLensOisSwitch || p == kLensOisRecentre; }
constexpr uint32_t kBuses = 16;
constexpr uint32_t kDitherLowMHz = 301, kDitherHighMHz = 532;
// The auxiliary pyramid these rows switch: its format and pack type, and
// the levels 0x1419 turns it on with.
constexpr uint32_t kPyramidFormat = 22, kPyramidPackType = 1;
constexpr uint8_t kPyramidLevels = 4;
constexpr bool Vault(uint32_t p) { return p >= 0xD00 && p <= 0xD05; }
constexpr bool VaultRead(uint32_t p) { return p == 0xD00 || p == 0xD02 || p == 0xD03; }
constexpr bool VideoFlowRow(uint32_t p) { return p >= 0x2000 && p <= 0x20FF; }
constexpr bool StillFlowRow(uint32_t p) { return p >= 0x2100 && p <= 0x21FF; }

}  // namespace

// A forwarded write: the owner's result is not the answer, its absence is.
int CDSControllerBase::forwardWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t p, uint32_t v) {
    CImageFlow* flow = mImageFlow;
    if (inRanges(kAeWrites, p)) {
        CAEBase* ae = flow ? flow->AEGet(ch) : nullptr;
        return ae ? (ae->PropertyWrite(ch, p, v, -1), 0) : -1;
    }
    if (inRanges(kLtm, p)) {
        ltm::CLTMRidez* ltm = flow && flow->Ch(ch) ? flow->Ch(ch)->hLTM : nullptr;
        return ltm ? (ltm->PropertyWrite(ch, p, v, -1), 0) : -1;
    }
    if (inRanges(kLsc, p)) {
        lscf::CLSC2* lsc = flow ? flow->LSCGet(ch) : nullptr;
        return lsc ? (lsc->PropertyWrite(p, v, -1), 0) : -1;
    }
    if (inRanges(kAwbWrites, p)) {
        CAWBBase* awb = flow ? flow->AWBGet(ch) : nullptr;
        return awb ? (awb->PropertyWrite(ch, p, v, -1), 0) : -1;
    }
    if (inRanges(kAfWrites, p)) {
        CAFBase* af = flow ? flow->AFGet(ch) : nullptr;
        return af ? (af->PropertyWrite(ch, p, v, -1), 0) : -1;
    }
    if (inRanges(kToneWrites, p)) {
        tonecurve::CToneCurve* tone = flow ? flow->ToneCurveGet(ch) : nullptr;
        if (!tone) return -1;
        tone->PropertyWrite(p, v, -1);
        if (p == kEvMinusReset)
            if (CAEBase* ae = flow->AEGet(ch)) ae->EVMinusMinMaxSet(ch, 10000, 20000, true);
        return 0;
    }
    if (p == kTofParamSelect || p == kTofParamValue) {
        if (CDepthProcTof* tof = DepthProcTof()) tof->PropertyWrite(p, v, ch);
        else CLogger::Print("%s: %s: No DepthProc instance\n", Name(), "PropertyWrite");
        return 0;
    }
    if (LensDriverRow(p)) {
        if (CLensCtrlDrv* d = LensController() ? LensController()->LensDriver(ch) : nullptr)
            d->PropertyAccess(p, v, true);
        return 0;
    }
    if (inRanges(kResourceWrites, p)) {
        if (CIspRTResourceManager* rm = CIspRTResourceManager::instance)
            rm->PropertyWrite(static_cast<uint32_t>(ch), p, v);
        return 0;
    }
    const bool capture = inRanges(kCaptureWrites, p), lens = inRanges(kLensWrites, p);
    if (!capture && !lens) return kNotForwarded;
    if (capture && !r->hIC) return -1;
    if (capture) r->hIC->PropertyWrite(ch, p, v);
    if (lens)
        if (CLensController* lc = LensController()) lc->PropertyWrite(ch, p, v);
    return 0;
}

int CDSControllerBase::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    // 0x505 names a bus, not a channel.
    if (property == kBusClock) return busClockSet(ch, value);
    if (property == kBusTrace) return busTraceSet(ch, value);
    if (property >= kMotionFirst && property <= kMotionLast) {
        if (CMotionCaptureBase* mc = CMotionCaptureBase::pInstance) mc->PropertyWrite(property, value);
        return 0;
    }
    if (Vault(property) || VideoFlowRow(property) || StillFlowRow(property)) {
        if (!mImageFlow) return -1;
        if (Vault(property)) {
            CFrameVault* fv = mImageFlow->FrameVaultGet();
            return fv ? fv->PropertyWrite(static_cast<uint32_t>(ch), property, value) : -1;
        }
        auto* flow = VideoFlowRow(property) ? mImageFlow->VideoFlowGet() : mImageFlow->StillFlowGet();
        return flow ? flow->PropertyWrite(ch, property, value) : -1;
    }
    if (inRanges(kSilent, property)) return 0;
    sDSCChannelInfo* r = Channel(ch);
    if (!r) {
        CLogger::Print("[%s] CH = 0x%x property [0x%x]: no such channel\n", Name(), static_cast<uint32_t>(ch),
                       property);
        return -1;
    }
    const int forwarded = forwardWrite(r, ch, property, value);
    if (forwarded != kNotForwarded) return forwarded;
    const int kept = keptWrite(r, ch, property, value);
    if (kept != kNotForwarded) return kept;
    const int served = serviceWrite(r, ch, property, value);
    if (served != kNotForwarded) return served;
    if (property >= kAlgoFirst && property <= kAlgoLast) return algoWrite(r, ch, property, value);
    Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", Name(), static_cast<uint32_t>(ch), property);
    return 0;
}

int CDSControllerBase::busClockSet(uint64_t bus, uint32_t hz) {
    CSMBusController* smb = bus < kBuses && CSystemConfigurator::instance
                                ? CSystemConfigurator::instance->SMBInstanceGet(static_cast<uint32_t>(bus))
                                : nullptr;
    if (bus >= kBuses || !smb) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("invalid I2C: [0, %d]\n", static_cast<int>(kBuses - 1));
        return -1;
    }
    smb->SetOutputClockFrequency(hz);
    return 0;
}

// The ids the controller keeps in its members and the channel record.
int CDSControllerBase::keptWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t p, uint32_t v) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CPowerControlService* power = CPowerControlService::instance;
    switch (p) {
        case kFlowTypeOverride:
            // The flow type and, through the resource manager, the channel's
            // statistics mode (3: memory to memory) follow it at the next start.
            r->flowTypeOverride = static_cast<int32_t>(v);
            if (CIspRTResourceManager* rm = CIspRTResourceManager::instance)
                rm->PropertyWrite(static_cast<uint32_t>(ch), CIspRTResourceManager::kPropertyStatsMode, v);
            return 0;
        case kMultiCam:
            if (sc) sc->MultiCamSet(v);
            return 0;
        case kTunablesCheck:
            if (sc) sc->StaticTunablesCheck();
            return 0;
        case kStatDecimation: r->statDecimationOverride = static_cast<int32_t>(v); return 0;
        case kContrastFocus:
            mContrastFocus = v != 0;
            if (CAFBase* af = mImageFlow ? mImageFlow->AFGet(ch) : nullptr) af->PropertyWrite(ch, p, v, -1);
            return 0;
        case kAfWindowDisplay: mAfWindowDisplay = v != 0; return 0;
        case kMsGroupMode: mMsGroupMode = v != 0; return 0;
        case kStrobeHighFrames: CStrobeDriver::strobe_hi_period_frames = v; return 0;
        case kDefaultClock:
            if (sc) sc->DefaultISPClkControlSet(v & 0xFF, v >> 8, true);
            return 0;
        case kStatsMaster:
            if (sc) sc->StatsMasterSet(static_cast<int32_t>(v));
            return 0;
        case kFreqDither: return freqDither(v);
        case kAeCapture:
            if (r->hIC) r->hIC->PropertyWrite(ch, p, v);
            if (CAEBase* ae = mImageFlow ? mImageFlow->AEGet(ch) : nullptr) ae->PropertyWrite(ch, p, v, -1);
            return 0;
        case kToneCurveHold: r->toneCurveHold = v != 0; return 0;
        case kSifUpdate:
            // A streaming channel keeps its interface: the record must go on
            // naming the interface it holds, which later starts are laid against.
            if (r->streaming) {
                CLogger::Print("[%s] ch %llu streams: SIF %u refused\n", Name(), static_cast<unsigned long long>(ch),
                               v);
                return -1;
            }
            if (sc) sc->SifInterfaceUpdate(static_cast<uint32_t>(ch), static_cast<int32_t>(v));
            if (r->hIC) r->hIC->PropertyWrite(ch, p, v);
            return 0;
        case kTemporalScale0: r->bMSTFScale0En = v != 0; return 0;
        case kFusionType:
            r->fusionTypeSet = 1;
            r->fusionType = v;
            return 0;
        case kHighFpsAF:
            r->highFpsAF = v != 0;
            return r->hIC ? static_cast<int>(r->hIC->HighFPSAFConfig(ch, r->highFpsAF && r->contextSwitchMode != 0))
                          : -1;
        case kDirectFocus: mDirectFocus = v != 0; return 0;
        case kHostSbs: r->sbsOverride = static_cast<uint8_t>(v); return 0;
        case kCompressionOverride: r->compressionOverride = static_cast<uint8_t>(v); return 0;
        case kMaxFrameRate: r->maxFrameRateAllowed = v; return 0;
        case kPowerServiceEnable:
            if (power) power->PowerServiceEnable(static_cast<uint8_t>(v & 0xFF));
            return 0;
        case kRetentionCheck:
            if (power) power->PowerServiceEnable(1);
            if (CIspEngineServerRidez::instance) CIspEngineServerRidez::instance->startRetentionValidation(v);
            return 0;
        default: return kNotForwarded;
    }
}

// Only between 301 and 532 MHz, and only a change, moves the clock.
int CDSControllerBase::freqDither(uint32_t v) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc) return 0;
    const uint32_t clock = sc->DefaultISPClkControlGet(), mhz = sc->DefaultISPClkInMHzGet();
    if (mhz < kDitherLowMHz || mhz > kDitherHighMHz || sc->FreqDitherModeGet() == v) return 0;
    sc->FreqDitherModeSet(static_cast<uint16_t>(v & 0xFFFF));
    sc->DefaultISPClkControlSet(clock, mhz, false);
    return 0;
}

// The algorithm control's ids; without it -1. The noise-reduction mode 1
// needs its buffers first: without them nothing is enabled and the answer
// is -1, not a success.
int CDSControllerBase::algoWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t p, uint32_t v) {
    CAlgoControl* algo = mImageFlow ? mImageFlow->AlgoControlGet() : nullptr;
    if (!algo) return -1;
    switch (p) {
        case kAlgoFirst:  // the depth engine's buffers before it is switched on
            if (v != 0) mImageFlow->AllocatePDEBuffers();
            algo->PropertyWrite(ch, p, v);
            return 0;
        case kMbnr: {
            const uint32_t mode = v & 0xF;
            if (mode == 1 && MBNRBuffersRequest(ch, r->fesOutputWidth, r->fesOutputHeight) != 0) return -1;
            return algo->MBNREnable(ch, mode, (v >> 4 & 1) != 0, v >> 8 & 0xF) == 0 ? 0 : -1;
        }
        case kMbnrConfig:
            algo->MBNRConfig(ch, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v >> 16 & 0xF), v >> 20 & 0xF);
            return 0;
        case kAuxPyramid:
        case kAuxPyramidToggle: auxPyramidWrite(*r, *algo, ch, p, v); return 0;
        case kTileGdc:
            if (algo->TileGDCEnable(ch, v & 1, (v >> 1 & 1) != 0, v > 15, v > 255) == 0)
                r->clrBeTileEnable = (v & 0xF) != 0;
            return 0;
        case kYuvReplay: algo->YUVReplayEnable(ch, v != 0); return 0;
        case kCar: algo->CAREnable(ch, v != 0); return 0;
        default: algo->PropertyWrite(ch, p, v); return 0;
    }
}

// 0x1419 turns the pyramid on with its own levels or off; 0x1421 toggles
// it with the levels the record keeps (0 unless 0x1419 set them).
void CDSControllerBase::auxPyramidWrite(sDSCChannelInfo& r, CAlgoControl& algo, uint64_t ch, uint32_t p, uint32_t v) {
    r.auxPyramidFormat = kPyramidFormat;
    r.auxPyramidPackType = kPyramidPackType;
    const bool on = v != 0 && (p == kAuxPyramid || r.auxPyramidEnable == 0);
    if (!on) {
        r.auxPyramidEnable = r.auxPyramidSecond = r.auxPyramidLevels = 0;
    } else if (p == kAuxPyramid) {
        r.auxPyramidEnable = r.auxPyramidSecond = 1;
        r.auxPyramidLevels = kPyramidLevels;
    } else {
        r.auxPyramidEnable = 1;
    }
    algo.AuxSclPyrConfig(ch, on, on && r.auxPyramidSecond != 0, r.auxPyramidLevels, kPyramidFormat, kPyramidPackType);
}

// A read of the channel's filters: true when the id is theirs, answered
// or not (a filter the channel lacks leaves the value word alone).
bool CDSControllerBase::filterRead(uint64_t ch, uint32_t p, uint32_t* value) {
    CImageFlow* flow = mImageFlow;
    sImageFlowChDescr* d = flow ? flow->Ch(ch) : nullptr;
    if (inRanges(kAeReads, p)) {
        if (CAEBase* ae = flow ? flow->AEGet(ch) : nullptr) ae->PropertyRead(ch, p, value);
    } else if (inRanges(kLtmReads, p)) {
        if (d && d->hLTM) d->hLTM->PropertyRead(ch, p, value);
    } else if (inRanges(kLsc, p)) {
        if (lscf::CLSC2* lsc = flow ? flow->LSCGet(ch) : nullptr) lsc->PropertyRead(p, value);
    } else if (inRanges(kAwbReads, p)) {
        if (CAWBBase* awb = flow ? flow->AWBGet(ch) : nullptr) awb->PropertyRead(ch, p, value);
    } else if (inRanges(kAfReads, p)) {
        if (CAFBase* af = flow ? flow->AFGet(ch) : nullptr) af->PropertyRead(ch, p, value);
    } else if (inRanges(kToneReads, p)) {
        if (d && d->hToneCurve) d->hToneCurve->PropertyRead(p, value);
    } else {
        return false;
    }
    return true;
}

int CDSControllerBase::PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) {
    if (!value) return 0;
    if (property >= kMotionFirst && property <= kMotionReadLast) {
        if (CMotionCaptureBase* mc = CMotionCaptureBase::pInstance) mc->PropertyRead(property, value);
        return 0;
    }
    if (inRanges(kSilentReads, property)) return 0;
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return 0;
    if (LensDriverRow(property)) {  // the driver's answer is not the value
        if (CLensCtrlDrv* d = LensController() ? LensController()->LensDriver(ch) : nullptr)
            d->PropertyAccess(property, *value, false);
        return 0;
    }
    const bool capture = inRanges(kCaptureReads, property), lens = inRanges(kLensReads, property);
    if (capture || lens) {
        if (capture && r->hIC) r->hIC->PropertyRead(ch, property, value);
        if (lens)
            if (CLensController* lc = LensController()) lc->PropertyRead(ch, property, value);
        return 0;
    }
    CFrameVault* fv = mImageFlow ? mImageFlow->FrameVaultGet() : nullptr;
    if (VaultRead(property)) return fv ? fv->PropertyRead(static_cast<uint32_t>(ch), property, value) : 0;
    if (filterRead(ch, property, value) || serviceRead(ch, property, value) != kNotForwarded) return 0;
    if (property >= kAlgoFirst && property <= kAlgoLast) {
        if (CAlgoControl* algo = mImageFlow ? mImageFlow->AlgoControlGet() : nullptr)
            algo->PropertyRead(ch, property, value);
        return 0;
    }
    switch (property) {
        case kFlowTypeOverride: *value = r->flowType; return 0;
        case kStatDecimation: *value = (r->decimationFlags[0] & 1u) | (r->decimationFlags[1] & 1u) << 1; return 0;
        case kContrastFocus: *value = mContrastFocus; return 0;
        case kAfWindowDisplay: *value = mAfWindowDisplay; return 0;
        case kMsGroupMode: *value = mMsGroupMode; return 0;
        case kStrobeHighFrames: *value = CStrobeDriver::strobe_hi_period_frames; return 0;
        case kHighFpsAF: *value = r->highFpsAF; return 0;
        case kDirectFocus: *value = mDirectFocus; return 0;
        case 0x6600: {
            uint64_t wide = *value;
            if (CIspRTResourceManager* rm = CIspRTResourceManager::instance) {
                rm->PropertyRead(static_cast<uint32_t>(ch), property, &wide);
                *value = static_cast<uint32_t>(wide);
            }
            return 0;
        }
        default:
            Print("[%s] CH = 0x%x Unsupported property [0x%x]\n", Name(), static_cast<uint32_t>(ch), property);
            return 0;
    }
}
