// The stages of a raw-to-YUV job: which logical DMAs of the step's manager
// read and write what, and which destinations the job's source feeds.
// Built: statistics, the rescale input (dual too) and outputs, Bayer, RSM,
// the colour output, the BES streams, the vision pipes and the hue map (the
// auxiliary pyramid is video_flow_pyramid.cpp); the stages still to come
// disable their destinations' DMAs when their group word changes, so that
// nothing an earlier job left on stays on.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace jobflow;
using jobflow::stage::Address;
using jobflow::stage::Buffer;
using jobflow::stage::PlaneDma;

namespace {

// The raw read of a source: 5-9 read through 75-79, 26 through 123.
constexpr uint32_t kDualRsclReadDma = 76, kRsmSource = 26, kRsclData0Dma = 100, kRsclData1Dma = 103;
constexpr uint32_t kDstVisHDesc = 17, kBayerAuxDma = 159;
constexpr uint32_t kKeyLength = 4096, kKeyOffset = 195, kMeshFormat = 9;
constexpr uint32_t kRsclSide0Dma = 63, kRsclOut0Dma = 64, kRsclSide1Dma = 66, kRsclOut1Dma = 67, kThumb0Dma = 101;
constexpr uint32_t kRsclConfigRegister = 0x1A0008;
constexpr uint32_t kClrLumaDma = 194, kClrChromaDma = 195, kClrIcLumaDma = 196, kClrIcChromaDma = 197;

constexpr uint32_t kBesReadSource = 34, kClrBeSource = 31, kBesReadLumaDma = 155, kBesReadChromaDma = 156;
constexpr uint32_t kCompanionDestination = 578;

uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The configurator's code for an image-compressed colour picture's
// stride: by format and sub-format (the pack word), and whether the
// colour output itself is asked for.
uint32_t IcCode(const sFlowBaseOutStrmConfig& o, bool asked) {
    switch (o.dmaFmt) {
        case 21: return asked ? 18u + (o.packType != 1) : 19u;
        case 19: return asked && o.packType == 1 ? 25u : 26u;
        case 18: return 27;
        default: return 0;
    }
}

uint32_t IcPack(const sFlowBaseOutStrmConfig& o, bool asked) {
    return !asked && (o.dmaFmt == 21 || o.dmaFmt == 19) ? 0u : o.packType;
}

uint32_t TileStride(uint32_t width, uint32_t code, bool chroma) {
    CSystemConfigurator* s = CSystemConfigurator::instance;
    return s ? s->ClrBeTileBufferStrideGet(width, code, chroma) : 0;
}

// The image-compression words of plane `plane` of `b`'s pool; zeros when
// it lays none.
void IcWords(const CBuffer* b, uint32_t plane, uint64_t (&w)[8]) {
    const CBufferPool* pool = b ? b->Pool() : nullptr;
    const CBufferPool::sCompressBufferConfig* c = pool ? pool->CompressionGet(plane) : nullptr;
    for (uint32_t k = 0; k < 8; ++k) w[k] = c && c->enable == 2 ? c->layout[k] : 0;
}

// A picture's start as a read's offset (a start before the buffer reads
// from its first pixel).
uint32_t ReadStart(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

uint32_t RawReadDma(uint32_t source) {
    if (source >= 6 && source <= 9) return 70 + source;
    return source == 26 ? 123 : 75;
}

struct sStatKind {
    uint8_t bit0, dma0, bit1, dma1, quarter;
};
// Pipe 0 and pipe 1 kinds in programming order; the image output first.
constexpr sStatKind kStatKinds[] = {{1, 84, 15, 85, 0},  {7, 37, 19, 50, 0},  {8, 38, 20, 51, 0},
                                    {30, 36, 31, 49, 0}, {12, 34, 24, 47, 0}, {13, 35, 25, 48, 0},
                                    {9, 40, 21, 53, 1},  {11, 41, 23, 54, 1}, {10, 42, 22, 55, 1}};

// A picture of plane `plane` of `b`: its size word (width in the low
// half), format and pack; off without the buffer or the plane.
void ImageDma(CISPLogicalDMARidez* d, CBuffer* b, uint32_t plane, uint32_t size, uint32_t fmt, uint32_t pack) {
    if (!d) return;
    if (!b || plane >= b->BlockCount()) {
        d->SetEnable(false);
        return;
    }
    d->width = static_cast<uint16_t>(size);
    d->height = static_cast<uint16_t>(size >> 16);
    d->pixelFormat = fmt;
    d->formatBit = pack & 1;
    d->address = Address(b, plane);
    d->stride = b->BlockStride(plane);
    d->length = b->BlockSize(plane);
    d->hBorder = d->vBorder = 0;
    d->SetEnable(true);
}

// An image output into an algorithm-data buffer: its size word swapped
// (width high), format 4, pack 1, the parameters' stride, offsets and
// length, at the buffer's first plane.
void AlgImageDma(CISPLogicalDMARidez* d, const sFlowBaseAlgBuffer& a) {
    d->width = static_cast<uint16_t>(a.sizeWord >> 16);
    d->height = static_cast<uint16_t>(a.sizeWord);
    d->pixelFormat = 4;
    d->formatBit = 1;
    d->stride = a.stride;
    d->address = Address(a.buffer, 0);
    d->hBorder = a.x;
    d->vBorder = a.y;
    d->length = a.length;
    d->SetEnable(true);
}

}  // namespace

bool CVideoFlowRidez::TileCompanion(const sIspPipelineInfoRidez* job) {
    return job->tileGdcEnable && !job->tileGdcFlag2 && ChipRevGet() >= 3;
}

// The colour output's and the read-back's line counts (luma in the low
// half of the channel's word, chroma in the high), the flow's bit and, in
// companion mode, mode 3 with bit 17.
void CVideoFlowRidez::TileCompanionWord(CISPLogicalDMARidez* d, const sIspPipelineInfoRidez* job, uint32_t plane,
                                        bool companion) const {
    const uint32_t lines = (plane ? job->tileGdcParam >> 16 : job->tileGdcParam) & 0x3FFF;
    const uint32_t record[6] = {lines << 3 | (FlowNumber() & 1) << 2 | (companion ? 3u | 1u << 17 : 0u), 0, 0, 0, 0, 0};
    d->DMAFrmCmpnConfig(reinterpret_cast<const uint8_t*>(record));
}

uint64_t CVideoFlowRidez::HueMapChromaAddress(uint64_t plane0, uint32_t height, uint32_t stride) {
    return (plane0 + uint64_t{height} * stride + 63) & ~uint64_t{63};
}

CISPLogicalDMAManagerRidez* CVideoFlowRidez::StepManager(sChannelInfoRidez* c, sIspPipelineInfoRidez* job,
                                                         uint32_t* slot) {
    if (job->stepCount >= kMaxSteps) {
        job->dropped = 1;
        return nullptr;
    }
    const uint32_t s = job->stepDmaMgr[job->stepCount];
    if (slot) *slot = s;
    return s < kSlots ? c->slots[s].manager : nullptr;
}

bool CVideoFlowRidez::GroupChanged(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t group, uint32_t word) {
    uint32_t s = 0;
    if (!StepManager(c, job, &s) || group < 1 || group > 8) return false;
    uint32_t& last = c->slots[s].lastDmaEnable[group - 1];
    if (last == word) return false;
    last = word;
    return true;
}

void CVideoFlowRidez::Route(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t source, uint32_t destination) {
    if (c->engineClient && job->reqIdx >= 0)
        c->engineClient->DataDestinationConfig(source, destination, static_cast<uint32_t>(job->reqIdx));
}

void CVideoFlowRidez::PrepareDmaRaw2Yuv(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CMsgQueue::sEntry* r = job->request;
    sRequestExtra x{};
    memcpy(&x, r->ref.extra, sizeof x);
    if (x.flags & kReqQueueBehind)
        for (unsigned long i = 0; i < c->pplInfoQ->Count(); ++i) {
            auto* j = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(i));
            if (!j || j->seqNum != job->seqNum) continue;
            x.flags = j->complete ? x.flags & ~kReqQueueBehind : x.flags | kReqQueueBehind;
            memcpy(r->ref.extra, &x, sizeof x);
            break;
        }
    if (c->engineClient && job->reqIdx >= 0)
        c->engineClient->DataDestinationConfig(job->dataSource, 0, static_cast<uint32_t>(job->reqIdx));
    const uint32_t dst = job->dstEn;
    auto on = [&](uint32_t bit) { return (dst >> bit & 1) != 0; };
    if ((job->msMode == 2 || job->msMode == 3 || job->msMode == 5) && job->stepId == 0) {
        PrepareDmaHueMap(c, job);
        return;
    }
    if (on(kDstStats0) || on(kDstStats1)) PrepareDmaStats(c, job);
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (job->msMode == 3 && job->stepId == 2) {
        PrepareDmaAuxPyrProc(c, job);
        return;
    }
    if (on(kDstRscl0) || on(kDstRscl1)) PrepareDmaRsclProc(c, job);
    if (on(kDstBayer)) PrepareDmaBayerProc(c, job);
    // The demosaic has no DMA of its own: its route alone.
    if (on(kDstDem) && m) {
        m->DisableAllDMAByDestination(564);
        Route(c, job, job->dataSource, 564);
    }
    if (on(kDstRsm)) PrepareDmaRsmProc(c, job);
    if (on(kDstRast)) PrepareDmaRastProc(c, job);
    if (on(kDstTile)) PrepareDmaTileProc(c, job);
    if (on(kDstMsFe) || on(kDstMsBe)) PrepareDmaMsProc(c, job);
    if (on(kDstClrFE) || on(kDstClrBE)) PrepareDmaClrProc(c, job);
    if (on(kDstAux) || on(kDstBes) || job->auxPyr.enable || job->tileGdcEnable) PrepareDmaBesProc(c, job);
    if (job->auxPyr.enable) PrepareDmaAuxPyrProc(c, job);
    sFlowBaseVisProcDmaDstConfigInfo vis;
    memcpy(&vis, c->visProcDmaDst, sizeof vis);
    if (on(kDstVis0) || on(kDstVis1) || on(kDstVisSDet) || on(kDstVisHDesc) ||
        (job->dmaEnable[kGrpBes] >> 7 & 1 && (vis.visProcEnable || vis.visRouteOnly)))
        PrepareDmaVisProc(c, job);
    if ((job->msMode == 3 || job->msMode == 5) && job->stepId == 1) c->lastHeldPplInfo = job;
    FillSyncBuffer(c, job, job->bufOut ? job->bufOut : job->bufOutClr,
                   c->channel == 3 ? job->bufOutRscl1 : job->bufOutVis0);
}

