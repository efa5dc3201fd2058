// The auxiliary pyramid stage: the auxiliary scaler's output (DMA 183),
// up to five luma levels (184, 186 ... 192, pool 26) and chroma levels
// (185 ... 193, pool 27), each half the one above, with their companion
// line counts; the pyramid's own input (145/146) when the job replays a
// picture into it (source 35); the route to 574.
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace jobflow;
using jobflow::stage::Buffer;
using jobflow::stage::PlaneDma;

namespace {

constexpr uint32_t kPyrSource = 35, kBesRasterSource = 33, kClrBeSource = 31, kPyrDestination = 574;
constexpr uint32_t kPyrInLuma = 145, kPyrInChroma = 146, kAuxOutDma = 183, kAuxOutLines = 224;
constexpr uint32_t kMaxLevels = 5, kBytesFormat = 22;
struct sPyrSlot {
    uint8_t dma, bit;
};
constexpr sPyrSlot kLuma[kMaxLevels] = {{184, 3}, {186, 5}, {188, 7}, {190, 9}, {192, 11}};
constexpr sPyrSlot kChroma[kMaxLevels] = {{185, 4}, {187, 6}, {189, 8}, {191, 10}, {193, 12}};

void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

// Another reference to `from` in `to`, the one `to` held let go.
void Share(CBuffer*& to, CBuffer* from) {
    if (!from || to == from) return;
    from->Retain(false, false);
    Release(to);
    to = from;
}

}  // namespace

// Each luma slot asked for takes the next level and plane; chroma's first
// two slots are levels 0 and 1, the next go on from 2 (from 1 when 187 is
// not asked).
uint32_t CVideoFlowRidez::PyramidPlane(uint32_t word, bool chroma, uint32_t slot) {
    const sPyrSlot(&slots)[kMaxLevels] = chroma ? kChroma : kLuma;
    uint32_t level = 0;
    for (uint32_t k = 0; k < kMaxLevels; ++k) {
        if (chroma && k < 2) level = k;
        if (chroma && k == 2) level = word >> slots[1].bit & 1 ? 2 : 1;
        if (k == slot) break;
        if (word >> slots[k].bit & 1) ++level;
    }
    return level;
}

uint32_t CVideoFlowRidez::PipeSelect(const sIspPipelineInfoRidez* job, uint32_t index) {
    const int32_t r = job->reqIdx;
    if (r < 0 || static_cast<uint32_t>(r) >= CIspEngineClientRidez::nbrOfReq || !CIspEngineClientRidez::ppReqList ||
        !CIspEngineClientRidez::ppReqList[r] || index >= ispreg::kPipeSelects)
        return 0xFFFFFFFFu;
    return CIspEngineClientRidez::ppReqList[r]->PipeSelShadow(index);
}

bool CVideoFlowRidez::SlotGroupChanged(sChannelInfoRidez* c, uint32_t slot, uint32_t group, uint32_t word) {
    if (slot >= kSlots || group < 1 || group > 8) return false;
    uint32_t& last = c->slots[slot].lastDmaEnable[group - 1];
    if (last == word) return false;
    last = word;
    return true;
}

uint32_t CVideoFlowRidez::PyramidCompanionWord(const sIspPipelineInfoRidez* job, uint32_t lines) const {
    const uint32_t mode = job->msMode == 4 && job->stepId == 1 ? 3u : 0u;
    return mode | (FlowNumber() & 1) << 2 | (lines & 0x3FFF) << 3;
}

