// A channel's host pools and processing pipes: the base half of channel
// set-up and tear-down, buffer return and recycling, the raw input layout,
// the host's pool configuration and pool report, the statistics pixel
// output, the local streaming buffer count and the preview scaler.
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "ziv/thread.h"

namespace {

constexpr const char* kSource = "common/controller/target/CDSControllerBase";
constexpr unsigned long kMaxBuffers = 16;
constexpr uint32_t kFdInputWidth = 448, kFdInputHeight = 336;
constexpr uint32_t kUnityZoom = 1024, kUnityGain = 0x4000, kNoSensorBayer = 3;
constexpr uint32_t kRecycleSteps = 33, kRecycleStepsQuiet = 10, kRecycleStepUs = 3000, kRecycleStepMs = 3;
constexpr uint32_t kPoolInfoConstant = 0x100000;
constexpr uint32_t kChipIdSeparateRaw = 5;
constexpr uint32_t kPoolNumberAt = 12, kSingleSizeAt = 16, kSingleStrideAt = 20, kPlanesAt = 16, kPlaneBytes = 32,
                   kAlignmentAt = 144, kPlaneCountAt = 148, kCompressionKindAt = 152;

struct sPoolRow {
    uint32_t k;
    const char* name;
    bool synced;  // the second framework flag
};

// Created in this order; the metadata, face-detection and depth pools get
// their one plane at creation, the image pools are laid out later.
constexpr sPoolRow kPools[] = {
    {0, "BPMeta", false},           {8, "FullResMeta", true},   {2, "BPFaceDet", false},
    {28, "DepthMeta", false},       {3, "SensorRaw", true},     {31, "SensorRawSIFR", true},
    {5, "RawProc", false},          {18, "RawProc", false},     {1, "Preview", true},
    {9, "PreviewScl1", true},       {6, "YCCProcDMA", true},    {7, "CaptureOutput", true},
    {19, "CaptureOutputYCC", true}, {20, "RenderedRaw", false}, {21, "VisionResizeRaw", false},
    {26, "splitPD", true},
};

uint32_t roundUp64(uint64_t v) { return static_cast<uint32_t>((v + 63) & ~63ull); }
uint32_t rawStride(uint32_t bytesPerPixel, uint32_t width) { return ((bytesPerPixel * width + 63) & ~63u) & 0x3FFFFu; }
uint32_t get32(const uint8_t* m, uint32_t at) { return camera_bytes::get32(m + at); }
uint16_t get16(const uint8_t* m, uint32_t at) { return camera_bytes::get16(m + at); }
void put32(uint8_t* m, uint32_t at, uint32_t v) { camera_bytes::put32(m + at, v); }
void put16(uint8_t* m, uint32_t at, uint16_t v) { camera_bytes::put16(m + at, v); }

}  // namespace

void CDSControllerBase::poolConfigure1(CBufferPoolDynamic* pool, unsigned long size, unsigned long alignment,
                                       unsigned long stride) {
    if (pool) pool->Configure(1, &size, &alignment, &stride);
}

// ---- set-up and tear-down

namespace {

void setupDefaults(sDSCChannelInfo* r) {
    r->standby = r->stopToStandby = 0;
    r->aeEnable = 1;
    r->aeSuspended = 0;
    r->awbEnable = 1;
    r->ltmEnable = 1;
    r->highFpsAF = r->toneCurveHold = r->visControl = 0;
    r->autoFrameSkip = 1;
    r->channelSetUp = 1;
    r->frameSkipRatio = 0;
    r->sharingDivider = 1;
    r->yccCropAlign = r->zoomReceived = r->crop1xChanged = 0;
    r->fdInputWidth = kFdInputWidth;
    r->fdInputHeight = kFdInputHeight;
    for (uint32_t& z : r->pendingZoom) z = kUnityZoom;
    for (uint32_t& z : r->pendingRatios) z = kUnityZoom;
    // The configuration's selection reads the sensor's description again.
    memset(r->pdafSensor, 0, sizeof r->pdafSensor);
}

// The horizontal and vertical field-of-view deltas of the platforms whose
// wide cameras differ.
void fovDelta(sDSCChannelInfo* r) {
    r->fovDeltaH = 1024;
    r->fovDeltaV = 2048;
    const bool main = r->channel < 2;
    switch (FW_platformID) {
        case 145:
        case 161:
        case 172:
        case 173:
        case 194:
        case 195:
        case 226:
            if (main) r->fovDeltaH = 2048;
            break;
        case 227:
            if (main) r->fovDeltaH = 2560;
            break;
        case 231:
        case 232:
            if (main) r->fovDeltaH = 3072;
            break;
        case 162:
        case 164: r->fovDeltaH = 1843; break;
        default: break;
    }
}

}  // namespace

