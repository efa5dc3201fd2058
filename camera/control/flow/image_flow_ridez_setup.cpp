// The flow-wide part: motion rings, the common pools with their host
// blocks, the per-channel statistics and AF-engine filters; and its
// tear-down.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

constexpr unsigned long kMotionBuffers = 3, kMotionBytes = 176, kMotionAlignment = 8;
constexpr int kMotionPipeDepth = 3;
constexpr uint32_t kMeshW = 4224, kMeshH = 3176;

enum eKind : uint8_t { kStatic, kDiscrete, kHost, kBare };
struct sPoolRow {
    uint32_t pool;
    const char* name;
    eKind kind;
    unsigned long count, planes, size, stride, alignment;
    uint32_t tag, cacheMode;
    const char* text;
};

// kBare: a static pool laid over no memory yet; kHost: over a host block.
const sPoolRow kPools[] = {
    {kPoolFEPThumb, "FEPThumb", kStatic, 87, 1, 0, 0, 64, 0, 0, nullptr},
    {kPoolFVMeta, "FVMeta", kStatic, 12, 1, 13032, 0, 8, 0, 0, nullptr},
    {kPoolHueMap, "HueMap", kStatic, 87, 1, 0, 0, 64, 0, 0, nullptr},
    {kPoolVFlowDPCStat, "VFlowDPCStat", kStatic, 16, 1, 16448, 0, 64, 0, 0, nullptr},
    {kPoolRgbHist2Tone, "rgbHist2Tone", kStatic, 6, 1, 4096, 0, 8, 0, 0, nullptr},
    {kPoolStaticDPC, "staticDPC", kStatic, 20, 1, 2400, 0, 64, 0, 0, nullptr},
    {kPoolVFlowVisSDetKey, "VFlowVisSDetKey", kHost, 12, 1, 16580, 0, 64, FlowTag("VKEY"), 0,
     "descrCommon->visSDetKeyBuffer"},
    {kPoolVFlowPDE, "VFlowPDE", kBare, 16, 1, 0, 0, 64, 0, 0, nullptr},
    {kPoolPCEAFDX, "PCEAFDX", kHost, 1, 1, 115200, 576, 64, FlowTag("PAFD"), 0, "descrCommon->pdeDxAfBuffer"},
    {kPoolPCEAFSCORE, "PCEAFSCORE", kHost, 1, 1, 64000, 320, 64, FlowTag("PAFS"), 0, "descrCommon->pdeScoreAfBuffer"},
    {kPoolPCEALGOB, "PCEALGOB", kHost, 1, 1, 13160, 13160, 64, FlowTag("GMSL"), 0, "descrCommon->pdeGmsLoopInBuffer"},
    {kPoolPCEGMS, "PCEGMS", kHost, 2, 1, 64064, 64064, 64, FlowTag("GMSB"), 0, "descrCommon->pdeGmsInternalBuffer"},
    {kPoolPCENORMDX, "PCENORMDX", kHost, 4, 1, 614400, 1280, 64, FlowTag("NMDX"), 0,
     "descrCommon->pdeNormDxInternalBuffer"},
    {kPoolDownScaleRaw, "DownScaleRaw", kHost, 12, 1, 114688, 448, 64, FlowTag("VRAW"), 1,
     "descrCommon->downScaleRawBuffer"},
    {kPoolIRPDE, "IRPDE", kBare, 3, 1, 0, 0, 64, 0, 0, nullptr},
    {kPoolHPPGainGrid, "HPPGainGrid", kStatic, 10, 1, 18816, 3136, 64, 0, 0, nullptr},
    {kPoolMeshGrid, "MeshGrid", kStatic, 10, 1, 0, 0, 64, 0, 0, nullptr},  // size from the pipeline
    {kPoolAlgoBuf, "algoBuf", kStatic, 12, 1, 88, 0, 64, 0, 0, nullptr},
    {kPoolRastScale0, "RastScale0", kDiscrete, 3, 1, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale0, "TileScale0", kDiscrete, 4, 1, 0, 0, 128, 0, 0, nullptr},
    {kPoolRastScale1, "RastScale1", kDiscrete, 3, 2, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale1, "TileScale1", kDiscrete, 4, 2, 0, 0, 128, 0, 0, nullptr},
    {kPoolRastScale2, "RastScale2", kDiscrete, 3, 1, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale2, "TileScale2", kDiscrete, 4, 1, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale0Still, "TileScale0Still", kDiscrete, 4, 1, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale1Still, "TileScale1Still", kDiscrete, 4, 2, 0, 0, 128, 0, 0, nullptr},
    {kPoolTileScale2To5Still, "TileScale2To5Still", kDiscrete, 4, 4, 0, 0, 128, 0, 0, nullptr},
    {kPoolAuxsclPyrY, "AuxsclPyrY", kDiscrete, 5, 4, 0, 0, 0, 0, 0, nullptr},
    {kPoolAuxsclPyrUV, "AuxsclPyrUV", kDiscrete, 5, 4, 0, 0, 0, 0, 0, nullptr},
    {kPoolClrBeTile, "ClrBeTile", kDiscrete, 2, 2, 0, 0, 0, 0, 0, nullptr},
    {kPoolAuxsclPyrScale0, "AuxsclPyrScale0", kDiscrete, 4, 1, 0, 0, 0, 0, 0, nullptr},
    {kPoolCarBuf, "CarBuf", kStatic, 3, 1, 58176, 576, 64, 0, 0, nullptr},
};