// The job's sync record: the picture, the request's metadata and third
// buffer, the vision picture; each retained once, a null one counted too.
void CVideoFlowRidez::FillSyncBuffer(sChannelInfoRidez*, sIspPipelineInfoRidez* job, CBuffer* first, CBuffer* vision) {
    sSyncBuffer* s = job->syncBuffer;
    if (!s || !mSyncOutput) return;
    CBuffer* slots[4] = {first, Buffer(job->request, 1), Buffer(job->request, 2), vision};
    for (uint32_t k = 0; k < 4; ++k) {
        if (slots[k]) slots[k]->Retain(false, false);
        s->buffers[k] = slots[k];
        ++s->count;
        if (s->state == kSyncNew) s->state = kSyncFilling;
    }
}

void CVideoFlowRidez::PrepareDmaStats(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CBuffer* raw = Buffer(job->request, 7);
    uint32_t s = job->statsSrc;
    if (!raw && s != 255) {
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d, NULL raw input for stats pipe, skip stats!\n",
                           static_cast<int>(c->channel));
        return;
    }
    if (s == 255) s = job->dataSource;
    // The statistics run in the step that reads their source: a source of
    // their own gets that step and the job goes on in the next one.
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    const uint32_t w = c->dmaEnable[kGrpStat];
    const bool changed = GroupChanged(c, job, kGrpStat, w);
    if (s != job->dataSource) {
        Route(c, job, s, 0);
        if (CISPLogicalDMARidez* d = m->GetDma(RawReadDma(s), job->statsIn.compressed != 0)) {
            d->width = job->statsIn.width;
            d->height = job->statsIn.height;
            d->hBorder = ReadStart(job->statsIn.x);
            d->vBorder = ReadStart(job->statsIn.y);
            d->pixelFormat = job->statsIn.dmaFmt;
            d->formatBit = job->statsIn.packType & 1;
            d->address = Address(raw, 0);
            d->stride = raw && raw->BlockCount() ? raw->BlockStride(0) : 0;
            d->length = raw && raw->BlockCount() ? raw->BlockSize(0) : 0;
            d->SetEnable(true);
        }
        if (!AppendStep(c, job, s)) return;
    }
    if (changed)
        for (uint32_t d : {546u, 547u, 548u, 549u}) m->DisableAllDMAByDestination(d);
    for (uint32_t pipe = 0; pipe < 2; ++pipe) {
        if (!(job->dstEn >> (kDstStats0 + pipe) & 1)) continue;
        CBufferPool* pool = ChannelPool(c->channel, 12);
        CBuffer*& buf = pipe ? job->statsBuf1 : job->statsBuf0;
        buf = pool ? pool->Get(0) : nullptr;
        if (!buf) {
            // An empty pool: this pipe's statistics stay off for the job,
            // which still runs.
            if (Log(kDbgLevelError))
                CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                               "ch=%d: no statistics buffer for stats pipe %u, its DMAs and routes off\n",
                               static_cast<int>(c->channel), static_cast<unsigned>(pipe));
            for (const sStatKind& kind : kStatKinds)
                if (w >> (pipe ? kind.bit1 : kind.bit0) & 1)
                    if (CISPLogicalDMARidez* d = m->GetDma(pipe ? kind.dma1 : kind.dma0, false)) d->SetEnable(false);
            continue;
        }
        const sFlowBaseStatsBufferInfo& layout = job->statsConfig[pipe];
        for (uint32_t k = 0; k < sizeof kStatKinds / sizeof kStatKinds[0]; ++k) {
            const sStatKind& kind = kStatKinds[k];
            if (!(w >> (pipe ? kind.bit1 : kind.bit0) & 1)) continue;
            CISPLogicalDMARidez* d = m->GetDma(pipe ? kind.dma1 : kind.dma0, false);
            if (!d) continue;
            if (k == 0) {  // the image output into its algorithm-data buffer
                const sFlowBaseAlgBuffer& a = job->algData.buffer[pipe ? kAlgStatsImage1 : kAlgStatsImage0];
                if (a.buffer) AlgImageDma(d, a);
                continue;
            }
            const uint32_t length = layout.layout[k][1];
            d->address = Address(buf, 0) + layout.layout[k][0];
            d->stride = 0;
            d->length = kind.quarter ? length / 4 : length;
            d->SetEnable(true);
        }
        Route(c, job, s, pipe ? 547 : 546);
        Route(c, job, s, pipe ? 549 : 548);
    }
}