// The sensor's identity, colour order and channel gains from the hardware
// information; factors outside 0.8-1.2 are taken as unity.
namespace {
void sensorInfoTake(sDSCChannelInfo* info, const uint8_t* hw) {
    info->sensorId = 0;
    info->bayerOrder = kNoSensorBayer;
    info->gainCorrection[0] = info->gainCorrection[1] = kUnityGain;
    if (!hw || !hw[hwinfo::kSensorDataAt]) return;
    uint16_t firstPixel, g[2];
    memcpy(&firstPixel, hw + hwinfo::kFirstPixelAt, sizeof firstPixel);
    memcpy(g, hw + hwinfo::kGainFactorsAt, sizeof g);
    memcpy(&info->sensorId, hw + hwinfo::kSensorIdAt, sizeof info->sensorId);
    info->bayerOrder = BayerFirstPixelConvert(firstPixel);
    if (CTuningParamService* t = CTuningParamService::instance)
        if (CSensorTuningParam* p = t->ChannelParam(static_cast<uint32_t>(info->channel)))
            info->ispZoomBypass = p->SupportIspZoomBypass() ? 1 : 0;
    constexpr uint16_t kLowest = 13107, kHighest = 19661;
    const bool inRange = g[0] >= kLowest && g[0] <= kHighest && g[1] >= kLowest && g[1] <= kHighest;
    for (uint32_t i = 0; i < 2; ++i) info->gainCorrection[i] = (1u << 28) / (inRange ? g[i] : kUnityGain);
    if (info->hwSensorMode == 1 || info->hwSensorMode == 3) info->awbEnable = 0;
}

// Split phase detection is on where the sensor reports a data size.
void splitPDTake(sDSCChannelInfo* info, const uint8_t* hw) {
    uint32_t size = 0;
    uint16_t count = 0;
    if (hw) {
        memcpy(&size, hw + hwinfo::kSplitPDSizeAt, sizeof size);
        memcpy(&count, hw + hwinfo::kSplitPDCountAt, sizeof count);
    }
    info->splitPDEnable = size != 0;
    info->splitPDSize = size;
    info->splitPDCount = count;
}
}  // namespace

