// What this generation adds to a channel: the records' defaults, the
// extra host pools of a set-up channel (phase-detection shifts, PDC raw,
// FPC data, VIO raw, DaDiv segments, the depth pool of a "BackVavevo"
// camera), the back end's controller pools, the flow type and statistics
// decimation a configuration asks for, and the local raw streaming buffer
// count.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_procs.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"

namespace {

constexpr unsigned long kMaxBuffers = 16;
constexpr uint32_t kPdeShiftsFirst = 12, kPdeShiftsLast = 17, kDepthPool = 29;
constexpr unsigned long kDepthBytes = 32316, kDepthAlignment = 64, kDepthStride = 1;
constexpr uint64_t kVideoDummyId = 33;
constexpr int kVideoDummyBuffers = 128;
constexpr unsigned long kGenProIODescrBytes = 296, kGenProcInfoBytes = 176, kBackEndAlignment = 64;
constexpr uint32_t kBackEndBuffers = 8;
constexpr uint32_t kNoOverride = 0xFF, kIrChannel = 3, kDirectFlow = 3;
// The raw DMA crop of every channel but the infrared one aligns to 16 pixels.
constexpr uint16_t kNonIrDmaAlignX = 16;
constexpr uint32_t kFakeSensor = 0xBEEF, kStatsModeM2M = 1;
constexpr uint32_t kDirectConnection = 4, kConfigDirectAt = 76, kConfigBytes = 512;

struct sGenerationPool {
    uint32_t k;
    const char* name;
};
constexpr sGenerationPool kChannelPools[] = {
    {22, "CapturePDCRaw"}, {23, "CaptureFPCData"}, {24, "VIORaw"}, {25, "DaDivSeg"}};

CSensorTuningParam* tuningOf(uint64_t ch) {
    CTuningParamService* t = CTuningParamService::instance;
    return t ? t->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
}

bool backVavevo(uint64_t ch) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* link = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(ch)) : nullptr;
    return link && strncmp(link->name, "BackVavevo", sizeof link->name) == 0;
}

}  // namespace

void CDSControllerRidez::GenerationDefaults() {
    for (uint64_t c = 0; c < mChannelCount; ++c) {
        sDSCChannelInfo* r = Channel(c);
        r->flowTypeOverride = r->statDecimationOverride = -1;
        r->flowType = 1;
        r->decimationFlags[0] = r->decimationFlags[1] = 0;
        r->sbsEnable = 0;
        r->sbsOverride = kNoOverride;
        r->fesHShift = 0;
        r->nonIRChannel = 0;
        r->compressionOverride = kNoOverride;
    }
}

// ---- pools

void CDSControllerRidez::GenerationPoolsCreate(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return;
    CBufferPoolDynamic** pools = info->bufferPools;
    const int ch = static_cast<int>(info->channel);
    char n[kObjectNameBytes];
    const auto make = [&](uint32_t k, const char* name, int number) {
        if (pools[k]) return;  // a channel set up twice keeps its pools
        pools[k] = new CBufferPoolDynamic(NameAppend(n, name, number), this, mPoolManager, mSharedCached,
                                          poolId(info, k), kMaxBuffers, false, false, false, false);
    };
    // The shift pools are numbered by their table index, not the channel.
    for (uint32_t k = kPdeShiftsFirst; k <= kPdeShiftsLast; ++k) make(k, "PDEShifts", static_cast<int>(k));
    for (const sGenerationPool& p : kChannelPools) make(p.k, p.name, ch);
    if (backVavevo(info->channel) && !pools[kDepthPool]) {
        const unsigned long size = kDepthBytes, alignment = kDepthAlignment, stride = kDepthStride;
        pools[kDepthPool] = new CBufferPoolDynamic(NameAppend(n, "VavevoDepth", ch), this, mPoolManager, mSharedCached,
                                                   poolId(info, kDepthPool), kMaxBuffers, 1, &size, &alignment, &stride,
                                                   false, false, false, true);
    }
}