// The raw section's lens-shading block fetches its gain table through
// DMA 120 (a read of the table's rows); without a table it stays off.
void CVideoFlowRidez::LscTableDma(CISPLogicalDMAManagerRidez& m, const sFlowBaseAlgBuffer& t) {
    constexpr uint32_t kLscTableDma = 120;
    CISPLogicalDMARidez* d = m.GetDma(kLscTableDma, false);
    if (!d) return;
    const uint32_t address = t.x | static_cast<uint32_t>(t.y) << 16;
    if (!t.buffer || !address || uint64_t{t.stride} * (t.sizeWord >> 16) > t.length) {
        d->SetEnable(false);
        return;
    }
    d->width = static_cast<uint16_t>(t.sizeWord);
    d->height = static_cast<uint16_t>(t.sizeWord >> 16);
    d->pixelFormat = 0;
    d->formatBit = 0;
    d->address = address;
    d->stride = t.stride;
    d->length = t.length;
    d->SetEnable(true);
}

void CVideoFlowRidez::PrepareDmaRsclProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    CBuffer* raw = Buffer(job->request, 0);
    const sFlowBaseInputConfig& in = job->inStrm;
    const bool dual = in.dualRscl != 0;
    // With the dual raw scaler the source's read takes region 0 and DMA 76
    // region 1 of the same buffer.
    auto read = [&](CISPLogicalDMARidez* d, const sFlowBaseRegion* region) {
        if (!d) return;
        if (!raw) {
            d->SetEnable(false);
            return;
        }
        d->width = region ? region->width : in.width;
        d->height = region ? region->height : in.height;
        d->hBorder = region ? region->x : ReadStart(in.x);
        d->vBorder = region ? region->y : ReadStart(in.y);
        d->pixelFormat = in.dmaFmt;
        d->formatBit = in.packType & 1;
        d->address = Address(raw, 0);
        d->stride = raw->BlockCount() ? raw->BlockStride(0) : 0;
        d->length = raw->BlockCount() ? raw->BlockSize(0) : 0;
        d->SetEnable(true);
    };
    read(m->GetDma(RawReadDma(job->dataSource), in.compressed != 0), dual ? &in.region[0] : nullptr);
    if (dual) read(m->GetDma(kDualRsclReadDma, in.compressed != 0), &in.region[1]);
    if (!raw) {
        sRequestExtra x{};
        memcpy(&x, job->request->ref.extra, sizeof x);
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "No Input buffer provided,frame=%d!\n",
                           static_cast<int>(x.frameNumber));
    }
    LscTableDma(*m, job->algData.buffer[kAlgLscTable]);
    const uint32_t R = job->dmaEnable[kGrpRscl];
    if (GroupChanged(c, job, kGrpRscl, R))
        for (uint32_t dst : {560u, 561u}) m->DisableAllDMAByDestination(dst);
    // The rescale algorithm-data outputs: even lengths, rounded up while
    // that stays inside the buffer.
    auto algOut = [&](uint32_t id, const sFlowBaseAlgBuffer& a) {
        CISPLogicalDMARidez* d = m->GetDma(id, false);
        if (!d) return;
        if (!a.buffer || !a.buffer->BlockCount()) {
            d->SetEnable(false);
            return;
        }
        const uint64_t size = a.buffer->BlockSize(0);
        const uint32_t even = (a.length + 1u) & ~1u;
        d->address = Address(a.buffer, 0);
        d->stride = 0;
        d->hBorder = d->vBorder = 0;
        d->length = even <= size ? even : a.length & ~1u;
        d->SetEnable(true);
    };
    if (job->dstEn >> kDstRscl0 & 1 && R >> 1 & 1) algOut(kRsclData0Dma, job->algData.buffer[kAlgRscl0]);
    if (job->dstEn >> kDstRscl1 & 1 && R >> 4 & 1) algOut(kRsclData1Dma, job->algData.buffer[kAlgRscl1]);
    RsclOutputs(c, job, *m);
    if (job->dstEn >> kDstRscl0 & 1) Route(c, job, job->dataSource, 560);
    if (job->dstEn >> kDstRscl1 & 1) Route(c, job, job->dataSource, 561);
    if (dual) Route(c, job, job->dataSource, 562);
}

// The rescale outputs: the side outputs (63, 66) into pool-10 buffers, the
// rescaled pictures (64: select 4's stream, cut to its window, with the
// request's configuration word; 67: select 3's stream at its offsets) and
// the thumbnail (101). A side output whose pool is empty stays off for the
// job, logged; 65 and 68 stay off.
void CVideoFlowRidez::RsclOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m) {
    const uint32_t R = job->dmaEnable[kGrpRscl];
    const bool zero = job->dstEn >> kDstRscl0 & 1, one = job->dstEn >> kDstRscl1 & 1;
    auto side = [&](uint32_t id, CBuffer*& into, uint32_t which) {
        CBufferPool* pool = ChannelPool(c->channel, 10);
        into = pool ? pool->Get(0) : nullptr;
        CISPLogicalDMARidez* d = m.GetDma(id, false);
        if (!into && Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                           "ch=%d: no buffer in pool 10 for rescale %u's side output, its DMA off\n",
                           static_cast<int>(c->channel), static_cast<unsigned>(which));
        if (!d) return;
        if (!into || !into->BlockCount()) {
            d->SetEnable(false);
            return;
        }
        d->address = Address(into, 0);
        d->stride = into->BlockStride(0);
        d->hBorder = d->vBorder = 0;
        d->length = into->BlockSize(0);
        d->SetEnable(true);
    };
    if (zero) {
        if (R >> 6 & 1) side(kRsclSide0Dma, job->rsclSide0Buf, 0);
        CISPLogicalDMARidez* out = m.GetDma(kRsclOut0Dma, false);
        if (job->outSel & 0x10) {
            const sFlowBaseOutStrmConfig& o = job->outStrm[4][0];
            const sFlowBaseInputConfig& in = job->inStrm;
            PlaneDma(out, job->bufOutRscl, 0, in.width, in.height, o.dmaFmt, o.packType, 0, 0);
            if (out && out->Enabled()) {
                out->rectX = o.x;
                out->rectY = o.y;
                out->rectWidth = static_cast<uint16_t>(o.x + o.width);
                out->rectHeight = static_cast<uint16_t>(o.y + o.height);
                CIspHWRegConfigRidez* r =
                    job->reqIdx >= 0 && static_cast<uint32_t>(job->reqIdx) < CIspEngineClientRidez::nbrOfReq &&
                            CIspEngineClientRidez::ppReqList
                        ? CIspEngineClientRidez::ppReqList[job->reqIdx]
                        : nullptr;
                out->lineControlLow = static_cast<uint16_t>(r ? r->ReadRawReg(kRsclConfigRegister) : 0);
                out->lineControlHigh = 0;
                out->lineControlFlag = 0;
            }
        } else if (out) {
            out->SetEnable(false);
        }
        if (CISPLogicalDMARidez* d = m.GetDma(kRsclOut0Dma + 1, false)) d->SetEnable(false);
        const sFlowBaseAlgBuffer& t = job->algData.buffer[kAlgThumb];
        if (CISPLogicalDMARidez* d = m.GetDma(kThumb0Dma, false)) {
            if (R >> 2 & 1 && t.buffer && t.buffer->BlockCount()) {
                d->width = static_cast<uint16_t>(t.sizeWord);
                d->height = static_cast<uint16_t>(t.sizeWord >> 16);
                d->pixelFormat = 4;
                d->formatBit = 0;
                d->address = Address(t.buffer, 0);
                d->stride = t.stride;
                d->hBorder = t.x;
                d->vBorder = t.y;
                d->length = t.length;
                d->SetEnable(true);
            } else {
                d->SetEnable(false);
            }
        }
    }
    if (one) {
        if (R >> 9 & 1) side(kRsclSide1Dma, job->rsclSide1Buf, 1);
        CISPLogicalDMARidez* out = m.GetDma(kRsclOut1Dma, false);
        if (job->outSel & 8) {
            const sFlowBaseOutStrmConfig& o = job->outStrm[3][0];
            PlaneDma(out, job->bufOutRscl1, 0, o.width, o.height, o.dmaFmt, o.packType, o.x, o.y);
        } else if (out) {
            out->SetEnable(false);
        }
        if (CISPLogicalDMARidez* d = m.GetDma(kRsclOut1Dma + 1, false)) d->SetEnable(false);
    }
}

