#include "camera/frame/jobflow/video_flow.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/ms_fe_color.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"

using namespace jobflow;

namespace {

constexpr uint32_t kHeapLow = 0x100000;
constexpr uint32_t kVisProcDmaDstOpcode = 28;
constexpr uint32_t kSetupDisabled[] = {546, 547, 548, 549, 552, 553, 554, 560, 561, 563, 565,
                                       566, 567, 568, 569, 570, 571, 572, 573, 574, 575};

using camera_bytes::Arg;

void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

}  // namespace

CVideoFlowRidez::CVideoFlowRidez(const char* name, CObject* parent, int priority, unsigned long inChannels,
                                 unsigned long outChannels)
    : CFlowBase(name, parent, priority, inChannels, outChannels, kInputs, kOutputs, kPools, 1) {
    mRecords = static_cast<sChannelInfoRidez*>(_ruzCalloc(mChannels, sizeof(sChannelInfoRidez)));
    for (uint32_t ch = 0; mRecords && ch < mChannels; ++ch) {
        sChannelInfoRidez* c = &mRecords[ch];
        InitChannelInfoBase(ch, c);
        for (auto& p : c->passReqIdx) p = -1;
        c->lastReqIdx = -1;
        c->maxFramesInFlight = 5;
        c->propFlag = 1;
        c->maxQueuedJobs = mFlow == 1 && ChipRevGet() < 3 ? 7 : 6;
        c->orphanQ = new CFifo(kQueueDepth);
    }
    mJobPool = new CPool(static_cast<int>(kQueueDepth * mChannels), sizeof(sIspPipelineInfoRidez), 8);
    Spawn(kStackWords, mPrepareSem ? 1 : 0, mExtraSems, true);
    Setup();
}

CVideoFlowRidez::~CVideoFlowRidez() {
    Stop();
    TearDown();
    for (sBlurPyramid& p : mBlurPyramid) {
        delete p.pool;
        if (p.memory && CSharedMemory::instance) CSharedMemory::instance->Free(p.memory);
        p = {};
    }
    for (uint32_t ch = 0; mRecords && ch < mChannels; ++ch) {
        sChannelInfoRidez* c = &mRecords[ch];
        // Whatever is still queued gives its buffers back to their pools.
        while (CMsgQueue::sEntry* e = c->inFrameQ->GetBuffRef()) {
            DropFrame(e);
            mEntryPool->Return(e);
        }
        while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->Get())) FreePplResource(job, c);
        while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->Get())) FreePplResource(job, c);
        while (auto* r = c->ispJobQ->Get()) mCachedPool->Return(r);
        ReleaseOrphans(c);
        UnregisterDone(c);
        ReturnSlots(c);
        Release(c->heldAux);
        for (uint32_t k = 0; k < 3; ++k) {
            Release(c->mstfBuf[k]);
            Release(c->mstfFirstBuf[k]);
        }
        for (auto& s : c->statsConfig) Release(s.buffer);
        ReleaseAlgData(c->algData);
        UnInitChannelInfoBase(c);
        delete c->orphanQ;
    }
    delete mJobPool;
    _ruzFree(mRecords);
}

uint32_t CVideoFlowRidez::JobsFree() const { return static_cast<uint32_t>(mJobPool->Count()); }

void CVideoFlowRidez::LastRequestIndex(sChannelInfoBase* c, int16_t reqIdx) {
    static_cast<sChannelInfoRidez*>(c)->lastReqIdx = reqIdx;
}

void CVideoFlowRidez::ReleaseAlgData(sFlowBaseAlgDataInfo& a) {
    for (auto& b : a.buffer) Release(b.buffer);
}

// ---- facades ----

int CVideoFlowRidez::SetupFlow(sFlowBaseSetupInfo* info, uint64_t ch) {
    if (!info) return -1;
    // The set-up information is larger than a command's room: the record
    // carries the caller's, which lives until the command has run.
    struct {
        uint64_t channel;
        sFlowBaseSetupInfo* info;
    } r{ch, info};
    return Post(kOpSetup, &r, sizeof r);
}