int CDSControllerBase::ChannelSetupBase(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return -1;
    const uint64_t ch = info->channel;
    if (info->controllerMetaPool) {  // a second set-up would leak the first one's pools
        CLogger::Print("%s: ch%llu is set up already\n", Name(), static_cast<unsigned long long>(ch));
        return -1;
    }
    setupDefaults(info);
    if (!info->hIC && mImageFlow) info->hIC = mImageFlow->ICGet(ch);
    alignas(8) uint8_t hw[hwinfo::kBytes] = {};
    const int result =
        info->hIC ? static_cast<int>(info->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false)) : -1;
    sensorInfoTake(info, result == 0 ? hw : nullptr);
    splitPDTake(info, result == 0 ? hw : nullptr);
    uint32_t focusCaps = 0;
    if (result == 0) memcpy(&focusCaps, hw + hwinfo::kFocusCapabilityAt, sizeof focusCaps);
    info->hasFocus = focusCaps & 1;

    const uint64_t meta = info->hIC ? info->hIC->MetaDataSizeGet(ch) : 0;
    char n[kObjectNameBytes];
    for (const sPoolRow& p : kPools) {
        unsigned long size = 0, alignment = kMetaDataAlignment, stride = 0;
        unsigned long planes = 0;
        if (p.k == 0 || p.k == 8) {
            size = roundUp64(meta);
            planes = 1;
            stride = p.k == 8 ? 1 : 0;
        } else if (p.k == 2) {
            size = FlowFDBufferOutputSize();
            planes = 1;
        } else if (p.k == 28) {
            size = roundUp64(mImageFlow ? mImageFlow->GetDepthMetaDataBufferSize(ch) : 0);
            planes = 1;
        }
        NameAppend(n, p.name, static_cast<int>(ch));
        info->bufferPools[p.k] =
            planes ? new CBufferPoolDynamic(n, this, mPoolManager, mSharedCached, poolId(info, p.k), kMaxBuffers, 1,
                                            &size, &alignment, &stride, false, p.synced, false, false)
                   : new CBufferPoolDynamic(n, this, mPoolManager, mSharedCached, poolId(info, p.k), kMaxBuffers, false,
                                            p.synced, false, false);
    }
    for (uint64_t k = 0; mImageFlow && k < kPoolsPerChannel; ++k)
        mImageFlow->BindDynamicBufferPool(ch, static_cast<CImageFlowDynamicPooID>(k), info->bufferPools[k]);

    info->pipeReprocess = new CPipe(NameAppend(n, "PipeReprocess", static_cast<int>(ch)), this, 16);
    info->pipeGeneralProcess = new CPipe(NameAppend(n, "GeneralProcessPipe", static_cast<int>(ch)), this, 8);
    info->pipeStereoDepthGP = new CPipe(NameAppend(n, "StereoDepthGPPipe", static_cast<int>(ch)), this, 8);
    info->pipeUserAgentGP = new CPipe(NameAppend(n, "UserAgentGPGP", static_cast<int>(ch)), this, 8);
    FlowBind(ch);
    info->pipeOfflineFD = new CPipe(NameAppend(n, "PipeOfflineFD", static_cast<int>(ch)), this, 5);
    info->pipeOfflineFDDcn = new CPipe(NameAppend(n, "PipeOfflineFDDcn", static_cast<int>(ch)), this, 5);
    if (mImageFlow) {
        mImageFlow->BindInput(ch, 0, info->pipeReprocess);
        mImageFlow->BindInput(ch, 3, info->pipeGeneralProcess);
        mImageFlow->BindInput(ch, 6, info->pipeStereoDepthGP);
        mImageFlow->BindInput(ch, 4, info->pipeUserAgentGP);
        mImageFlow->BindInput(ch, 1, info->pipeOfflineFD);
        mImageFlow->BindInput(ch, 5, info->pipeOfflineFDDcn);
    }

    const unsigned long metaSize = kControllerMetaBytes, metaAlign = kMetaDataAlignment, metaStride = 0;
    info->controllerMetaPool = new CBufferPoolStatic(NameAppend(n, "ControllerMetaBP", static_cast<int>(ch)), this, 2,
                                                     1, &metaSize, &metaAlign, &metaStride);
    fovDelta(info);
    return result;
}