// The Bayer block: the requested raw auxiliary output (DMA 159, cut and
// formatted as output select 1's stream), its image output into the
// algorithm-data buffer (DMA 119), and, with a free pool-18 buffer and no
// rescale-1 output asked, the spare raw output in DMA 159's place (the
// whole input at its offsets). DMA 120 stays the lens-shading table's.
void CVideoFlowRidez::PrepareDmaBayerProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    const uint32_t B = job->dmaEnable[kGrpBayer];
    if (GroupChanged(c, job, kGrpBayer, B)) m->DisableAllDMAByDestination(563);
    const sFlowBaseInputConfig& in = job->inStrm;
    const sFlowBaseOutStrmConfig& o = job->outStrm[1][0];
    CISPLogicalDMARidez* aux = m->GetDma(kBayerAuxDma, false);
    if (aux && job->outSel & 2) {
        PlaneDma(aux, job->bufOutAux, 0, in.width, in.height, o.dmaFmt, o.packType, 0, 0);
        aux->rectX = o.x;
        aux->rectY = o.y;
        aux->rectWidth = static_cast<uint16_t>(o.x + o.width);
        aux->rectHeight = static_cast<uint16_t>(o.y + o.height);
    } else if (aux) {
        aux->SetEnable(false);
    }
    const sFlowBaseAlgBuffer& a = job->algData.buffer[kAlgBayer1];
    if (B >> 1 & 1 && a.buffer) {
        if (CISPLogicalDMARidez* d = m->GetDma(119, false)) AlgImageDma(d, a);
    }
    CBufferPool* spare = ChannelPool(c->channel, 18);
    if (spare && spare->BufferInPoolGet() > 0 && !(job->outSel & 8)) {
        job->bufOutRawAux = spare->Get(0);
        if (aux) {
            PlaneDma(aux, job->bufOutRawAux, 0, in.width, in.height, in.dmaFmt, in.packType, in.x, in.y);
            aux->rectX = aux->rectY = aux->rectWidth = aux->rectHeight = 0;
            if (!job->bufOutRawAux || !job->bufOutRawAux->BlockCount() || !job->bufOutRawAux->BlockSize(0))
                aux->SetEnable(false);
        }
    }
    Route(c, job, job->dataSource, 563);
}

// The RSM block: a job whose source is the RSM read (26) takes its input
// buffer through DMA 123; missing, the read stays off and the route goes
// on without its data.
void CVideoFlowRidez::PrepareDmaRsmProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    if (GroupChanged(c, job, kGrpRsm, job->dmaEnable[kGrpRsm])) m->DisableAllDMAByDestination(565);
    if (job->dataSource == kRsmSource) {
        if (CISPLogicalDMARidez* d = m->GetDma(RawReadDma(kRsmSource), job->inStrm.compressed != 0)) {
            CBuffer* in = Buffer(job->request, 0);
            if (!in || !in->BlockCount()) {
                d->SetEnable(false);
                if (Log(kDbgLevelError))
                    CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "No Input buffer provided!\n");
            } else {
                d->width = job->inStrm.width;
                d->height = job->inStrm.height;
                d->hBorder = ReadStart(job->inStrm.x);
                d->vBorder = ReadStart(job->inStrm.y);
                d->pixelFormat = job->inStrm.dmaFmt;
                d->formatBit = job->inStrm.packType & 1;
                d->address = Address(in, 0);
                d->stride = in->BlockStride(0);
                d->length = in->BlockSize(0);
                d->SetEnable(true);
            }
        }
    }
    Route(c, job, job->dataSource, 565);
}

// The vision pipes' outputs. A pool without a free buffer turns its
// output off for the job (its DMA disabled, no route for it), logged; the
// job runs. With both the vision-processing picture and vision pipe 0 on
// pool 15, the first is held in its own field, so both go back.
CBuffer* CVideoFlowRidez::TakeVisBuffer(sChannelInfoRidez* c, uint32_t pool, const char* what) {
    CBufferPool* p = ChannelPool(c->channel, pool);
    CBuffer* b = p ? p->Get(0) : nullptr;
    if (!b && Log(kDbgLevelError))
        CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: no buffer in pool %u for the %s, its output off\n",
                       static_cast<int>(c->channel), static_cast<unsigned>(pool), what);
    return b;
}

void CVideoFlowRidez::PrepareDmaVisProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    sFlowBaseVisProcDmaDstConfigInfo v;
    memcpy(&v, c->visProcDmaDst, sizeof v);
    const uint32_t E = job->dmaEnable[kGrpBes];
    if (GroupChanged(c, job, kGrpVis, job->dmaEnable[kGrpVis]))
        for (uint32_t d : {552u, 553u, 554u, 555u}) m->DisableAllDMAByDestination(d);
    if (E >> 7 & 1 && v.visProcEnable) {
        CBuffer* b = TakeVisBuffer(c, 15, "vision-processing picture");
        job->bufOutVisProc = b;
        CISPLogicalDMARidez* luma = m->GetDma(v.visAuxScaler ? 201 : 198, false);
        CISPLogicalDMARidez* chroma = m->GetDma(v.visAuxScaler ? 202 : 199, false);
        ImageDma(luma, b, 0, v.visSize, v.visFmt, 0);
        if (E >> 8 & 1) ImageDma(chroma, b, 1, v.visSize, 21, 0);
        else if (chroma) chroma->SetEnable(false);
        if (E >> 6 & 1) {
            CISPLogicalDMARidez* mesh = m->GetDma(157, false);
            const sFlowBaseAlgBuffer& a = job->algData.buffer[kAlgMesh];
            if (mesh && a.buffer && a.buffer->BlockCount()) {
                mesh->width = mesh->height = 0;
                mesh->pixelFormat = kMeshFormat;
                mesh->formatBit = 1;
                mesh->address = Address(a.buffer, 0);
                mesh->stride = 0;
                mesh->hBorder = mesh->vBorder = 0;
                mesh->length = a.length;
                mesh->SetEnable(true);
            } else if (mesh) {
                mesh->SetEnable(false);
                if (Log(kDbgLevelError))
                    CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "Mesh buffer for GDC is missing ch=%d\n",
                                   static_cast<int>(c->channel));
            }
        }
        if (b) Route(c, job, job->dataSource, v.visAuxScaler ? 573 : 572);
    } else if (v.visRouteOnly) {
        Route(c, job, job->dataSource, 572);
    }
    VisPipeOutputs(c, job, *m, false);
}