// Only the shift pools are this layer's to delete; the others go with the
// channel's pool table.
void CDSControllerRidez::GenerationPoolsDelete(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return;
    for (uint32_t k = kPdeShiftsFirst; k <= kPdeShiftsLast; ++k) {
        delete info->bufferPools[k];
        info->bufferPools[k] = nullptr;
    }
}

void CDSControllerRidez::BackEndPoolsCreate() {
    char n[kObjectNameBytes];
    const unsigned long io = kGenProIODescrBytes, info = kGenProcInfoBytes, alignment = kBackEndAlignment, stride = 0;
    if (!mGenProIODescr)
        mGenProIODescr = new CBufferPoolStatic(NameAppend(n, "ControllerGenProIODescrBP"), this, kBackEndBuffers, 1,
                                               &io, &alignment, &stride);
    if (!mVideoDummy)
        mVideoDummy = new CVideoBufferPoolDynamicDummy("BPVideoDummy", this, mPoolManager, mSharedCached, kVideoDummyId,
                                                       kVideoDummyBuffers, false);
    if (!mGenProcInfo)
        mGenProcInfo = new CBufferPoolStatic(NameAppend(n, "ControllerGenProcInfo"), this, kBackEndBuffers, 1, &info,
                                             &alignment, &stride);
}

void CDSControllerRidez::BackEndPoolsDelete() {
    delete mGenProIODescr;
    delete mVideoDummy;
    delete mGenProcInfo;
    mGenProIODescr = nullptr;
    mVideoDummy = nullptr;
    mGenProcInfo = nullptr;
}

// ---- configuration selection

namespace {
constexpr uint32_t kRenderedRawPool = 20, kPdcRawPool = 22, kFpcDataPool = 23;

uint64_t u32Of(const uint8_t* c, uint32_t at) {
    uint32_t v;
    memcpy(&v, c + at, sizeof v);
    return v;
}
}  // namespace

// A configuration without a phase-detection correction raw or focus-pixel
// data leaves those pools as they were: a plane of 0 bytes would take the
// rendered raw's layout from pool 20 and let the host lend to an empty one.
void CDSControllerRidez::ConfigurationRecordTaken(sDSCChannelInfo* r, const uint8_t* c) {
    if (!r || !r->bufferPools || !c) return;
    const uint64_t stride = (2 * u32Of(c, cfgrecord::kPdcRawWidthAt) + 63) & ~uint64_t{63};
    const uint64_t pdc = stride * u32Of(c, cfgrecord::kPdcRawHeightAt);
    if (pdc)
        for (uint32_t k : {kRenderedRawPool, kPdcRawPool})
            poolConfigure1(r->bufferPools[k], pdc, kRawAlignment, stride);
    const uint64_t fpc = u32Of(c, cfgrecord::kFpcDataBytesAt);
    if (fpc) poolConfigure1(r->bufferPools[kFpcDataPool], fpc, kMetaDataAlignment, fpc);
}

// ---- flow type and decimation

// The direct connection of the configuration's capture record (byte 76).
uint32_t CDSControllerRidez::FlowConnectionOf(const sDSCChannelInfo& info) {
    alignas(8) uint8_t c[kConfigBytes] = {};
    if (!info.hIC ||
        info.hIC->ConfigurationGet(info.channel, info.configIndex, reinterpret_cast<sCICConfigurationGet*>(c),
                                   static_cast<uint32_t>(-1)) != 0)
        return kDirectFlow;
    return c[kConfigDirectAt] ? kDirectConnection : kDirectFlow;
}

// The flow type: the host's override, else the direct flow (3) for the
// fake sensor or a channel without tuning, else the tuning's pre-scale
// record's (its third word), direct again when the statistics of the
// configuration pass through memory.
uint32_t CDSControllerRidez::FlowTypeOf(const sDSCChannelInfo& info, CSensorTuningParam* t) {
    if (info.flowTypeOverride != -1) return static_cast<uint32_t>(info.flowTypeOverride) & 0xF;
    if (info.sensorId == kFakeSensor || !t) return kDirectFlow;
    const uint32_t* preScale = t->IspConfigurationParamGet(static_cast<uint16_t>(info.configIndex));
    uint32_t type = preScale ? preScale[2] : kDirectFlow;
    if (CIspRTResourceManager* rm = CIspRTResourceManager::instance) {
        const uint32_t ch = static_cast<uint32_t>(info.channel);
        rm->GetStatsIndex(ch);
        if (rm->GenerateStatsModeForConfigIndex(ch, info.configIndex) == kStatsModeM2M) type = kDirectFlow;
    }
    return type;
}