int CDSControllerBase::ChannelTearDownBase(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return -1;
    const uint64_t ch = info->channel;
    int result = 0;
    if (mImageFlow) {
        // Input 3 too: its pipe goes below, and the frame history must not
        // keep it for the next set-up's bind.
        for (uint32_t input : {0u, 1u, 5u, 2u, 4u, 6u, 3u}) mImageFlow->BindInput(ch, input, nullptr);
        result = FlowUnbind(ch);
    }
    for (CPipe** p : {&info->pipeReprocess, &info->pipeGeneralProcess, &info->pipeStereoDepthGP, &info->pipeUserAgentGP,
                      &info->pipeOfflineFD, &info->pipeOfflineFDDcn}) {
        delete *p;
        *p = nullptr;
    }
    FDStop(info);
    BufferReturn(info);
    for (uint64_t k = 0; k < kPoolsPerChannel; ++k) {
        if (mImageFlow) mImageFlow->BindDynamicBufferPool(ch, static_cast<CImageFlowDynamicPooID>(k), nullptr);
        delete info->bufferPools[k];
        info->bufferPools[k] = nullptr;
    }
    for (sDSCOutput& o : info->outputs) o.pool = nullptr;
    delete info->controllerMetaPool;
    info->controllerMetaPool = nullptr;
    info->channelSetUp = 0;
    return result;
}

// ---- buffer return and recycling

namespace {
CBufferPoolDynamicManager::eRecycleMode recycleMode(const sDSCChannelInfo* info) {
    return info->recycleEmptyOnly ? CBufferPoolDynamicManager::eRecycleWhenEmpty
                                  : CBufferPoolDynamicManager::eRecycleAlways;
}
}  // namespace

int CDSControllerBase::BufferRecycleStart(sDSCChannelInfo* info) {
    if (!info) return -1;
    if (!info->recycleEmptyOnly) FlowUnbindSink(info->channel);
    for (uint64_t k = 0; mPoolManager && k < kPoolsPerChannel; ++k)
        mPoolManager->Recycle(static_cast<unsigned long>(poolId(info, k)), recycleMode(info));
    info->recycling = 1;
    return 0;
}

int CDSControllerBase::BufferRecycleStop(sDSCChannelInfo* info) {
    if (!info) return -1;
    for (uint64_t k = 0; mPoolManager && k < kPoolsPerChannel; ++k)
        mPoolManager->Recycle(static_cast<unsigned long>(poolId(info, k)), CBufferPoolDynamicManager::eRecycleNever);
    if (!info->recycleEmptyOnly) FlowBindSink(info->channel);
    info->recycling = 0;
    return 0;
}

int CDSControllerBase::BufferReturn(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return -1;
    const bool wasRecycling = info->recycling;
    if (wasRecycling) BufferRecycleStop(info);
    for (uint64_t k = 0; k < kPoolsPerChannel; ++k) {
        CBufferPoolDynamic* pool = info->bufferPools[k];
        if (!pool) continue;
        while (CBuffer* b = pool->Get(0)) b->Release(false, false);
        const unsigned long id = static_cast<unsigned long>(poolId(info, k));
        unsigned long inFlight = mPoolManager ? mPoolManager->InFlight(id) : 0;
        uint32_t steps = 0;
        while (inFlight && steps < kRecycleSteps) {
            ZIV_scheduler_pause(kRecycleStepUs);
            ++steps;
            inFlight = mPoolManager->InFlight(id);
        }
        if (steps > kRecycleStepsQuiet && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WARN: ", kSource, 1180, "it takes total %d ms to finish buffer recycle\n",
                           static_cast<int>(steps * kRecycleStepMs));
        if (inFlight && DbgLevel() >= kDbgLevelError) {
            CLogger::Error("ERR: ", kSource, 1190, "ch=%ld, %s Buffer pool %zu not empty (%zu,%ld)\n",
                           static_cast<long>(info->channel), Name(), static_cast<size_t>(k),
                           static_cast<size_t>(pool->BufferInPoolGet()), static_cast<long>(inFlight));
            pool->Info();
        }
    }
    if (wasRecycling) BufferRecycleStart(info);
    return 0;
}

// ---- layouts