// Vision pipe 0, the keypoints and SDet and the four vision routes; the
// YUV-to-YUV job writes pipe 0 from pool 15 with pack type 1.
void CVideoFlowRidez::VisPipeOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m,
                                     bool yuv2yuv) {
    sFlowBaseVisProcDmaDstConfigInfo v;
    memcpy(&v, c->visProcDmaDst, sizeof v);
    const uint32_t V = job->dmaEnable[kGrpVis];
    auto on = [&](uint32_t bit) { return (job->dstEn >> bit & 1) != 0; };
    if (on(kDstVis0) || yuv2yuv) {
        bool routed = true;
        if (V >> 8 & 1) {
            const bool alt = v.visAltPool && !yuv2yuv;
            CBuffer* b = TakeVisBuffer(c, alt ? 16 : 15, "vision pipe 0 picture");
            (alt ? job->bufOutVis0Alt : job->bufOutVis0) = b;
            ImageDma(m.GetDma(24, false), b, 0, v.visSize, v.visFmt, alt || yuv2yuv ? 1 : 0);
            routed = b != nullptr;
        }
        if (routed && on(kDstVis0)) Route(c, job, job->dataSource, 552);
    }
    // A job asking only for the vision-processing picture keeps it where
    // the frame-out and sync outputs read vision pictures.
    if (!job->bufOutVis0 && job->bufOutVisProc) std::swap(job->bufOutVis0, job->bufOutVisProc);
    if (on(kDstVis1)) Route(c, job, job->dataSource, 553);
    if (on(kDstVisSDet) || yuv2yuv) {
        bool asked = false, got = false;
        if (V >> 11 & 1) {
            asked = true;
            CBuffer* b = job->keyBuf = TakeVisBuffer(c, 17, "keypoint buffer");
            if (CISPLogicalDMARidez* d = m.GetDma(58, false)) {
                ImageDma(d, b, 0, v.visKeySize, v.visKeyFmt, 1);
                // 192 bytes into a 64-byte-aligned buffer, 4096 at most and
                // never past the buffer's end: the channel's length counts
                // 32-bit words (the key words it writes).
                const uint32_t base = Address(b, 0), at = (base + kKeyOffset) & ~63u;
                const uint32_t size = b && b->BlockCount() ? static_cast<uint32_t>(b->BlockSize(0)) : 0;
                const uint32_t room = at - base < size ? (size - (at - base)) / 4 : 0;
                d->address = at;
                d->stride = 0;
                d->length = room < kKeyLength ? room : kKeyLength;
                if (!room) d->SetEnable(false);
                got = room != 0;
            }
        }
        if (V >> 12 & 1) {
            asked = true;
            CBuffer* b = job->sdetBuf = TakeVisBuffer(c, 14, "SDet output");
            ImageDma(m.GetDma(62, false), b, 0, v.visSdetSize, v.visSdetFmt, 1);
            got = got || b != nullptr;
        }
        if ((!asked || got) && on(kDstVisSDet)) Route(c, job, job->dataSource, 554);
    }
    if (on(kDstVisHDesc)) Route(c, job, job->dataSource, 555);
}

// A YUV picture (request buffer 0) through the scaler again: DMA 155 (and
// 156 for its chroma with BES bit 2) reads it, each BES stream is written
// at its offsets (no crop, compression or halving here), then the vision
// outputs.
void CVideoFlowRidez::PrepareDmaYuv2Yuv(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    const uint32_t E = job->dmaEnable[kGrpBes];
    if (GroupChanged(c, job, kGrpBes, E))
        for (uint32_t dst : {573u, 572u}) m->DisableAllDMAByDestination(dst);
    CBuffer* in = Buffer(job->request, 0);
    const sFlowBaseInputConfig& s = job->inStrm;
    PlaneDma(m->GetDma(155, false), in, 0, s.width, s.height, s.dmaFmt, s.packType, s.x, s.y);
    if (E >> 2 & 1) PlaneDma(m->GetDma(156, false), in, 1, s.width, s.height, s.dmaFmt, s.packType, s.x, s.y);
    for (uint32_t i = 0; i < job->numBesOutStrm && i < 3; ++i) {
        const sFlowBaseOutStrmConfig& o = job->outStrm[0][i];
        CBuffer* b = i == 0 ? job->bufOut : job->bufOut2;
        const bool scaler0 = Scaler(o) == 0;
        PlaneDma(m->GetDma(scaler0 ? 198 : 201, false), b, 0, o.width, o.height, o.dmaFmt, o.packType, o.x, o.y);
        if (YuvFormat(o.dmaFmt))
            PlaneDma(m->GetDma(scaler0 ? 199 : 202, false), b, 1, o.width, o.height, o.dmaFmt, o.packType, o.x, o.y);
    }
    if (job->dstEn >> kDstBes & 1) Route(c, job, c->dataSource, 572);
    if (job->dstEn >> kDstAux & 1) Route(c, job, job->dataSource, 573);
    if (GroupChanged(c, job, kGrpVis, job->dmaEnable[kGrpVis]))
        for (uint32_t d : {552u, 553u, 554u, 555u}) m->DisableAllDMAByDestination(d);
    VisPipeOutputs(c, job, *m, true);
}

// A raw frame from the sensor interface to the scaler output unchanged,
// for bit-exact checks: every channel on the first step's manager.
void CVideoFlowRidez::PrepareDmaSif2BesBitPerfect(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    CBuffer* in = Buffer(job->request, 0);
    const sFlowBaseInputConfig& s = job->inStrm;
    const sFlowBaseOutStrmConfig& o = job->outStrm[0][0];
    PlaneDma(m->GetDma(RawReadDma(job->dataSource), false), in, 0, s.width, s.height, s.dmaFmt, s.packType, s.x, s.y);
    PlaneDma(m->GetDma(198, false), job->bufOut, 0, o.width, o.height, o.dmaFmt, o.packType, 0, 0);
    PlaneDma(m->GetDma(199, false), job->bufOut, 1, o.width, static_cast<uint16_t>(o.height / 2), o.dmaFmt, o.packType,
             0, 0);
    // The Bayer block's image outputs and the colour block's into their
    // algorithm-data buffers.
    const uint32_t B = job->dmaEnable[kGrpBayer];
    auto algImage = [&](uint32_t word, uint32_t bit, uint32_t id, const sFlowBaseAlgBuffer& a, uint32_t pack) {
        if (!(word >> bit & 1) || !a.buffer) return;
        CISPLogicalDMARidez* d = m->GetDma(id, false);
        if (!d) return;
        d->width = s.width;
        d->height = s.height;
        d->pixelFormat = 4;
        d->formatBit = pack;
        d->address = Address(a.buffer, 0);
        d->stride = a.stride;
        d->length = a.length;
        d->hBorder = d->vBorder = 0;
        d->SetEnable(true);
    };
    algImage(B, 1, 119, job->algData.buffer[kAlgBayer1], 1);
    algImage(job->dmaEnable[kGrpClr], 11, 142, job->algData.buffer[kAlgClrImage], 1);
    algImage(B, 2, 120, job->algData.buffer[kAlgBayer2], 0);
    for (uint32_t dst : {560u, 563u, 565u, 572u}) Route(c, job, job->dataSource, dst);
}