int CDSControllerRidez::DetermineFlowType(sDSCChannelInfo* info) {
    if (!info) return -1;
    const uint64_t ch = info->channel;
    CSensorTuningParam* t = tuningOf(ch);
    if (t) {
        info->useSecondaryStatAF = t->UseSecondaryStatAF() != 0;
        info->sbsEnable = info->sbsOverride == kNoOverride ? t->EnableSBS(static_cast<uint16_t>(info->configIndex)) != 0
                                                           : info->sbsOverride != 0;
    }
    if (info->hIC) {
        info->hIC->AFStatConfig(ch, info->useSecondaryStatAF);
        info->hIC->SBSEnable(ch, info->sbsEnable);
    }
    info->flowConnection = FlowConnectionOf(*info);
    info->secondaryStatAF = info->useSecondaryStatAF;
    CropOptionRead(*info);
    info->flowType = FlowTypeOf(*info, t);
    if (mFlow) mFlow->StreamingModeSet(ch, info->flowType, info->secondaryStatAF, false);
    info->nonIRChannel = ch != kIrChannel;
    // Algorithm control's raw scaler pair reads the front end's column
    // shift and whether the channel is a colour one.
    if (CAlgoControl* a = ImageFlow() ? ImageFlow()->AlgoControlGet() : nullptr)
        a->DualRsclEnable(ch, info->fesHShift != 0, info->nonIRChannel != 0);
    if (info->nonIRChannel) info->cropOption.dmaAlignX = kNonIrDmaAlignX;
    if (info->statDecimationOverride != -1) {
        info->decimationFlags[0] = info->statDecimationOverride & 1;
        info->decimationFlags[1] = info->statDecimationOverride >> 1 & 1;
    } else if (t) {
        uint8_t a = 0, b = 0;
        t->StatDecimationGet(static_cast<uint16_t>(info->configIndex), static_cast<uint16_t>(info->frameRate), &a, &b,
                             info->flowType == kDirectFlow);
        info->decimationFlags[0] = a != 0;
        info->decimationFlags[1] = b != 0;
    } else {
        info->decimationFlags[0] = info->decimationFlags[1] = 0;
    }
    return UpdateDecimationConfig(ch);
}

namespace {

// 24.8 frame-rate classes of the decimation tables.
struct sRateClass {
    uint32_t column;
    float rate;
    bool class120;
};

sRateClass rateClass(uint32_t r) {
    if (r >= 30977) return {1, 240.0f, false};
    if (r >= 15617) return {3, 120.0f, true};
    if (r >= 7937) return {2, 60.0f, false};
    return {0, 30.0f, false};
}

}  // namespace

