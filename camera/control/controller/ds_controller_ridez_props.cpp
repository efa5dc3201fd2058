// This generation's channel properties: its filters' groups in front of
// the Rilo layer's. A group whose filter is missing does nothing and
// answers 0 (a read leaves the value as it was); every other property
// goes down to the layer below.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/jobflow/video_flow.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"
#include "framework/log/logger.h"
#include "framework/platform/exception_hooks.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/trace/trace_event_buffer.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kGroupMask = 0xFF00;
constexpr uint32_t kAttnFromFace = 0x18B0, kAttnFromFaceLast = 0x18BF, kPdpEnable = 0x1913;
constexpr uint32_t kFaceBufferProperty = 0x1B02, kFaceBufferPool = 2;
constexpr uint32_t kVisionControl = 0x802;  // 2050: video stabilisation on (bit 0), debug dump (bit 1)
constexpr uint32_t kTraceActivate = 0x6401, kDebugPause = 2, kDebugL2cLog = 4;
// 10,000,000 ticks of the 24 MHz timebase.
constexpr int64_t kDebugPauseUs = 10000000 / 24;
constexpr uint32_t kHijackWbg = 0x6801, kHijackGain = 0x6805;
// Ignored whatever the value; the focus filter's two; the detection
// network's pyramid switch and the property it becomes.
constexpr uint32_t kIgnored[] = {0x1280, 0x1281, 0x1283, 0x1284, 0x1285, 0x1286, 0x1289, 0x1290};
// The focus filter's blur-metric mode, which the video flow's blur pyramid follows.
constexpr uint32_t kAfBlurMetric = 0x748;
constexpr uint32_t kAfFirst = 0x732, kAfLast = 0x733, kZerx = 0x1420, kAuxPyramid = 0x1419, kZerxNetwork = 0x1B08;

bool ignored(uint32_t p) {
    for (uint32_t v : kIgnored)
        if (v == p) return true;
    return false;
}

CBlurM* blurOf(CImageFlowRidez* f, uint64_t ch) {
    const sFlowChannelDescrRidez* d = f ? f->ChRidez(ch) : nullptr;
    return d ? d->blurM : nullptr;
}

CSPD* spdOf(CImageFlowRidez* f, uint64_t ch) {
    const sFlowChannelDescrRidez* d = f ? f->ChRidez(ch) : nullptr;
    return d ? d->spd : nullptr;
}

}  // namespace

void CDSControllerRidez::DebugPropertyWrite(uint32_t property, uint32_t value) {
    if (property == kTraceActivate) {
        if (CTraceEventBuffer* t = CTraceEventBuffer::instance; t && value <= 1) t->Activate(value == 1);
        return;
    }
    if (value == kDebugPause) ZIV_scheduler_pause(kDebugPauseUs);
    if (value == kDebugL2cLog) ruzL2cLog();
}

void CDSControllerRidez::HijackPropertyWrite(uint32_t property, uint32_t value) {
    CLogger::Print("Got Hijack property write 0x%x 0x%x\n", property, value);
    if (property >= kHijackWbg && property < kHijackWbg + kHijackEntries) mHijackWbg[property - kHijackWbg] = value;
    else if (property >= kHijackGain && property < kHijackGain + kHijackEntries)
        mHijackGain[property - kHijackGain] = value;
    else CLogger::Print("wrong property write 0x%x 0x%x\n", property, value);
}

uint32_t CDSControllerRidez::FlowFDBufferOutputSize() {
    CAICamProcZerx2* d = mFlow ? mFlow->DetectionNetworkGet() : nullptr;
    return d ? static_cast<uint32_t>(d->MetaDataSize()) : 0;
}

void CDSControllerRidez::FaceBufferPoolConfigure(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    CBufferPoolDynamic* pool = r && r->bufferPools ? r->bufferPools[kFaceBufferPool] : nullptr;
    if (!pool) return;
    const unsigned long size = FlowFDBufferOutputSize(), alignment = kMetaDataAlignment, stride = 0;
    pool->Configure(1, &size, &alignment, &stride);
}