struct sLayout {
    unsigned long sizes[4], alignments[4], strides[4];
};
sLayout layoutOf(const sPoolRow& row, unsigned long size) {
    sLayout l{};
    for (unsigned long i = 0; i < row.planes && i < 4; ++i) {
        l.sizes[i] = size;
        l.alignments[i] = row.alignment;
        l.strides[i] = row.stride;
    }
    return l;
}

}  // namespace

uint32_t CImageFlowRidez::MeshGridBytes(uint32_t width, uint32_t height) {
    return (((width + 31) >> 5) * 8 + 16) * (((height + 31) >> 5) + 2);
}

void** CImageFlowRidez::HostBlockSlot(uint32_t pool) {
    sFlowCommonDescrRidez& d = *descrCommon;
    switch (pool) {
        case kPoolVFlowVisSDetKey: return &d.visSDetKeyBuffer;
        case kPoolPCEAFDX: return &d.pdeDxAfBuffer;
        case kPoolPCEAFSCORE: return &d.pdeScoreAfBuffer;
        case kPoolPCEALGOB: return &d.pdeGmsLoopInBuffer;
        case kPoolPCEGMS: return &d.pdeGmsInternalBuffer;
        case kPoolPCENORMDX: return &d.pdeNormDxInternalBuffer;
        case kPoolDownScaleRaw: return &d.downScaleRawBuffer;
        default: return nullptr;
    }
}

int CImageFlowRidez::Setup() {
    IspTracePoint(ktrace::kImageflowSetupstart);
    if (!descrCommon) descrCommon = static_cast<sFlowCommonDescrRidez*>(_ruzCalloc(1, sizeof(sFlowCommonDescrRidez)));
    DEVICE_ASSERT(descrCommon != 0);
    if (mMotionCapture && !descrCommon->motionCapturePool) SetupMotion();
    const bool pools = SetupCommonPools();
    IspTracePoint(ktrace::kCommonBufPoolCreated);
    char n[kObjectNameBytes];
    const int p = mPriority;
    for (uint64_t ch = 0; ch < mChannels; ++ch) {
        sFlowChannelDescrRidez& d = chDescrRidez[ch];
        const sImageFlowChDescr& r = chDescr[ch];
        if (!d.feStat) d.feStat = new CFEStatRidez(NameAppend(n, "FEStat", static_cast<int>(ch)), this, p - 10, 96, ch);
        if (!d.afeProc && r.sensorC && r.sensorD)
            d.afeProc = new CAFEProcRidez(NameAppend(n, "AFEProc", static_cast<int>(ch)), this, p - 10, ch);
    }
    if (!mCommon[kPoolRegistration]) {
        const unsigned long zero = 0;
        mCommon[kPoolRegistration] =
            new CBufferPoolDiscrete(NameAppend(n, "Registration"), this, 8, 1, &zero, &zero, &zero);
    }
    IspTracePoint(ktrace::kFestatCreated);
    return pools ? 0 : -1;
}