// A YUV output replayed: `bufOut` read through 153/154, or `bufOut2`
// through 151/152 when there is no `bufOut`; then the BES stage (which
// skips the scaler writing the picture being read) and the vision stage.
void CVideoFlowRidez::PrepareDmaYuvReplay(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    const uint32_t E = job->dmaEnable[kGrpBes];
    if (GroupChanged(c, job, kGrpBes, E))
        for (uint32_t dst : {573u, 572u}) m->DisableAllDMAByDestination(dst);
    const sFlowBaseInputConfig& s = job->inStrm;
    if ((job->outSel & 1) && !(job->msMode == 5 && job->stepId == 2)) {
        const bool first = job->bufOut != nullptr;
        CBuffer* picture = first ? job->bufOut : job->bufOut2;
        PlaneDma(m->GetDma(first ? 153 : 151, false), picture, 0, s.width, s.height, s.dmaFmt, s.packType, s.x, s.y);
        if (E >> 5 & 1 || E >> 15 & 1)
            PlaneDma(m->GetDma(first ? 154 : 152, false), picture, 1, s.width, s.height, s.dmaFmt, s.packType, s.x,
                     s.y);
    }
    auto on = [&](uint32_t bit) { return (job->dstEn >> bit & 1) != 0; };
    if (on(kDstAux) || on(kDstBes) || job->auxPyr.enable || job->tileGdcEnable) PrepareDmaBesProc(c, job);
    if (job->auxPyr.enable) PrepareDmaAuxPyrProc(c, job);
    sFlowBaseVisProcDmaDstConfigInfo v;
    memcpy(&v, c->visProcDmaDst, sizeof v);
    if ((E >> 7 & 1 && v.visProcEnable) || on(kDstVis0) || on(kDstVis1) || on(kDstVisSDet)) PrepareDmaVisProc(c, job);
}

// The colour block: its YCC output (select 2's stream) into `bufOutClr`
// through 194 (luma) and 195 (chroma), each cut to the stream's window,
// the chroma's halved across and, for 4:2:0, down too; then the routes.
// An image-compressed stream goes through 196/197 into the buffer's
// compressed layout. Under tiled distortion correction without the
// output asked for, the picture goes into the job's pool-31 buffer for
// the scaler to read back, in a step of its own unless the two meet line
// by line.
void CVideoFlowRidez::PrepareDmaClrProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    if (GroupChanged(c, job, kGrpClr, job->dmaEnable[kGrpClr]))
        for (uint32_t dst : {570u, 571u}) m->DisableAllDMAByDestination(dst);
    const bool v = (job->outSel & 4) != 0, w = (job->dstEn >> kDstClrBE & 1) != 0;
    const bool companion = TileCompanion(job);
    const sFlowBaseOutStrmConfig& o = job->outStrm[2][0];
    CBuffer* b = nullptr;
    if (v && w) {
        b = job->bufOutClr;
    } else if (w && job->tileGdcEnable) {
        b = job->tileGdcBuf;
        if (b && job->bufOutClr != b) {
            b->Retain(false, false);
            if (job->bufOutClr) job->bufOutClr->Release(false, false);
            job->bufOutClr = b;
        }
        if (!b && Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: no tiled-correction buffer, colour output off\n",
                           static_cast<int>(c->channel));
    }
    const bool ic = (o.flags & kStrmCompressed) != 0;
    for (uint32_t id : {kClrLumaDma, kClrChromaDma, kClrIcLumaDma, kClrIcChromaDma})
        if (CISPLogicalDMARidez* d = m->GetDma(id, false)) d->SetEnable(false);
    // The picture the block makes: its size from the input record, the
    // stream's own where that is not given.
    const uint16_t pw = job->inStrm.outputSize[0] ? job->inStrm.outputSize[0] : o.width;
    const uint16_t ph = job->inStrm.outputSize[1] ? job->inStrm.outputSize[1] : o.height;
    const bool fourTwoZero = o.dmaFmt >= 20;
    const uint32_t pack = IcPack(o, v);
    auto plane = [&](uint32_t p) {
        CISPLogicalDMARidez* d =
            m->GetDma(p ? (ic ? kClrIcChromaDma : kClrChromaDma) : (ic ? kClrIcLumaDma : kClrLumaDma), ic);
        if (!d) return;
        PlaneDma(d, b, p, pw, ph, o.dmaFmt, ic ? pack : o.packType, 0, 0);
        if (!d->Enabled()) return;
        uint16_t x = p ? o.x / 2 : o.x, y = p && fourTwoZero ? o.y / 2 : o.y;
        uint16_t cw = p ? o.width / 2 : o.width, ch = p && fourTwoZero ? o.height / 2 : o.height;
        if (ic) {
            cw = static_cast<uint16_t>(RoundUp(cw, 8));
            ch = static_cast<uint16_t>(RoundUp(ch, 4));
            uint64_t words[8] = {};
            IcWords(b, p, words);
            d->address = Address(b, p) + static_cast<uint32_t>(words[3]);
            if (!v) d->stride = TileStride(o.width, IcCode(o, v), p != 0);
            const uint32_t icw = v ? static_cast<uint32_t>(RoundUp(static_cast<uint32_t>(words[5]), 8)) : cw;
            const uint32_t ich = v ? static_cast<uint32_t>(RoundUp(static_cast<uint32_t>(words[6]), 4)) : ch;
            d->IcCompDMAConfig(Address(b, p) + static_cast<uint32_t>(words[0]), icw, ich, false, 0, 5, 0);
            d->IcCompDMAClientIdSet(0, 0);
        }
        d->rectX = x;
        d->rectY = y;
        d->rectWidth = static_cast<uint16_t>(x + cw);
        d->rectHeight = static_cast<uint16_t>(y + ch);
        if (job->tileGdcEnable) {
            TileCompanionWord(d, job, p, companion);
            d->DMASetStreamId(1);
            d->outputSelect = 0;
        }
    };
    if (b) {
        plane(0);
        if (YuvFormat(o.dmaFmt)) plane(1);
        const CISPLogicalDMARidez* luma = m->GetDma(ic ? kClrIcLumaDma : kClrLumaDma, ic);
        if (b == job->bufOutClr && luma && luma->Enabled()) job->picturesWritten |= 4;
    }
    ClrSideOutputs(c, job, *m);
    if (job->dstEn >> kDstClrFE & 1) Route(c, job, job->dataSource, 570);
    if (w) Route(c, job, job->dataSource, 571);
    // The scaler reads the picture back in the next step, which runs from
    // the read's source.
    if (job->tileGdcEnable && !companion) {
        const uint32_t source = job->dataSource;
        job->dataSource = kBesReadSource;
        if (!AppendStep(c, job, source)) return;
    }
}