// True when the property's group is this layer's (done, result 0).
bool CDSControllerRidez::GroupPropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    CImageFlowRidez* f = mFlow;
    switch (property & kGroupMask) {
        case 0x1300:
        case 0x1700:
        case 0x5400: return true;
        case 0x1600:
            if (CRPCClient* rpc = CRPCClient::instance) rpc->PropertyWrite(property, value);
            return true;
        case 0x1800:
            if (CFDDcnProcRidez* fd = f ? f->FaceNetworkGet() : nullptr) fd->PropertyWrite(ch, property, value);
            if (CDcnAttnRidez* a =
                    f && property >= kAttnFromFace && property <= kAttnFromFaceLast ? f->AttentionGet() : nullptr)
                a->PropertyWrite(ch, property, value);
            return true;
        case 0x1900: {
            if (CDcnAttnRidez* a = f ? f->AttentionGet() : nullptr) a->PropertyWrite(ch, property, value);
            const sDSCChannelInfoRilo* x = property == kPdpEnable && f && f->AttentionGet() ? RiloChannel(ch) : nullptr;
            if (x && x->visionResize) x->visionResize->PDPEnable(value != 0);
            return true;
        }
        case 0x1A00:
            if (const sDSCChannelInfoRilo* x = RiloChannel(ch); x && x->visionResize)
                x->visionResize->PropertyWrite(property, value);
            return true;
        case 0x1B00:
            if (CAICamProcZerx2* d = f ? f->DetectionNetworkGet() : nullptr) d->PropertyWrite(ch, property, value);
            if (property == kFaceBufferProperty && f && f->DetectionNetworkGet()) FaceBufferPoolConfigure(ch);
            return true;
        case 0x4000:
            if (CPDEProc* pde = f ? f->DepthProcGet() : nullptr) pde->PropertyWrite(ch, property, value);
            return true;
        case 0x5200:
            if (CIspEngineAgentRidez* a = f ? f->UserAgentGet() : nullptr) a->PropertyWrite(ch, property, value);
            return true;
        case 0x6200:
            if (CVioProcRidez* v = f ? f->VioGet() : nullptr) v->PropertyWrite(ch, property, value);
            return true;
        case 0x6300:
            if (CVektClient* v = CVektClient::instance) v->PropertyWrite(property, value);
            return true;
        case 0x6400: DebugPropertyWrite(property, value); return true;
        case 0x6500:
            if (CNccProcRidez* n = f ? f->NccGet() : nullptr) n->PropertyWrite(ch, property, value);
            return true;
        case 0x6700:
            if (CBlurM* b = blurOf(f, ch)) b->PropertyWrite(property, value, -1);
            return true;
        case 0x6800: HijackPropertyWrite(property, value); return true;
        case 0x6A00:
            if (CSPD* s = spdOf(f, ch)) s->PropertyWrite(property, value, -1);
            return true;
        default: return false;
    }
}

int CDSControllerRidez::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    if (GroupPropertyWrite(ch, property, value)) return 0;
    if (property == kAfBlurMetric && mFlow && mFlow->VideoFlowGet())
        static_cast<CVideoFlowRidez*>(mFlow->VideoFlowGet())->BlurPyramidEnable(ch, value != 0);
    if (ignored(property)) return 0;
    if (property >= kAfFirst && property <= kAfLast) {
        CAFBase* af = mImageFlow ? mImageFlow->AFGet(ch) : nullptr;
        return af ? af->PropertyWrite(ch, property, value, -1) : -1;
    }
    // Video stabilisation's switch is algorithm control's as well.
    if (property == kVisionControl)
        if (CAlgoControl* a = mFlow ? mFlow->AlgoControlGet() : nullptr) a->PropertyWrite(ch, property, value);
    if (property == kZerx) {
        const int r = CDSControllerRilo::PropertyWrite(ch, kAuxPyramid, value & 1);
        if (mFlow) mFlow->ConfigZerx(static_cast<int>(value & 1), ch);
        if (CAICamProcZerx2* d = mFlow ? mFlow->DetectionNetworkGet() : nullptr)
            d->PropertyWrite(ch, kZerxNetwork, value);
        return r;
    }
    return CDSControllerRilo::PropertyWrite(ch, property, value);
}

int CDSControllerRidez::PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) {
    if (!value) return -1;
    CImageFlowRidez* f = mFlow;
    switch (property & kGroupMask) {
        case 0x1300: return 0;
        // Algorithm control answers its own (an id it does not know: -1).
        case 0x1400:
            if (CAlgoControl* a = f ? f->AlgoControlGet() : nullptr) a->PropertyRead(ch, property, value);
            return 0;
        case 0x1600:
            if (CRPCClient* rpc = CRPCClient::instance) rpc->PropertyRead(property, value);
            return 0;
        case 0x6300:
            if (CVektClient* v = CVektClient::instance) v->PropertyRead(property, value);
            return 0;
        case 0x6700:
            if (CBlurM* b = blurOf(f, ch)) b->PropertyRead(property, value);
            return 0;
        case 0x6A00:
            if (CSPD* s = spdOf(f, ch)) s->PropertyRead(property, value);
            return 0;
        default: break;
    }
    if (ignored(property)) return 0;
    if (property >= kAfFirst && property <= kAfLast) {
        CAFBase* af = mImageFlow ? mImageFlow->AFGet(ch) : nullptr;
        return af ? af->PropertyRead(ch, property, value) : -1;
    }
    return CDSControllerRilo::PropertyRead(ch, property, value);
}