int CVideoFlowRidez::StartFlow(int16_t reqIdx, uint16_t pass, const sFlowBaseAlgDataInfo* algData, uint64_t ch) {
    struct {
        uint64_t channel;
        int16_t reqIdx;
        uint16_t pass;
        uint32_t word;
        const sFlowBaseAlgDataInfo* algData;
    } r{ch, reqIdx, pass, 0, algData};
    return Post(kOpStart, &r, sizeof r);
}

int CVideoFlowRidez::UpdateAlgData(int16_t reqIdx, uint16_t pass, const sFlowBaseAlgDataInfo* algData, unsigned* out,
                                   uint64_t ch) {
    struct {
        uint64_t channel;
        int16_t reqIdx;
        uint16_t pass;
        uint32_t word;
        const sFlowBaseAlgDataInfo* algData;
        uint32_t inOut;
    } r{ch, reqIdx, pass, 0, algData, out ? *out : 0};
    const int result = Post(kOpUpdateAlgData, &r, 28);
    if (out) *out = r.inOut;
    return result;
}

int CVideoFlowRidez::SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo* info, uint64_t ch) {
    if (!info) return -1;
    uint8_t r[8 + sizeof *info];
    memcpy(r, &ch, 8);
    memcpy(r + 8, info, sizeof *info);
    return Post(kVisProcDmaDstOpcode, r, sizeof r);
}

int CVideoFlowRidez::StatsBufferConfig(const sFlowBaseStatsBufferInfo* info, uint64_t ch, uint32_t statsIndex) {
    if (!info) return -1;
    struct {
        uint64_t channel;
        uint32_t index;
        sFlowBaseStatsBufferInfo info;
    } __attribute__((packed)) r{ch, statsIndex, *info};
    return Post(kOpStatsBuffer, &r, sizeof r);
}

int CVideoFlowRidez::StartMSTF(const uint8_t* config64, uint64_t ch) {
    struct {
        uint64_t channel;
        uint8_t config[64];
    } r{ch, {}};
    if (config64) memcpy(r.config, config64, 64);
    return Post(kOpStartMstf, &r, sizeof r);
}

int CVideoFlowRidez::StopMSTF(uint64_t ch, bool release) {
    struct {
        uint64_t channel;
        uint8_t release;
    } r{ch, release};
    return Post(kOpStopMstf, &r, 9);
}

// ---- command handlers ----

int CVideoFlowRidez::DispatchCommand(uint32_t opcode, sChannelInfoBase* base, uint8_t* a, unsigned long) {
    auto* c = static_cast<sChannelInfoRidez*>(base);
    switch (opcode) {
        case kOpSetup: return CmdSetupFlow(c, a);
        case kOpStart: return CmdStartFlow(c, a);
        case kOpStop: return CmdStopFlow(c);
        case kOpExit: return CmdExitFlow(c, a);
        case kOpUpdateAlgData: return CmdUpdateAlgData(c, a);
        case kOpEnableDma: return CmdEnableDma(c, a);
        case kOpStatsBuffer: return CmdStatsBufferConfig(c, a);
        case kOpOutSelect: return CmdConfigOutStreamSelect(c, a);
        case kOpOutStream: return CmdConfigOutStrm(c, a);
        case kOpStartMstf: return CmdStartMSTF(c, a);
        case kOpStopMstf: return CmdStopMSTF(c, a);
        case kOpOptionalDst: return CmdEnableOptionalPipeDst(c, a);
        case kOpBeif: c->dstEn = a[0] ? c->dstEn | 1u << kDstBeif : c->dstEn & ~(1u << kDstBeif); return 0;
        case kOpVioScale: {
            c->vioDownScale = Arg<uint16_t>(a, 0);
            const uint32_t f = c->vioDownScale >> 10;
            c->vioPyrLevel = f == 1 ? 0 : f == 2 ? 0 : f == 4 ? 1 : f == 8 ? 2 : 3;
            if (f == 1) c->vioPyrLevel = 0;
            if (c->pyramid[4]) {
                uint32_t w = Arg<uint16_t>(c->pyramid, 0), h = Arg<uint16_t>(c->pyramid, 2);
                if (f != 1)
                    for (uint32_t k = 0; k <= c->vioPyrLevel; ++k) w = (w + 1) >> 1, h = (h + 1) >> 1;
                c->vioOutWidth = static_cast<uint16_t>(w);
                c->vioOutHeight = static_cast<uint16_t>(h);
            }
            return 0;
        }
        case kOpCompanion: {
            const uint32_t g = Arg<uint32_t>(a, 4);
            if (g >= 3) return -1;
            c->frameCompanion[g] = Arg<uint32_t>(a, 0);
            return 0;
        }
        case kOpStrip: memcpy(c->stripConfig, a, sizeof c->stripConfig); return 0;
        default: return ExtraCmdProcessor(opcode, 0, nullptr);
    }
}