// The colour block's side outputs: its image outputs into the algorithm
// data's buffers (142 and 143 behind the front end, both into the colour
// image buffer, 149 behind the back end)
// and its two histogram outputs into one pool-8 buffer (181 the
// thumbnails, 182 the local histograms). An output whose length runs past
// its buffer stays off, logged: the engine writes what it is told.
void CVideoFlowRidez::ClrSideOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m) {
    const uint32_t U = job->dmaEnable[kGrpClr];
    const bool fe = (job->dstEn >> kDstClrFE & 1) != 0, be = (job->dstEn >> kDstClrBE & 1) != 0;
    auto fits = [&](CBuffer* b, uint64_t end, uint32_t id) {
        if (b->BlockCount() && end <= b->BlockSize(0)) return true;
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: DMA %u would end at %llu past its buffer, off\n",
                           static_cast<int>(c->channel), static_cast<unsigned>(id),
                           static_cast<unsigned long long>(end));
        return false;
    };
    // 143 writes the colour image buffer with the second parameter set.
    auto image = [&](uint32_t id, sFlowBaseAlgBuffer a, CBuffer* b) {
        CISPLogicalDMARidez* d = m.GetDma(id, false);
        a.buffer = b;
        if (d && fits(b, a.length, id)) AlgImageDma(d, a);
    };
    const sFlowBaseAlgBuffer& clr = job->algData.buffer[kAlgClrImage];
    if (fe && U >> 11 & 1 && clr.buffer) image(142, clr, clr.buffer);
    if (fe && U >> 12 & 1 && clr.buffer) image(143, job->algData.clrImage2, clr.buffer);
    const sFlowBaseAlgBuffer& back = job->algData.buffer[kAlgClrBe];
    if (be && U >> 3 & 1 && back.buffer && back.buffer->BlockCount()) {
        if (CISPLogicalDMARidez* d = m.GetDma(149, false)) {
            ImageDma(d, back.buffer, 0, back.sizeWord, 4, 1);
            d->hBorder = back.x;
            d->vBorder = back.y;
        }
    }
    if (fe && U >> 15 & 1) HithDma(c, job, m, 0);
    if (fe && U >> 14 & 1) HithDma(c, job, m, 1);
}

// One histogram output (0 the thumbnails through 181, 1 the local
// histograms through 182) at the algorithm data's place in the job's
// pool-8 buffer, taken by the first that needs it; an empty pool turns the
// output off, logged, and the job runs.
void CVideoFlowRidez::HithDma(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m,
                              uint32_t which) {
    CISPLogicalDMARidez* d = m.GetDma(which ? 182 : 181, false);
    if (!d) return;
    if (!job->hithBuf) job->hithBuf = TakeVisBuffer(c, 8, "histogram outputs");
    CBuffer* b = job->hithBuf;
    const uint32_t offset = job->algData.hith.offset[which], length = job->algData.hith.length[which];
    if (!b || !b->BlockCount() || uint64_t{offset} + length > b->BlockSize(0) || !length) {
        if (b && Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                           "ch=%d: histogram output %u at %u, %u bytes, not inside its buffer, off\n",
                           static_cast<int>(c->channel), static_cast<unsigned>(which), static_cast<unsigned>(offset),
                           static_cast<unsigned>(length));
        d->SetEnable(false);
        return;
    }
    d->width = job->inStrm.width;
    d->height = job->inStrm.height;
    d->pixelFormat = 4;
    d->formatBit = 1;
    d->address = Address(b, 0) + offset;
    d->stride = 0;
    d->hBorder = d->vBorder = 0;
    d->length = length;
    d->SetEnable(true);
}

void CVideoFlowRidez::PrepareDmaBesProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    // Under tiled distortion correction in a step of its own the auxiliary
    // scaler writes in the step before the read-back (the colour block's).
    const bool companion = TileCompanion(job);
    const bool previous = job->tileGdcEnable && !companion && job->stepCount > 0 && PipeSelect(job, 21) == kClrBeSource;
    CISPLogicalDMAManagerRidez* m1 = m;
    if (previous) {
        const uint32_t slot = job->stepDmaMgr[job->stepCount - 1u];
        m1 = slot < kSlots && c->slots[slot].manager ? c->slots[slot].manager : m;
    }
    if (GroupChanged(c, job, kGrpBes, job->dmaEnable[kGrpBes]))
        for (uint32_t dst : {572u, 573u}) m->DisableAllDMAByDestination(dst);
    const bool aux = job->dstEn >> kDstAux & 1, bes = job->dstEn >> kDstBes & 1;
    // A job here for its pyramid alone writes no scaler stream.
    if ((!aux && !bes && !job->tileGdcEnable) || (!(job->outSel & 1) && job->msMode != 5)) {
        for (uint32_t dst : {572u, 573u}) m->DisableAllDMAByDestination(dst);
    } else {
        // A replay reads the picture of one scaler: that scaler is skipped.
        const int skip = job->pplMode == 4 && job->numBesOutStrm ? (job->bufOut ? 0 : 1) : -1;
        // Per buffer (0 `bufOut`, 1 `bufOut2`), the DMA pairs (bit 0 the
        // scaler-0 pair, bit 1 the other) that, as the later streams leave
        // them, write its picture.
        uint8_t writers[2] = {};
        auto release = [&](uint32_t pair) {
            for (uint8_t& w : writers) w = static_cast<uint8_t>(w & ~(1u << pair));
        };
        auto off = [&](CISPLogicalDMARidez* luma, CISPLogicalDMARidez* chroma, uint32_t pair) {
            luma->SetEnable(false);
            chroma->SetEnable(false);
            release(pair);
        };
        for (uint32_t i = 0; i < job->numBesOutStrm && i < 3; ++i) {
            const sFlowBaseOutStrmConfig& s = job->outStrm[0][i];
            CBuffer* b = i == 0 ? job->bufOut : job->bufOut2;
            const bool scaler0 = Scaler(s) == 0;
            const bool compressed = (s.flags & kStrmCompressed) != 0;
            const uint32_t pair = scaler0 ? 0 : 1;
            CISPLogicalDMAManagerRidez* sm = scaler0 ? m : m1;
            CISPLogicalDMARidez* luma = sm->GetDma(scaler0 ? 198 : 201, compressed);
            CISPLogicalDMARidez* chroma = sm->GetDma(scaler0 ? 199 : 202, compressed);
            if (!luma || !chroma) continue;
            if (!b || static_cast<int>(Scaler(s)) == skip) {
                off(luma, chroma, pair);
                continue;
            }
            // A stream larger than the host's planes (a size the host never
            // matched to its pool's layout) would be written past them: its
            // DMAs are off, logged, and its picture is not reported.
            const bool crop = (s.flags & kStrmCrop) != 0;
            const bool yuv = YuvFormat(s.dmaFmt), half = s.dmaFmt >= 20;
            const uint64_t bits0 = DMAPixelCountGet(s.dmaFmt, 0) ? DMAPixelCountGet(s.dmaFmt, 0) : 8;
            const uint64_t bits1 = DMAPixelCountGet(s.dmaFmt, 1) ? DMAPixelCountGet(s.dmaFmt, 1) : bits0;
            const uint64_t x = crop ? 0 : s.x, y = crop ? 0 : s.y;
            const bool fits = stage::PlaneFits(b, 0, (bits0 * (x + s.width) + 7) / 8, y + s.height) &&
                              (!yuv || stage::PlaneFits(b, 1, (bits1 * (x / 2 * 2 + s.width) + 7) / 8,
                                                        (half ? y / 2 : y) + (half ? s.height / 2 : s.height)));
            if (!fits) {
                if (Log(kDbgLevelError))
                    CLogger::Error(
                        "FLOW ERR: ", __FILE__, __LINE__,
                        "ch=%d: BES stream %u %ux%u (format %u) is larger than its buffer (stride %u, %u bytes)\n",
                        static_cast<int>(c->channel), i, s.width, s.height, s.dmaFmt, b->BlockStride(0),
                        b->BlockSize(0));
                off(luma, chroma, pair);
                continue;
            }
            release(pair);
            writers[i == 0 ? 0 : 1] |= static_cast<uint8_t>(1u << pair);
            // With the crop flag the stream's window is a crop of the
            // picture at offset 0; else the picture goes at the window's
            // place. The chroma's is halved across, and down for 4:2:0.
            auto program = [&](CISPLogicalDMARidez* d, uint32_t plane, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
                d->width = s.width;
                d->height = s.height;
                d->pixelFormat = s.dmaFmt;
                d->formatBit = s.packType & 1;
                d->address = Address(b, plane);
                d->stride = plane < b->BlockCount() ? b->BlockStride(plane) : 0;
                d->length = plane < b->BlockCount() ? b->BlockSize(plane) : 0;
                d->hBorder = crop ? 0 : x;
                d->vBorder = crop ? 0 : y;
                d->rectX = crop ? x : 0;
                d->rectY = crop ? y : 0;
                d->rectWidth = crop ? static_cast<uint16_t>(x + w) : 0;
                d->rectHeight = crop ? static_cast<uint16_t>(y + h) : 0;
                // An image-compressed picture at its pool's type-2 layout:
                // the picture and header offsets, the line pitch and the
                // coded size in whole 8 x 4 blocks.
                if (compressed && yuv) {
                    uint64_t words[8] = {};
                    IcWords(b, plane, words);
                    d->address = Address(b, plane) + static_cast<uint32_t>(words[3]);
                    d->stride = static_cast<uint32_t>(words[1]);
                    d->IcCompDMAConfig(Address(b, plane) + static_cast<uint32_t>(words[0]),
                                       RoundUp(static_cast<uint32_t>(words[5]), 8),
                                       RoundUp(static_cast<uint32_t>(words[6]), 4), false, 0, 5, 0);
                    d->IcCompDMAClientIdSet(0, 0);
                }
                d->SetEnable(true);
            };
            program(luma, 0, s.x, s.y, s.width, s.height);
            if (yuv)
                program(chroma, 1, static_cast<uint16_t>(s.x / 2), static_cast<uint16_t>(half ? s.y / 2 : s.y),
                        static_cast<uint16_t>(s.width / 2), static_cast<uint16_t>(half ? s.height / 2 : s.height));
            else chroma->SetEnable(false);
        }
        for (uint32_t k = 0; k < 2; ++k)
            if (writers[k]) job->picturesWritten |= static_cast<uint8_t>(1u << k);
    }
    if (job->tileGdcEnable && job->pplMode != 4) {
        BesReadBack(job, m->GetDma(kBesReadLumaDma, true), m->GetDma(kBesReadChromaDma, true), companion);
        // The step through the cached queue, after the colour block's.
        if (!companion && job->stepCount < kMaxSteps) job->stepCached[job->stepCount] = 1;
    }
    if (aux) Route(c, job, previous && job->pplMode != 4 ? job->stepSource[job->stepCount - 1u] : job->dataSource, 573);
    if (bes || (job->tileGdcEnable && job->pplMode != 4)) {
        Route(c, job, job->dataSource, 572);
        if (companion) Route(c, job, job->dataSource, kCompanionDestination);
    }
}