int CDSControllerBase::BufferInputConfigure(sDSCChannelInfo* info) {
    if (!info || !info->bufferPools) return -1;
    CBufferPoolDynamic** pools = info->bufferPools;
    const unsigned long stride = pools[3] ? info->sensorRawStride : 0;
    const unsigned long raw = stride * info->rawInHeight, fes = stride * info->fesOutputHeight;
    poolConfigure1(pools[3], raw, kRawAlignment, stride);
    poolConfigure1(pools[31], raw, kRawAlignment, stride);
    if (ChipIDGet() == kChipIdSeparateRaw) {
        poolConfigure1(pools[5], raw, kRawAlignment, stride);
        poolConfigure1(pools[18], fes, kRawAlignment, stride);
    } else {
        const unsigned long procStride = rawStride(2, info->fesOutputWidth);
        poolConfigure1(pools[5], fes, kRawAlignment, procStride);
        poolConfigure1(pools[18], fes, kRawAlignment, procStride);
    }
    return 0;
}

// Pool numbers past the table, absent pools and more than four planes are
// refused: the number and the count are the host's. A single-plane pool's
// form ends at its stride, so a message holding that much is enough for it;
// the plane table's form needs the whole layout.
int CDSControllerBase::BufferPoolConfig(sDSCChannelInfo* info, const uint8_t* m, uint32_t length) {
    if (!info || !info->bufferPools || !m) return -1;
    const unsigned long long ch = info->channel;
    if (length < kSingleStrideAt + 4) {
        CLogger::Print("%s: ch%llu pool configuration of %u bytes: refused\n", Name(), ch, length);
        return -1;
    }
    const uint32_t k = get16(m, kPoolNumberAt);
    CBufferPoolDynamic* pool = k < kPoolsPerChannel ? info->bufferPools[k] : nullptr;
    if (!pool) {
        CLogger::Print("%s: ch%llu pool %u: no such pool, configuration refused\n", Name(), ch, k);
        return -1;
    }
    const bool single = k == 0 || k == 3 || k == 8 || k == 26 || k == 31;
    if (!single && length < kPoolConfigBytes) {
        CLogger::Print("%s: ch%llu pool %u configuration of %u bytes, %u needed: refused\n", Name(), ch, k, length,
                       kPoolConfigBytes);
        return -1;
    }
    if (single) {
        const uint32_t stride = get32(m, kSingleStrideAt);
        poolConfigure1(pool, get32(m, kSingleSizeAt), kRawAlignment, stride);
        if (k == 3) info->sensorRawStride = stride;
        return 0;
    }
    const uint32_t planes = get16(m, kPlaneCountAt), kind = get32(m, kCompressionKindAt);
    if (planes > kMaxPlanes) {
        CLogger::Print("%s: ch%llu pool %u: %u planes, at most %u\n", Name(), ch, k, planes, kMaxPlanes);
        return -1;
    }
    if (kind > 2) return 0;
    info->poolCompressKind[k] = static_cast<uint8_t>(kind);
    unsigned long sizes[kMaxPlanes] = {}, alignments[kMaxPlanes] = {}, strides[kMaxPlanes] = {};
    CBufferPool::sCompressBufferConfig records[kMaxPlanes] = {};
    for (uint32_t i = 0; i < planes; ++i) {
        const uint8_t* d = m + kPlanesAt + i * kPlaneBytes;
        alignments[i] = get32(m, kAlignmentAt);
        if (kind == 0) {
            sizes[i] = get32(d, 0);
            strides[i] = get32(d, 4);
            continue;
        }
        records[i].enable = kind;
        uint64_t* w = records[i].layout;
        if (kind == 1) {
            sizes[i] = static_cast<unsigned long>(get32(d, 4)) + get32(d, 12) + get32(d, 20);
            strides[i] = get32(d, 8);
            w[0] = get16(d, 0), w[1] = get16(d, 2), w[2] = get32(d, 16), w[3] = get32(d, 24);
        } else {
            sizes[i] = static_cast<unsigned long>(get32(d, 0)) + get32(d, 8) + get32(d, 16);
            strides[i] = get32(d, 4);
            w[0] = get32(d, 12), w[1] = get16(d, 20), w[2] = get16(d, 22), w[3] = get32(d, 24);
        }
    }
    if (kind == 0) pool->Configure(planes, sizes, alignments, strides);
    else pool->Configure(planes, sizes, alignments, strides, records);
    return 0;
}