void CImageFlowRidez::SetupMotion() {
    sFlowCommonDescrRidez& d = *descrCommon;
    char n[kObjectNameBytes];
    const unsigned long size = kMotionBytes, alignment = kMotionAlignment, stride = 0;
    d.motionCapturePool = static_cast<CBufferPool**>(_ruzCalloc(1, sizeof(CBufferPool*)));
    DEVICE_ASSERT(descrCommon->motionCapturePool != 0);
    d.motionCapturePool[0] =
        new CBufferPoolStatic(NameAppend(n, 0, "MotionOut"), this, kMotionBuffers, 1, &size, &alignment, &stride);
    DEVICE_ASSERT(descrCommon->motionCapturePool[CMOTIONCAPTURE_POOL_FRAME] != 0);
    d.motionInPool =
        new CBufferPoolStatic(NameAppend(n, 0, "MotionIn"), this, kMotionBuffers, 1, &size, &alignment, &stride);
    d.motionInPipe = new CPipe(NameAppend(n, "MotionIn"), this, kMotionPipeDepth);
    mMotionCapture->BindInput(0, d.motionInPipe);
    mMotionCapture->BindBufferPool(0, d.motionCapturePool[0]);
    const uint64_t pipes = mChannels + kMotionPipesExtra;
    d.motionCaptureOutuPipe = static_cast<CPipe**>(_ruzCalloc(pipes, sizeof(CPipe*)));
    DEVICE_ASSERT(descrCommon->motionCaptureOutuPipe != 0);
    for (uint64_t pin = 0; pin < pipes; ++pin) {
        const bool toCapture = pin < mChannels;
        d.motionCaptureOutuPipe[pin] = new CPipe(NameAppend(n, toCapture ? "MotionOut" : "Motion2LensController",
                                                            static_cast<int>(toCapture ? pin : pin - mChannels)),
                                                 this, kMotionPipeDepth);
        DEVICE_ASSERT(descrCommon->motionCaptureOutuPipe[pin] != 0);
        mMotionCapture->BindOutput(pin, d.motionCaptureOutuPipe[pin]);
    }
}

bool CImageFlowRidez::SetupCommonPools() {
    char n[kObjectNameBytes];
    bool failed = false;
    for (const sPoolRow& row : kPools) {
        if (mCommon[row.pool]) continue;
        const unsigned long size = row.pool == kPoolMeshGrid ? MeshGridBytes(kMeshW, kMeshH) : row.size;
        sLayout l = layoutOf(row, size);
        NameAppend(n, row.name);
        if (row.kind == kDiscrete) {
            mCommon[row.pool] =
                new CBufferPoolDiscrete(n, this, row.count, row.planes, l.sizes, l.alignments, l.strides);
        } else if (row.kind == kStatic) {
            mCommon[row.pool] = new CBufferPoolStatic(n, this, row.count, row.planes, l.sizes, l.alignments, l.strides);
        } else if (row.kind == kBare) {
            mCommon[row.pool] =
                new CBufferPoolStatic(n, this, nullptr, 0, row.count, row.planes, l.sizes, l.alignments, l.strides);
        } else {
            const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(row.count, row.planes, l.sizes, l.alignments);
            void** slot = HostBlockSlot(row.pool);
            *slot = sharedMemory.malloc(bytes, row.tag, this, row.cacheMode);
            // The host's refusal is the host's answer: the pool stays out and
            // Setup reports it, instead of stopping the firmware.
            if (!*slot) {
                CLogger::Print("%s: %s: no host block of %lu bytes\n", Name(), row.text, bytes);
                failed = true;
                continue;
            }
            mCommon[row.pool] =
                new CBufferPoolStatic(n, this, *slot, bytes, row.count, row.planes, l.sizes, l.alignments, l.strides);
        }
    }
    descrCommon->irBuffer = nullptr;
    return !failed;
}