// The colour output read back (`bufOutClr`, laid image-compressed) at the
// colour stream's window, the chroma's halved across and, for 4:2:0,
// down; off without the buffer.
void CVideoFlowRidez::BesReadBack(sIspPipelineInfoRidez* job, CISPLogicalDMARidez* luma, CISPLogicalDMARidez* chroma,
                                  bool companion) const {
    const sFlowBaseOutStrmConfig& r = job->outStrm[2][0];
    CBuffer* b = job->bufOutClr;
    const bool asked = (job->outSel & 4) != 0, half = r.dmaFmt >= 20;
    auto plane = [&](CISPLogicalDMARidez* d, uint32_t p) {
        if (!d) return;
        const uint16_t w = p ? r.width / 2 : r.width, h = p && half ? r.height / 2 : r.height;
        PlaneDma(d, b, p, r.width, r.height, r.dmaFmt, IcPack(r, asked), p ? r.x / 2 : r.x, p && half ? r.y / 2 : r.y);
        if (!d->Enabled()) return;
        uint64_t words[8] = {};
        IcWords(b, p, words);
        d->address = Address(b, p) + static_cast<uint32_t>(words[3]);
        d->stride = TileStride(r.width, IcCode(r, asked), p != 0);
        d->IcCompDMAConfig(Address(b, p) + static_cast<uint32_t>(words[0]), RoundUp(w, 8), RoundUp(h, 4), false, 0, 5,
                           0);
        d->IcCompDMAClientIdSet(0, 0);
        TileCompanionWord(d, job, p, companion);
        d->DMASetStreamId(1);
        d->outputSelect = 1;
    };
    plane(luma, 0);
    if (YuvFormat(r.dmaFmt)) plane(chroma, 1);
    else if (chroma) chroma->SetEnable(false);
}

void CVideoFlowRidez::PrepareDmaHueMap(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CBuffer* in = Buffer(job->request, 4);
    CBuffer* out = Buffer(job->request, 5);
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m || !job->dmaEnable[kGrpHue] || !in || !in->BlockCount()) return;
    const uint64_t plane0 = reinterpret_cast<uintptr_t>(in->BlockAddress(0));
    const uint32_t stride = in->BlockStride(0);
    auto read = [&](uint32_t id, uint64_t address) {
        CISPLogicalDMARidez* d = m->GetDma(id, false);
        if (!d) return;
        d->width = job->inStrm.width;
        d->height = job->inStrm.height;
        d->pixelFormat = job->inStrm.dmaFmt;
        d->formatBit = job->inStrm.packType & 1;
        d->address = static_cast<uint32_t>(address);
        d->stride = stride;
        d->hBorder = job->inStrm.x > 0 ? static_cast<uint32_t>(job->inStrm.x) : 0;
        d->vBorder = job->inStrm.y > 0 ? static_cast<uint32_t>(job->inStrm.y) : 0;
        d->SetEnable(true);
    };
    read(106, HueMapChromaAddress(plane0, job->inStrm.height, stride));
    read(107, plane0);
    for (uint32_t id : {108u, 109u})
        if (CISPLogicalDMARidez* d = m->GetDma(id, false)) d->SetEnable(false);
    if (CISPLogicalDMARidez* d = m->GetDma(69, false); d && out && out->BlockCount()) {
        uint32_t size = 0, fmt[2] = {};
        memcpy(&size, c->hueMapDmaDst, 4);
        memcpy(fmt, c->hueMapDmaDst + 4, 8);
        d->width = static_cast<uint16_t>(size);
        d->height = static_cast<uint16_t>(size >> 16);
        d->pixelFormat = fmt[0];
        d->formatBit = fmt[1] & 1;
        d->address = Address(out, 0);
        d->stride = out->BlockStride(0);
        d->length = out->BlockSize(0);
        d->hBorder = d->vBorder = 0;
        d->SetEnable(true);
        out->Retain(false, false);
        job->hueMapBuf = out;
    }
    Route(c, job, 36, 575);
}