int CDSControllerRidez::UpdateDecimationConfig(uint64_t ch) {
    CPipelineDecimationService* d = CPipelineDecimationService::instance;
    sDSCChannelInfo* info = Channel(ch);
    if (!d || !info) return -1;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const auto rateOf = [&](uint64_t c) {
        const sDSCChannelInfo* r = Channel(c);
        const bool ownMaster = sc && sc->MasterChannelGet(static_cast<uint32_t>(c)) == static_cast<int32_t>(c);
        const uint32_t k = ownMaster ? 1 : r->frameSkipRatio;
        return k ? r->frameRate / k : r->frameRate;
    };
    const uint32_t own = rateOf(ch);
    const sRateClass cls = rateClass(own);
    uint32_t n = 0, at30 = 0, at60 = 0;
    uint64_t sum = 0;
    bool ungrouped = true, depthIn = false, irIn = false;
    for (uint64_t c = 0; c < mChannelCount; ++c) {
        if (!(mSessionChannelMask >> c & 1)) continue;
        if (c == 5) {
            depthIn = true;
            continue;
        }
        if (c == kIrChannel) irIn = true;
        const sDSCChannelInfo* r = Channel(c);
        if (!r->streaming) continue;
        ++n;
        if (mSyncGroup[c] != 0xFF) ungrouped = false;
        const uint32_t rc = rateOf(c);
        sum += rc;
        if (rc >= 7425 && rc <= 7935) ++at30;
        if (rc >= 15105 && rc <= 15615) ++at60;
    }
    int unused = -1, table = -1, res;
    const auto slot = [&](uint32_t id, uint32_t period) {
        unused = table = -1;
        return d->AddOrModifyOneConfig(id, static_cast<uint32_t>(ch), 1, period, unused, table);
    };
    float tableRate = cls.rate;
    if (ungrouped && n > 1u + (irIn ? 1u : 0u) && sum >= 15617) {
        tableRate = 240.0f;
        res = d->ChooseCurConfigTable(static_cast<uint32_t>(ch), 4, {tableRate});
        if (n == 3 && at30 == 3)
            for (uint32_t id : {21u, 23u, 25u}) res = slot(id, 16);
    } else if (n >= 3 && (irIn || depthIn) && at60 >= 3) {
        tableRate = 60.0f;
        res = d->ChooseCurConfigTable(static_cast<uint32_t>(ch), 5, {tableRate});
    } else {
        res = d->ChooseCurConfigTable(static_cast<uint32_t>(ch), cls.column, {tableRate});
        if (cls.class120 && ch == 2) res = slot(8, 1);
    }
    if (mPreviewFrameRate != mPreviewRateReference) {
        const uint32_t preview = mPreviewFrameRate >> 8;
        const uint32_t period = own > mPreviewFrameRate && preview ? static_cast<uint32_t>(tableRate / preview) : 1;
        res = slot(17, period ? period : 1);
    }
    return res;
}

// ---- local raw streaming buffers

uint64_t CDSControllerRidez::LocalStreamingBufferCountGet(sDSCChannelInfo* info, bool shared, uint64_t* fepCount,
                                                          uint64_t* extraCount, uint64_t* sifrCount) {
    if (!info) return 0;
    const bool sifr = info->dmaCropVerticalOff != 0;
    const int64_t d = !sifr ? 6 : info->cameraControlMode == 1 ? 4 + (info->multiCamWords[1] != 0 ? 1 : 0) : 5;
    const bool vhdr = info->vhdrEnabled != 0;
    int64_t f = vhdr ? 6 : 5;
    const uint32_t rate = info->maxFrameRateAllowed ? info->maxFrameRateAllowed : info->frameRate;
    const int64_t g = static_cast<int64_t>(info->frameVaultDepth);
    int64_t h = g + (vhdr ? 6 : d), m = 5;
    if (rate >> 11 >= 15) {
        h += 4;
    } else if (rate >> 8 >= 59) {
        const bool many = shared && GetNumberOfChannelsInSync(info->channel) >= 3;
        h += many ? 4 : 3;
        if (shared) f += many ? 4 : 3;
        m = many ? 9 : 8;
    }
    int64_t extra = 0, x = 0, fep;
    if (!shared) {
        fep = m > h ? m : h;
    } else {
        const int64_t v = info->sharingDivider ? info->sharingDivider : 1;
        const uint8_t gr = info->channel < kMaxChannels ? mSyncGroup[info->channel] : 0xFF;
        const uint32_t mask = gr < 3 ? mSyncGroupMask[gr] : 0;
        int64_t a, bc, cc;
        if (mMultiCamSession && mask) {
            a = __builtin_popcount(mask);
            bc = v > 1 ? info->multiCamWords[0] : a - 1;
            cc = v > 1 ? (info->multiCamWords[1] > 1 ? info->multiCamWords[1] : 1) : a;
        } else {
            a = 2;
            bc = v < 2 ? 1 : 0;
            cc = bc + 1;
        }
        const int64_t b = static_cast<uint8_t>(bc), vv = a - b - 1, o = g * (cc - 1);
        const auto up = [&](int64_t q) {
            return static_cast<int64_t>(ceilf(static_cast<float>(q) / static_cast<float>(v)));
        };
        extra = up(h) * vv + o + (b ? d * b : 0);
        x = up(h) * vv + o + (b ? 2 * b : 0);
        const int64_t p = f + (up(f) * vv + (b ? m * b : 0)), q = h + extra - g * cc;
        fep = p > q ? p : q;
    }
    int64_t y = g + 2;
    if (sifr && info->multiCamWords[1] != 1) y += x;
    Print("%s:ch=%ld, bufferCount: %zu+%zu, fepBufCount=%ld, bufferCountSifr %ld, %.2f/%.2f fps\n",
          "LocalStreamingBufferCountGet", static_cast<long>(info->channel), static_cast<size_t>(extra),
          static_cast<size_t>(h), fepCount ? static_cast<long>(fep) : 0L, static_cast<long>(y), info->frameRate / 256.0,
          info->maxFrameRateAllowed / 256.0);
    const auto clamp = [](int64_t v) { return v < 0 ? 0ull : static_cast<unsigned long long>(v); };
    if (fepCount) *fepCount = clamp(fep);
    if (extraCount) *extraCount = clamp(extra);
    if (sifrCount && sifr) *sifrCount = clamp(y);
    return clamp(extra + h);
}