int CVideoFlowRidez::ExtraCmdProcessor(uint32_t opcode, unsigned long length, void* record) {
    auto* p = static_cast<uint8_t*>(record);
    uint64_t ch = ~0ull;
    if (p && length >= 8) memcpy(&ch, p, 8);
    sChannelInfoRidez* c = ch < mChannels ? ChannelRidez(static_cast<uint32_t>(ch)) : nullptr;
    if (opcode == kVisProcDmaDstOpcode && c && length >= 8 + sizeof c->visProcDmaDst) {
        memcpy(c->visProcDmaDst, p + 8, sizeof c->visProcDmaDst);
        return 0;
    }
    if (opcode == 29 && c && length >= 8 + 12) {
        memcpy(c->hueMapDmaDst, p + 8, 12);
        return 0;
    }
    return CFlowBase::ExtraCmdProcessor(opcode, length, record);
}

uint32_t CVideoFlowRidez::AdjustDstEn(const sChannelInfoRidez* c, uint32_t dstEn, uint32_t streams) const {
    if (!(dstEn >> kDstBes & 1)) return dstEn;
    if (streams >= 2) return dstEn | 1u << kDstAux;
    if (Scaler(c->outStrm[0][0]) == 1) return (dstEn & ~(1u << kDstBes)) | 1u << kDstAux;
    return dstEn;
}

void CVideoFlowRidez::RegisterDone(sChannelInfoRidez* c) {
    CIspEngineClientRidez* e = c->engineClient;
    if (!e) return;
    for (uint32_t k = 0; k < 2; ++k) {
        c->frameDoneSources[k] = k ? kDoneSourceB : kDoneSourceA;
        e->Unmask(c->frameDoneSources[k]);
    }
    if (c->pplMode == 3) return;
    for (uint32_t k = 0; k < 2; ++k)
        c->frameDoneHandles[k] = e->InterruptRegister(c->frameDoneSources[k], &CFlowBase::IspEngineCallback, this);
}

void CVideoFlowRidez::UnregisterDone(sChannelInfoRidez* c) {
    CIspEngineClientRidez* e = c->engineClient;
    if (!e) return;
    for (uint32_t k = 0; k < 2; ++k) {
        if (c->frameDoneHandles[k]) e->InterruptUnregister(c->frameDoneHandles[k]);
        c->frameDoneHandles[k] = 0;
        if (c->frameDoneSources[k]) e->Mask(c->frameDoneSources[k]);
        c->frameDoneSources[k] = 0;
    }
}