void CVideoFlowRidez::PrepareDmaAuxPyrProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    if (job->stepCount >= kMaxSteps) {
        job->dropped = 1;
        return;
    }
    // Under tiled distortion correction without the companion way the
    // pyramid reads the scaler's raster of the step before the read-back.
    const bool companion = ChipRevGet() >= 3 && job->tileGdcEnable && !job->tileGdcFlag2;
    const bool previous = job->tileGdcEnable && !companion && job->stepCount > 0 &&
                          PipeSelect(job, 21) == kClrBeSource && PipeSelect(job, 23) == kBesRasterSource;
    const uint32_t step = previous ? job->stepCount - 1u : job->stepCount;
    const uint32_t slot = job->stepDmaMgr[step];
    CISPLogicalDMAManagerRidez* m = slot < kSlots ? c->slots[slot].manager : nullptr;
    if (!m) return;
    const uint32_t source = previous ? job->stepSource[step] : job->dataSource;
    const uint32_t X = job->dmaEnable[kGrpAux];
    if (SlotGroupChanged(c, slot, kGrpAux, X)) m->DisableAllDMAByDestination(kPyrDestination);

    // The second step of multi-step mode 3 puts out the first step's
    // pictures: its sync record and outputs are that job's.
    auto* held =
        job->msMode == 3 && job->stepId == 2 ? static_cast<sIspPipelineInfoRidez*>(c->lastHeldPplInfo) : nullptr;
    if (held && held->seqNum != job->seqNum) held = nullptr;
    uint8_t outSel = job->outSel;
    if (held) {
        c->lastHeldPplInfo = nullptr;
        FillSyncBuffer(c, job, held->bufOut, c->channel == 3 ? held->bufOutRscl1 : held->bufOutVis0);
        Share(job->bufOut, held->bufOut);
        Share(job->bufOut2, held->bufOut2);
        outSel = held->outSel;
    }
    const sFlowBasePyramidConfig& p = job->auxPyr;

    if (job->dataSource == kPyrSource) {
        // A picture replayed into the pyramid: a scaler stream, or the
        // colour output (its own buffer when there is no scaler picture).
        const sFlowBaseOutStrmConfig* s = nullptr;
        CBuffer* in = nullptr;
        if (outSel & 1) {
            const bool one = job->numBesOutStrm == 1;
            s = &job->outStrm[0][one ? 0 : 1];
            in = one ? job->bufOut : job->bufOut2;
        } else if (outSel & 4) {
            s = &job->outStrm[2][0];
            in = job->bufOut ? job->bufOut : job->bufOutClr;
            Route(c, job, kPyrSource, 573);
        }
        CISPLogicalDMARidez* luma = m->GetDma(kPyrInLuma, false);
        CISPLogicalDMARidez* chroma = m->GetDma(kPyrInChroma, false);
        if (s) {
            PlaneDma(luma, in, 0, s->width, s->height, p.fmt, p.packType, s->x, s->y);
            PlaneDma(chroma, in, 1, s->width, s->height, p.fmt, p.packType, s->x, s->y);
        } else {
            if (luma) luma->SetEnable(false);
            if (chroma) chroma->SetEnable(false);
            if (Log(kDbgLevelError))
                CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: no picture selected for the pyramid's input\n",
                               static_cast<int>(c->channel));
        }
    } else if (!(outSel & 1)) {
        const uint32_t sel = PipeSelect(job, 23);
        if (sel == kPyrSource) Route(c, job, source, 572);
        else if (sel == kBesRasterSource) Route(c, job, source, 573);
    }

    if (CBuffer* meta = Buffer(job->request, 1);
        meta && meta->BlockCount() && meta->BlockSize(0) >= sizeof(sMetaData)) {
        auto* md = static_cast<sMetaData*>(meta->BlockAddress(0));
        md->pyramidBitDepth = p.fmt == kBytesFormat ? 8 : 10;
        md->pyramidPackType = static_cast<uint8_t>(p.packType);
    }

    auto take = [&](uint32_t pool, CBuffer*& into, const char* what) {
        Release(into);
        CBufferPool* from = ChannelPool(c->channel, pool);
        into = from ? from->Get(0) : nullptr;
        if (!into && Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: no buffer in pool %u for the %s, its DMAs off\n",
                           static_cast<int>(c->channel), static_cast<unsigned>(pool), what);
    };
    auto program = [&](uint32_t id, CBuffer* b, uint32_t plane, uint16_t w, uint16_t h, uint32_t lines) {
        CISPLogicalDMARidez* d = m->GetDma(id, false);
        PlaneDma(d, b, plane, w, h, p.fmt, p.packType, 0, 0);
        if (!d || !d->Enabled()) return;
        const uint32_t companion[6] = {PyramidCompanionWord(job, lines), 0, 0, 0, 0, 0};
        d->DMAFrmCmpnConfig(reinterpret_cast<const uint8_t*>(companion));
    };
    if (p.auxOutEnable) {
        take(28, job->auxOutBuf, "auxiliary output");
        program(kAuxOutDma, job->auxOutBuf, 0, p.width, p.height, kAuxOutLines);
    }

    // Level 0 is half the output, each further level half the one above;
    // a count past the five the hardware has is held to them.
    const uint32_t levels = p.levels < 1 ? 1 : p.levels > kMaxLevels ? kMaxLevels : p.levels;
    uint16_t w[kMaxLevels], h[kMaxLevels];
    for (uint32_t k = 0; k < kMaxLevels; ++k) {
        w[k] = static_cast<uint16_t>(((k ? w[k - 1] : p.width) + 1u) / 2);
        h[k] = static_cast<uint16_t>(((k ? h[k - 1] : p.height) + 1u) / 2);
    }
    // A slot past the levels stays off.
    auto pyramid = [&](const sPyrSlot(&slots)[kMaxLevels], CBuffer* b, bool chroma) {
        for (uint32_t k = 0; k < kMaxLevels; ++k) {
            if (!(X >> slots[k].bit & 1)) continue;
            const uint32_t level = PyramidPlane(X, chroma, k);
            if (level >= levels) {
                if (CISPLogicalDMARidez* d = m->GetDma(slots[k].dma, false)) d->SetEnable(false);
                continue;
            }
            program(slots[k].dma, b, level, w[level], h[level], 112u >> level);
        }
    };
    take(26, job->pyrLumaBuf, "pyramid luma");
    pyramid(kLuma, job->pyrLumaBuf, false);
    if (p.chromaEnable) {
        take(27, job->pyrChromaBuf, "pyramid chroma");
        pyramid(kChroma, job->pyrChromaBuf, true);
    }

    // The first step's job puts the pyramid out with its pictures.
    if (held) {
        Release(held->pyrLumaBuf);
        Release(held->pyrChromaBuf);
        held->pyrLumaBuf = job->pyrLumaBuf;
        held->pyrChromaBuf = job->pyrChromaBuf;
        held->auxPyr = job->auxPyr;
        job->pyrLumaBuf = job->pyrChromaBuf = nullptr;
    }
    Route(c, job, source, kPyrDestination);
}