// ---- sensor interfaces

// The latency tolerance of the channel's interface in both banks and the
// side band's latency on the serial link. The queues are sized at the
// controller's Setup (the resource manager keeps no dynamic queues here).
void CDSControllerRidez::SensorInterfacesConfig(sDSCChannelInfo* info) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!info || !sc) return;
    const uint32_t ch = static_cast<uint32_t>(info->channel);
    const sConnectivity* link = sc->ConnectivitiesGet(ch);
    if (!link) return;
    if (link->sif != -1)
        if (CConfigDrv* drv = CConfigDrv::Instance(nullptr))
            for (uint32_t bank = 0; bank < 2; ++bank)
                drv->SIFLatencyToleranceFactorSet(static_cast<uint64_t>(link->sif), bank,
                                                  sc->SIFLatencyToleranceGet(ch));
    CLPDP* lpdp = sc->LPDPInstanceGet();
    if (!lpdp || link->sideBand == -1) return;
    const uint32_t latency = sc->SidebandLatencyGet(ch);
    if (latency) lpdp->SidebandLatencySet(link->sideBand, static_cast<int>(latency));
    else if (DbgLevel() >= kDbgLevelError)
        CLogger::Error("ERR: ", "controller/target/Ridez/CDSControllerRidez", 0,
                       "ch%zu: invalid sideband latency %d %d\n", static_cast<size_t>(ch), 0, 0);
}

// ---- shared temporal-filter references and the statistics pipe

bool CDSControllerRidez::ShouldEnableSharedCTFPool(const sDSCChannelInfo*) {
    constexpr uint32_t kDepthBit = 1u << 5, kSessionEnded = 3;
    uint32_t n = mSessionCount;
    for (uint32_t i = 0; i < 3 && i < mSessionCount; ++i)
        if ((mSessionDescriptor[i].channelMask & kDepthBit) && mSessionDescriptor[i].word == 1 && n) --n;
    return mSessionMode < kSessionEnded && mSyncSessionCount == 1 && n == 1;
}