int CVideoFlowRidez::CmdSetupFlow(sChannelInfoRidez* c, uint8_t* a) {
    auto* caller = Arg<sFlowBaseSetupInfo*>(a, 0);
    if (!caller) return -1;
    sFlowBaseSetupInfo info = *caller;
    if (info.numOutStrm > 2 || info.mpMode >= kMpModes || info.outSelect >= kSelects) {
        // The set-up record has room for two streams; a third comes from
        // ConfigOutStream.
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: set-up refused (%u streams, mode %u)\n",
                           static_cast<int>(c->channel), info.numOutStrm, info.mpMode);
        return -1;
    }
    if (c->pplInfoQ->Count() || c->heldPplInfoQ->Count() || c->inFrameQ->Count()) {
        // Its jobs still hold the channel's DMA-manager slots.
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: set-up refused while jobs are out\n",
                           static_cast<int>(c->channel));
        return -1;
    }
    if (_ruzHeapfree() < kHeapLow)
        CLogger::Print("free heap size is low!!! size=%zu\n", static_cast<size_t>(_ruzHeapfree()));
    ReleaseOrphans(c);
    UnregisterDone(c);
    ReturnSlots(c);  // a second set-up gives back what the first took
    memset(c->outSel, 0, sizeof c->outSel);
    memset(c->dmaEnable, 0, sizeof c->dmaEnable);
    memset(c->outStrm, 0, sizeof c->outStrm);
    c->seqNum = c->frameDropped = c->jobDoneCnt = 0;
    c->dataSource = 255;
    c->msMode = c->dstEn = 0;
    c->engineClient = static_cast<CIspEngineClientRidez*>(info.engineClient);
    c->inStrm = info.input;
    c->numBesOutStrm = info.numOutStrm;
    c->acceptSem = info.acceptSem;
    for (uint32_t i = 0; i < info.numOutStrm; ++i) c->outStrm[info.outSelect][i] = info.outStrm[i];
    const uint32_t dst = AdjustDstEn(c, info.dstEn, info.numOutStrm);
    caller->dstEn = dst;  // the adjusted destinations, as the caller sees them
    c->dstEn = dst;
    c->mpMode = info.mpMode;
    c->maxPass[c->mpMode] = info.passes;
    if (c->mpMode == 0) c->outSel[0] = info.numOutStrm == 0 || info.pplMode == 3 ? 0 : 1u << info.outSelect;
    c->pplMode = info.pplMode;
    switch (c->pplMode) {
        case 1:
            c->dataSource = 34;
            c->dmaEnable[2] |= 1 | (YuvFormat(info.input.dmaFmt) ? 4 : 0);
            break;
        case 3: c->dataSource = 5; break;
        case 4: c->dataSource = info.input.source; break;
        case 5: c->dataSource = 34; break;
        case 6: c->dataSource = 6; break;
        default:
            c->dataSource = 5 + c->channel;
            c->dmaEnable[0] |= 1u << (4 * c->channel + 2);
            if (c->pplMode == 2) c->maxFramesInFlight = 8;
            break;
    }
    RegisterDone(c);
    if (info.input.source != 255) c->dataSource = info.input.source;
    for (uint32_t i = 0; c->engineClient && i < kSlots; ++i) {
        sDmaSlot& s = c->slots[i];
        s = {};
        s.index = c->engineClient->AllocateLogicalDMAManager(&s.manager);
        if (s.index == CIspEngineClientRidez::kInvalid || !s.manager) break;
        s.manager->DisableAllDMABySource(6);
        s.manager->DisableAllDMABySource(info.input.dualRscl ? 5 : c->dataSource);
        s.manager->DisableAllDMABySource(32);
        for (uint32_t d : kSetupDisabled) s.manager->DisableAllDMAByDestination(d);
        c->dmaMgrQ->Put(&s);
        ++c->slotCount;
    }
    PostEvent(c, 2);
    return 0;
}

void CVideoFlowRidez::EngineClientGone(const CIspEngineClientRidez* client) {
    for (uint32_t ch = 0; client && mRecords && ch < mChannels; ++ch) {
        sChannelInfoRidez* c = &mRecords[ch];
        if (c->engineClient != client) continue;
        UnregisterDone(c);
        ReturnSlots(c);
    }
    CFlowBase::EngineClientGone(client);
}

void CVideoFlowRidez::ReturnSlots(sChannelInfoRidez* c) {
    for (uint32_t i = 0; i < c->slotCount; ++i) {
        sDmaSlot& s = c->slots[i];
        if (!s.manager) continue;
        s.manager->ReleaseAll();
        if (c->engineClient) c->engineClient->ReturnLogicalDMAManager(s.index);
        s = {};
    }
    c->slotCount = 0;
    while (c->dmaMgrQ->Get()) {}
}

int CVideoFlowRidez::CmdExitFlow(sChannelInfoRidez* c, const uint8_t*) {
    UnregisterDone(c);
    ReleaseOrphans(c);
    ReturnSlots(c);
    memset(c->dmaEnable, 0, sizeof c->dmaEnable);
    c->jobPendingCnt = 0;
    c->lastOutputTime = c->maxLatency = 0;
    PostEvent(c, 6);
    return 0;
}