namespace {

struct sInfoRow {
    uint32_t k, type;
    uint16_t strideAlignment;
};

// The pools reported to the host, in order; sizes are worked out per pool.
constexpr sInfoRow kReported[] = {
    {0, 0, 1},    {1, 1, 64},   {2, 2, 1},    {3, 3, 64},   {5, 5, 64},   {6, 6, 64},   {7, 7, 64},
    {8, 8, 1},    {9, 9, 64},   {12, 14, 64}, {13, 15, 64}, {14, 16, 64}, {15, 17, 64}, {16, 21, 64},
    {17, 18, 64}, {18, 12, 64}, {19, 13, 64}, {20, 19, 64}, {21, 20, 64}, {22, 22, 64}, {23, 23, 1},
    {24, 24, 64}, {25, 25, 1},  {26, 26, 64}, {28, 28, 1},  {29, 29, 1},  {31, 31, 64},
};
constexpr uint32_t kHostMetaBytes = 512000, kVavevoDepthBytes = 323160, kSplitPDExtra = 115263, kSplitPDTail = 88;
constexpr uint32_t kConfigBytes = 512, kSecondaryWidthAt = 136, kSecondaryHeightAt = 140;

// A pool of lines of `bytesPerPixel` x w bytes (64-aligned) for h lines,
// held to what the entry's 32-bit size can say.
uint32_t linesSize(uint32_t bytesPerPixel, uint32_t w, uint32_t h) {
    const uint64_t size = ((uint64_t{bytesPerPixel} * w + 63) & ~63ull) * h;
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace

// Stops at the host's room (and the message's 33 entries): the answer never
// holds more entries than the host asked for.
int CDSControllerBase::BufferPoolInfoGet(sDSCChannelInfo* info, uint8_t* m, uint32_t length) {
    if (!info || !m || length < kPoolInfoAt) return -1;
    uint32_t room = get32(m, 12);
    const uint32_t fit = (length - kPoolInfoAt) / kPoolInfoEntryBytes;
    if (room > fit) room = fit;
    if (room > kPoolInfoEntries) room = kPoolInfoEntries;
    const uint64_t ch = info->channel;
    const uint64_t meta = info->hIC ? info->hIC->MetaDataSizeGet(ch) : 0;
    const uint32_t raw = rawStride(2, info->rawInWidth) * info->rawInHeight;
    // The secondary output of configuration 0 sizes the processed-raw pools.
    alignas(8) uint8_t cfg[kConfigBytes] = {};
    if (info->hIC)
        info->hIC->ConfigurationGet(ch, 0, reinterpret_cast<sCICConfigurationGet*>(cfg), static_cast<uint32_t>(-1));
    const uint32_t w = get32(cfg, kSecondaryWidthAt), h = get32(cfg, kSecondaryHeightAt);
    uint32_t written = 0;
    for (const sInfoRow& row : kReported) {
        if (written == room) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Error("ERR: ", kSource, 3147, "Not all the supported pools are reported!\n");
            break;
        }
        uint8_t* e = m + kPoolInfoAt + written * kPoolInfoEntryBytes;
        uint32_t size = 0;
        uint16_t strideAlignment = row.strideAlignment;
        bool sized = true;
        switch (row.k) {
            case 0:
            case 8: size = roundUp64(meta); break;
            case 2: size = FlowFDBufferOutputSize(); break;
            case 3:
            case 5:
            case 31: size = raw; break;
            case 18: size = linesSize(8, w, h); break;
            case 19:
            case 20:
            case 22: size = linesSize(2, w, h); break;
            case 25: size = kHostMetaBytes; break;
            case 26:
                sized = info->splitPDSize != 0;
                if (sized) {
                    size = ((info->splitPDSize + kSplitPDExtra) & ~63u) + kSplitPDTail;
                    strideAlignment = static_cast<uint16_t>(info->splitPDCount);
                }
                break;
            case 28: size = roundUp64(mImageFlow ? mImageFlow->GetDepthMetaDataBufferSize(ch) : 0); break;
            case 29: size = kVavevoDepthBytes; break;
            default: break;  // laid out by the outputs and the configuration
        }
        put16(e, 0, static_cast<uint16_t>(row.type));
        put16(e, 2, static_cast<uint16_t>(poolId(info, row.k)));
        put16(e, 4, 64);
        if (sized) {
            put16(e, 6, strideAlignment);
            put32(e, 8, size);
        }
        put32(e, 12, kPoolInfoConstant);
        ++written;
    }
    return static_cast<int>(written);
}

// ---- statistics pixel output

int CDSControllerBase::StatPixelOutputSrcConvert(uint32_t src) {
    return src >= 1 && src <= 9 ? static_cast<int>(src) - 1 : -1;
}

int CDSControllerBase::StatPixelOutputWidthRatioGet(sDSCChannelInfo* info, uint32_t src, sStatPixelOutputInfo* out) {
    if (!info || !out) return -1;
    if (src >= 1 && src <= 5) {
        out->subsampleX = out->subsampleY = 4;
        out->bytesPerPixel = 4;
    } else if (src == 6 || src == 7) {
        out->subsampleX = out->subsampleY = 2;
        out->bytesPerPixel = 1;
    } else if (src == 8 || src == 9) {
        out->subsampleX = out->subsampleY = 4;
        out->bytesPerPixel = 1;
    }
    out->width = static_cast<uint16_t>(out->subsampleX ? info->sensorOutputRect.width / out->subsampleX : 0);
    out->height = static_cast<uint16_t>(out->subsampleY ? info->sensorOutputRect.height / out->subsampleY : 0);
    return 0;
}

int CDSControllerBase::StatPixelOutputBufferConfigure(sDSCChannelInfo* info, sDSCChannelInfo* poolInfo, uint32_t src) {
    if (!info || !poolInfo || !poolInfo->bufferPools) return -1;
    sStatPixelOutputInfo out = {};
    StatPixelOutputWidthRatioGet(info, src, &out);
    const uint32_t stride = ((static_cast<uint32_t>(out.bytesPerPixel) * out.width + 63) & ~63u);
    poolConfigure1(poolInfo->bufferPools[4], static_cast<unsigned long>(stride) * out.height, kRawAlignment, stride);
    return 0;
}

// ---- streaming buffers and the preview scaler

uint64_t CDSControllerBase::LocalStreamingBufferCountGet(sDSCChannelInfo* info, bool shared, uint64_t* fepCount,
                                                         uint64_t* extraCount, uint64_t*) {
    if (!info) return 0;
    constexpr uint32_t kHighFrameRate = 30720;  // 120 frames a second, 24.8
    uint64_t n = info->dmaCropVerticalOff == 0 ? 6 : 4;
    if (info->sifrControl != 1) ++n;
    n += info->frameVaultDepth;
    if (info->frameRate >= kHighFrameRate) n += 4;
    uint64_t e = 0;
    if (shared) {
        const uint32_t d = info->sharingDivider;
        e = d < 2 ? n : (n + d - 1) / d;
    }
    if (fepCount) *fepCount = 0;
    if (extraCount) *extraCount = e;
    return n + e;
}

int CDSControllerBase::DeterminePreviewScaler(sDSCChannelInfo* info, uint64_t ch) {
    if (!info) return -1;
    if (info->yccEnable) {
        info->previewScaler = 2;
        info->previewCrop = &info->yccCrop;
    } else if (info->besEnable) {
        info->previewScaler = 0;
        info->previewCrop = &info->besCrop;
    } else {
        info->previewScaler = 1;
        info->previewCrop = &info->auxCrop;
    }
    return info->hIC ? static_cast<int>(info->hIC->PreviewScalerSet(ch, info->previewScaler)) : 0;
}