int CImageFlowRidez::TearDown() {
    if (!descrCommon) return 0;
    for (uint64_t ch = 0; ch < mChannels; ++ch) {
        FlowDestroy(chDescrRidez[ch].feStat);
        FlowDestroy(chDescrRidez[ch].afeProc);
    }
    // A static pool frees the memory in use when it goes: the blocks laid
    // into the bare ones are the host's, given back below.
    for (uint32_t bare : {kPoolVFlowPDE, kPoolIRPDE})
        if (auto* pool = static_cast<CBufferPoolStatic*>(mCommon[bare])) {
            const unsigned long zero = 0;
            pool->Configure(nullptr, 0, 0, 1, &zero, &zero, &zero);
        }
    for (CBufferPool*& pool : mCommon) FlowDestroy(pool);
    FreeSharedBlocks();
    TearDownMotion();
    if (mLensController) mLensController->TearDown();
    if (CPowerSupply::instance) CPowerSupply::instance->DeInit();
    _ruzFree(descrCommon);
    descrCommon = nullptr;
    return 0;
}

void CImageFlowRidez::FreeSharedBlocks() {
    sFlowCommonDescrRidez& d = *descrCommon;
    for (void** block :
         {&d.visSDetKeyBuffer, &d.spareBuffer, &d.pdeBuffer, &d.downScaleRawBuffer, &d.pdeDxAfBuffer,
          &d.pdeScoreAfBuffer, &d.pdeGmsLoopInBuffer, &d.pdeGmsInternalBuffer, &d.pdeNormDxInternalBuffer, &d.irBuffer})
        if (*block) {
            sharedMemory.free(*block);
            *block = nullptr;
        }
    struct sArray {
        void** buffers;
        uint32_t n, *count;
    };
    for (sArray a : {sArray{d.registrationBuffer, 8, &d.registrationCount}, sArray{d.pyrYBuffer, 5, &d.pyrYCount},
                     sArray{d.pyrUVBuffer, 5, &d.pyrUVCount}, sArray{d.pyrScale0Buffer, 4, &d.pyrScale0Count}}) {
        FreeHostBlocks(a.buffers, a.n);
        *a.count = 0;
    }
    for (uint32_t s = 0; s < 3; ++s) FreeMBNRSet(s);
    if (d.mbnrCount) MCacheGiveBack(eCIspMCacheStreamMBNR);
    d.mbnrCount = 0;
    FreeSharedCTF();
    FreeVhdrSets();
    mVhdrUsers = 0;
    FreeHostBlocks(d.tileBuffer, 2);
    if (d.tileCount) MCacheGiveBack(eCIspMCacheStreamClrBeTile);
    d.tileCount = 0;
    for (sLaidBlock* b : {&d.thumbnail, &d.hueMap})
        if (b->buffer) {
            sharedMemory.free(b->buffer);
            *b = {};
        }
}

void CImageFlowRidez::TearDownMotion() {
    sFlowCommonDescrRidez& d = *descrCommon;
    if (!mMotionCapture || !d.motionCapturePool) return;
    mMotionCapture->BindBufferPool(0, nullptr);
    FlowDestroy(d.motionCapturePool[0]);
    for (uint64_t ch = 0; ch < mChannels; ++ch)
        if (CICBase* ic = ICGet(ch)) ic->BindInput(0, 0, 7, nullptr);
    for (uint64_t pin = 0; pin < mChannels + kMotionPipesExtra; ++pin) {
        mMotionCapture->BindOutput(pin, nullptr);
        FlowDestroy(d.motionCaptureOutuPipe[pin]);
    }
    _ruzFree(d.motionCaptureOutuPipe);
    _ruzFree(d.motionCapturePool);
    d.motionCaptureOutuPipe = nullptr;
    d.motionCapturePool = nullptr;
    FlowDestroy(d.motionInPool);
    if (d.motionInPipe) {
        mMotionCapture->BindInput(0, nullptr);
        FlowDestroy(d.motionInPipe);
    }
}