int CVideoFlowRidez::CmdStartFlow(sChannelInfoRidez* c, const uint8_t* a) {
    const int16_t req = Arg<int16_t>(a, 0);
    const uint16_t pass = Arg<uint16_t>(a, 2);
    if (pass >= kPasses) return -1;
    c->passReqIdx[pass] = c->lastReqIdx = req;
    c->framesInFlight = 0;
    if (const auto* d = Arg<const sFlowBaseAlgDataInfo*>(a, 8)) {
        ReleaseAlgData(c->algData);
        c->algData = *d;
        c->algData.clrImage2.buffer = nullptr;
        for (auto& b : c->algData.buffer) Retain(b.buffer);
    }
    mRunningMask |= 1u << c->channel;
    PostEvent(c, 3);
    return 0;
}

int CVideoFlowRidez::CmdUpdateAlgData(sChannelInfoRidez* c, uint8_t* a) {
    if (Arg<uint32_t>(a, 16) != 0) return 0;
    const int16_t req = Arg<int16_t>(a, 0);
    const uint16_t pass = Arg<uint16_t>(a, 2);
    if (pass >= kPasses) return -1;
    if (req != c->passReqIdx[pass]) c->passReqIdx[pass] = c->lastReqIdx = req;
    if (const auto* d = Arg<const sFlowBaseAlgDataInfo*>(a, 8)) {
        for (uint32_t i = 0; i < kAlgBuffers; ++i) {
            if (!d->buffer[i].buffer) continue;
            Retain(d->buffer[i].buffer);
            Release(c->algData.buffer[i].buffer);
            c->algData.buffer[i] = d->buffer[i];
        }
        c->algData.value = d->value;
        c->algData.hith = d->hith;
        c->algData.clrImage2 = d->clrImage2;
        c->algData.clrImage2.buffer = nullptr;
    }
    memcpy(a + 16, &c->seqNum, 4);
    return 0;
}

int CVideoFlowRidez::CmdEnableDma(sChannelInfoRidez* c, const uint8_t* a) {
    const uint32_t group = Arg<uint32_t>(a, 0), bit = Arg<uint32_t>(a, 4);
    if (group >= kDmaGroups || bit >= 32) return -1;
    c->dmaEnable[group] = a[8] ? c->dmaEnable[group] | 1u << bit : c->dmaEnable[group] & ~(1u << bit);
    return 0;
}

int CVideoFlowRidez::CmdStatsBufferConfig(sChannelInfoRidez* c, const uint8_t* a) {
    sFlowBaseStatsBufferInfo info;
    memcpy(&info, a + 4, sizeof info);
    sFlowBaseStatsBufferInfo& s = c->statsConfig[Arg<uint32_t>(a, 0) ? 1 : 0];
    // A configuration without a buffer lets go of the one it replaces.
    Retain(info.buffer);
    Release(s.buffer);
    s = info;
    return 0;
}

int CVideoFlowRidez::CmdConfigOutStrm(sChannelInfoRidez* c, const uint8_t* a) {
    const uint32_t select = Arg<uint32_t>(a, 0), count = Arg<uint32_t>(a, 64);
    if (select >= kSelects || count > (select == 0 ? 3u : 2u)) {
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d: %u output streams for select %u refused\n",
                           static_cast<int>(c->channel), count, select);
        return -1;
    }
    memcpy(c->outStrm[select], a + 4, count * sizeof(sFlowBaseOutStrmConfig));
    if (select != 0) return 0;
    c->numBesOutStrm = static_cast<uint8_t>(count);
    uint32_t& bes = c->dmaEnable[kGrpBes];
    bes &= ~0x1F80u;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shift = 2 * StreamId(c->outStrm[0][i]);
        bes |= 0x80u << shift;
        if (YuvFormat(c->outStrm[0][i].dmaFmt)) bes |= 1u << (shift + 8);
    }
    return 0;
}