// The statistics learn the sensor's phase-detection pixels and the
// configuration's pre-scale (the shifts of the tuning's pre-scale record:
// factors in 16.16, the largest input the sensor window shifted alike).
int CDSControllerRidez::FEStatPipeInit(uint64_t ch, uint32_t, CAlgoControlFEStat* stat) {
    constexpr uint32_t kCamProcOffline = 2, kShiftBits = 0x1F, kUnity = 0x10000;
    sDSCChannelInfo* r = Channel(ch);
    if (!r || r->camProcMode == kCamProcOffline) return 0;
    CDSControllerRilo::FEStatPipeInit(ch, 0, stat);
    if (!stat) return 0;
    sPDAFSensor sensor;
    static_assert(sizeof sensor.bytes == sizeof r->pdafSensor);
    memcpy(sensor.bytes, r->pdafSensor, sizeof sensor.bytes);
    const int result = stat->PDPInfoSet(sensor);
    CSensorTuningParam* t = CTuningParamService::instance ? tuningOf(ch) : nullptr;
    const uint32_t* preScale = t ? t->IspConfigurationParamGet(static_cast<uint16_t>(r->configIndex)) : nullptr;
    if (preScale) {
        const uint32_t sh = preScale[0] & kShiftBits, sv = preScale[1] & kShiftBits;
        stat->PreScaleSet(kUnity >> sh, kUnity >> sv, static_cast<uint16_t>((r->sensorOutputRect.width >> sh) & 0xFFFF),
                          static_cast<uint16_t>((r->sensorOutputRect.height >> sv) & 0xFFFF));
    }
    return result;
}

// ---- processing windows

// The sensor output for the Bayer processor; the front end's output for
// the noise-and-colour processor (its side-by-side half), narrowed to the
// statistics tile window (thousandths) when the sensor word asks.
int CDSControllerRidez::ProcWindowRegionSet(uint64_t ch, uint32_t) {
    constexpr uint32_t kTileWindowSensor = 2, kPerMille = 1000;
    const sDSCChannelInfo* r = Channel(ch);
    const sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !x || !mBayerProc || !mNoiClrProc) return 0;
    const uint32_t w = r->sensorOutputRect.width, h = r->sensorOutputRect.height;
    sBTRect region{0, 0, w, h};
    for (int k : {0, 6, 5, 3, 4}) mBayerProc->ComponentRegionSet(ch, k, &region, true);
    mBayerProc->RNFOptCenterSet(ch, static_cast<uint16_t>(w / 2), static_cast<uint16_t>(h / 2));
    const auto narrow = [&](sBTRect& q) {
        if (r->hwSensorWord != kTileWindowSensor) return;
        const uint64_t qw = q.width, qh = q.height;
        q.x += static_cast<uint32_t>(qw * x->tileRect[0] / kPerMille);
        q.y += static_cast<uint32_t>(qh * x->tileRect[1] / kPerMille);
        q.width = static_cast<uint32_t>(qw * x->tileRect[2] / kPerMille);
        q.height = static_cast<uint32_t>(qh * x->tileRect[3] / kPerMille);
    };
    if (!r->sbsEnable) region.width = r->fesOutputWidth, region.height = r->fesOutputHeight;
    narrow(region);
    mNoiClrProc->ComponentRegionSet(ch, 18, &region, true);
    const uint32_t halve = r->sbsEnable ? 1 : 0;
    region = {0, 0, uint32_t{r->fesOutputWidth} >> halve, uint32_t{r->fesOutputHeight} >> halve};
    mNoiClrProc->ComponentRegionSet(ch, 4, &region, true);
    mNoiClrProc->ComponentRegionSet(ch, 8, &region, true);
    narrow(region);
    const int result = mNoiClrProc->ComponentRegionSet(ch, 12, &region, true);
    if (r->hwSensorMode == 1) VisionResizeDefaults(*r);
    return result;
}

// A vision resizer the host did not size gives 216 x 256, and without a
// crop reads the largest centred window of the sensor output of that
// shape (even corner and size).
void CDSControllerRidez::VisionResizeDefaults(const sDSCChannelInfo& r) {
    constexpr uint16_t kWidth = 216, kHeight = 256;
    sDSCChannelInfoRilo* x = RiloChannel(r.channel);
    if (!x) return;
    if (!x->rawResizeOutWidth || !x->rawResizeOutHeight) {
        x->rawResizeOutWidth = kWidth, x->rawResizeOutHeight = kHeight;
        if (x->visionResize) x->visionResize->OutputSizeSet(kWidth, kHeight);
    }
    sDSCRect& c = x->rawResizeInputCrop;
    if (c.width && c.height) return;
    const uint32_t sw = r.sensorOutputRect.width, sh = r.sensorOutputRect.height;
    const float ow = x->rawResizeOutWidth, oh = x->rawResizeOutHeight;
    const float s = std::min(static_cast<float>(sw) / ow, static_cast<float>(sh) / oh);
    c.width = static_cast<uint32_t>(s * ow) & ~1u;
    c.height = static_cast<uint32_t>(s * oh) & ~1u;
    c.x = (sw - c.width) / 2 & ~1u;
    c.y = (sh - c.height) / 2 & ~1u;
    const sBTRect crop{c.x, c.y, c.width, c.height};
    if (x->visionResize) x->visionResize->InputCropSet(&crop);
}