int CVideoFlowRidez::CmdConfigOutStreamSelect(sChannelInfoRidez* c, const uint8_t* a) {
    const uint32_t select = Arg<uint32_t>(a, 0), pass = Arg<uint32_t>(a, 4);
    if (select >= kSelects || pass >= kPasses) return -1;
    if (!a[8]) {
        c->outSel[pass] &= static_cast<uint8_t>(~(1u << select));
        return 0;
    }
    c->outSel[pass] |= static_cast<uint8_t>(1u << select);
    const uint32_t n = select == 0 ? (c->numBesOutStrm ? c->numBesOutStrm : 1u) : 1u;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t& f = c->outStrm[select][i].flags;
        f = a[9] ? f | kStrmToSink : f & ~kStrmToSink;
    }
    return 0;
}

int CVideoFlowRidez::CmdStartMSTF(sChannelInfoRidez* c, const uint8_t* a) {
    memcpy(c->multiScaleDma[1], a, 64);
    c->mstfActive = c->mstfFirst = 1;
    const uint32_t pools[3] = {23, 24, 25};
    for (uint32_t k = 0; k < 2; ++k)
        if (!c->mstfBuf[k]) {
            CBufferPool* p = ChannelPool(c->channel, pools[k]);
            c->mstfBuf[k] = p ? p->Get(0) : nullptr;
            c->mstfFirstBuf[k] = c->mstfBuf[k];
            Retain(c->mstfFirstBuf[k]);
        }
    for (CBuffer** b : {&c->mstfFirstBuf[2], &c->mstfBuf[2]})
        if (!*b)
            if (CBufferPool* p = ChannelPool(c->channel, pools[2])) *b = p->Get(0);
    return 0;
}

int CVideoFlowRidez::CmdStopMSTF(sChannelInfoRidez* c, const uint8_t* a) {
    if (a[0]) {
        for (uint32_t k = 0; k < 3; ++k) {
            Release(c->mstfBuf[k]);
            Release(c->mstfFirstBuf[k]);
        }
        // A waiting job of pipeline mode 0 runs on without fusion.
        for (uint32_t i = 0; i < c->inFrameQ->Count(); ++i) {
            sIspPipelineInfoRidez* job = JobOf(c->inFrameQ->PeekByIndex(i));
            if (!job || !job->fusion || job->pplMode != 0) continue;
            job->dstEn &= ~(1u << kDstTile);
            job->dmaEnable[kGrpMs] &= ~(1u << 17);
            job->fusion = 0;
            if (job->reqIdx >= 0 && static_cast<uint32_t>(job->reqIdx) < CIspEngineClientRidez::nbrOfReq &&
                CIspEngineClientRidez::ppReqList && CIspEngineClientRidez::ppReqList[job->reqIdx])
                RestoreFusionOffConfig(*CIspEngineClientRidez::ppReqList[job->reqIdx]);
        }
    }
    c->mstfActive = c->mstfFirst = 0;
    return 0;
}

// The 35 registers of the non-fusion colour setting: the second converter
// of the multi-scale front end (input offsets, matrix, output offsets,
// clip minimums and maximums), its luma stage (input offset, scale, output
// offset, clip minimum and maximum), then the first converter's matrix.
void CVideoFlowRidez::RestoreFusionOffConfig(CIspHWRegConfig& config) {
    for (uint32_t r : {0x1F0060u, 0x1F068Cu, 0x1F07F0u}) {
        uint32_t v = 0;
        config.ReadRegValue(r, v);
        config.WriteRegValue(r, v | 1);
    }
    if (!AlgoMisc::mpInstance) return;
    sMsFeColorSetting s{};
    AlgoMisc::mpInstance->GetMsFeNonFusionColorSetting(&s);
    auto offset = [](int32_t v) { return static_cast<uint32_t>(v) & 0x1FFFF; };
    auto word = [](int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); };
    for (uint32_t i = 0; i < 3; ++i) {
        config.WriteRegValue(0x1F0624 + 4 * i, offset(s.csc2In[i]));
        config.WriteRegValue(0x1F0654 + 4 * i, offset(s.csc2Out[i]));
        config.WriteRegValue(0x1F0660 + 4 * i, offset(s.csc2ClipMin[i]));
        config.WriteRegValue(0x1F066C + 4 * i, s.csc2ClipMax);
    }
    for (uint32_t i = 0; i < 9; ++i) {
        config.WriteRegValue(0x1F0630 + 4 * i, word(s.csc2[i]));
        config.WriteRegValue(0x1E0064 + 4 * i, word(s.csc1[i]));
    }
    config.WriteRegValue(0x1F0678, offset(s.y2In));
    config.WriteRegValue(0x1F067C, s.y2Scale);
    config.WriteRegValue(0x1F0680, offset(s.y2Out));
    config.WriteRegValue(0x1F0684, offset(s.y2ClipMin));
    config.WriteRegValue(0x1F0688, s.y2ClipMax);
}

int CVideoFlowRidez::CmdEnableOptionalPipeDst(sChannelInfoRidez* c, uint8_t* a) {
    const uint32_t dst = AdjustDstEn(c, Arg<uint32_t>(a, 0), c->numBesOutStrm);
    memcpy(a, &dst, 4);
    c->dstEn = dst;
    return 0;
}

void CVideoFlowRidez::KeepOrphans(sChannelInfoRidez* c) {
    while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->Get())) {
        // Its sync record goes with the stop; the job keeps only its buffers.
        if (job->syncBuffer) job->syncBuffer->state = kSyncDropped;
        job->syncBuffer = nullptr;
        if (c->orphanQ->Put(job) != 0) FreePplResource(job, c);
    }
}

void CVideoFlowRidez::ReleaseOrphans(sChannelInfoRidez* c) {
    if (!c->orphanQ) return;
    while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->orphanQ->Get())) FreePplResource(job, c);
}

int CVideoFlowRidez::CmdStopFlow(sChannelInfoRidez* c) {
    for (auto& p : c->passReqIdx) p = -1;
    ReleaseAlgData(c->algData);
    for (auto& s : c->statsConfig) Release(s.buffer);
    Release(c->heldAux);
    for (uint32_t k = 0; k < 3; ++k) {
        Release(c->mstfBuf[k]);
        Release(c->mstfFirstBuf[k]);
    }
    bool unanswered = false;
    if (c->jobPendingCnt) {
        PostEvent(c, 4);
        while (auto* r = static_cast<sCachedRequest*>(c->ispJobQ->Get())) {
            if (c->engineClient) c->engineClient->DataDestinationConfig(r->source, 0, r->reqIdx);
            mCachedPool->Return(r);
        }
        for (int i = 0; i < kStopPolls && c->jobPendingCnt; ++i) {
            TakeOneAck(c);
            if (c->jobPendingCnt) ZIV_scheduler_pause(kStopPollUs);
        }
        if (c->jobPendingCnt) {
            unanswered = true;
            if (mLevels.command >= kDbgLevelError)
                CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "No response from ispEngine for ch=%ld!!!\n",
                               static_cast<long>(c->channel));
            PostEvent(c, 8);
            if (CSystemConfigurator* s = CSystemConfigurator::instance) s->DumpIspRegisters(3);
        }
    }
    if (unanswered) {
        // The engine may still write the jobs' buffers: they are kept until
        // it reports or the channel is set up again.
        for (unsigned long i = 0; i < c->pplInfoQ->Count(); ++i)
            if (auto* j = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(i)); j && c->engineClient)
                c->engineClient->DataDestinationConfig(c->dataSource, 0, static_cast<uint32_t>(j->reqIdx));
        KeepOrphans(c);
    }
    while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->Get())) {
        if (c->engineClient && job->reqIdx >= 0)
            c->engineClient->DataDestinationConfig(c->dataSource, 0, static_cast<uint32_t>(job->reqIdx));
        FreePplResource(job, c);
    }
    while (CMsgQueue::sEntry* e = c->inFrameQ->GetBuffRef()) {
        DropFrame(e);
        mEntryPool->Return(e);
    }
    while (auto* r = static_cast<sCachedRequest*>(c->ispJobQ->Get())) mCachedPool->Return(r);
    while (auto* job = static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->Get())) FreePplResource(job, c);
    c->lastHeldPplInfo = nullptr;
    mRunningMask &= ~(1u << c->channel);
    c->vioPyrLevel = 0;
    c->vioDownScale = 0;
    c->maxLatency = 0;
    memset(c->pyramid, 0, sizeof c->pyramid);
    for (auto& p : c->srcPipe) p.source = 255;
    if (unanswered) c->jobPendingCnt = 0;
    PostEvent(c, 5);
    return 0;
}