// ---- a reprocessed frame's configuration

namespace {

// A section of the metadata whose offset word is at `offsetAt`, when its
// first `need` bytes lie inside the metadata.
bool metaSection(const uint8_t* meta, uint64_t bytes, uint32_t offsetAt, uint64_t need, uint64_t* start) {
    if (!meta || offsetAt + 4 > bytes) return false;
    uint32_t o;
    memcpy(&o, meta + offsetAt, sizeof o);
    if (o == 0 || o + need > bytes) return false;
    *start = o;
    return true;
}

}  // namespace

// The side-by-side switch of the frame section, the noise-reduction use
// cases and the raw noise filter's strength of the processing section,
// each read only inside the metadata; the algorithm control takes them
// with the switch and the preview output.
int CDSControllerRidez::RawReprocessConfigurationUpdate(sDSCChannelInfo* info, const uint8_t* meta, uint64_t bytes,
                                                        bool force) {
    constexpr uint32_t kFrameAt = 20, kSbsByte = 605, kProcessingAt = 48, kUseCasesAt = 244, kUseCaseBytes = 16;
    constexpr uint32_t kUseCaseAt = 24, kUseCaseByte = 4188, kStrengthByte = 66, kLevels = 5, kPairsAt = 5;
    constexpr uint16_t kUseCasesVersion = 1818;
    if (!info || !meta) return -1;
    const uint64_t ch = info->channel;
    CAlgoControl* algo = Algo();
    int res = 0;
    uint64_t s;
    const uint32_t useCase =
        metaSection(meta, bytes, kUseCaseAt, kUseCaseByte + 1, &s) ? meta[s + kUseCaseByte] != 0 : 1;
    if (metaSection(meta, bytes, kFrameAt, kSbsByte + 1, &s) && (meta[s + kSbsByte] != 0) != (info->sbsEnable != 0)) {
        info->sbsEnable = meta[s + kSbsByte] != 0;
        force = true;
    }
    uint16_t version = 0;
    if (bytes >= 2) memcpy(&version, meta, sizeof version);
    if (version >= kUseCasesVersion && metaSection(meta, bytes, kProcessingAt, kUseCasesAt + 3 * kUseCaseBytes, &s)) {
        int buffers = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint8_t* e = meta + s + kUseCasesAt + kUseCaseBytes * i;
            uint32_t mode;
            memcpy(&mode, e, sizeof mode);
            if (mode == 1)
                buffers |=
                    ImageFlow() ? ImageFlow()->RequestMBNRBuffers(ch, info->fesOutputWidth, info->fesOutputHeight) : -1;
            res |= buffers;
            if (!algo) continue;
            if (buffers == 0) res |= algo->MBNREnable(ch, mode, e[4] != 0, i);
            for (uint32_t j = 0; j < kLevels; ++j)
                res |= algo->MBNRConfig(ch, e[kPairsAt + 2 * j], e[kPairsAt + 2 * j + 1], static_cast<uint8_t>(j), i);
        }
    }
    if (algo && metaSection(meta, bytes, kProcessingAt, kStrengthByte + 1, &s))
        res |= algo->RNFStrengthSet(ch, meta[s + kStrengthByte], useCase);
    if (info->hIC) res |= info->hIC->SBSEnable(ch, info->sbsEnable) == 0 ? 0 : -1;
    if (algo) res |= algo->SBSEnable(ch, info->sbsEnable != 0) | algo->OutputStreamEnable(ch, 0, true, 0);
    return res | CDSControllerRilo::RawReprocessConfigurationUpdate(info, meta, bytes, force);
}
