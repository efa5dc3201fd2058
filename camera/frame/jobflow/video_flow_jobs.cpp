// The life of one job: taken at the request's arrival (GetPplInfo),
// prepared when the channel may run it (PrepareIspEngJob, PrepareBuffers),
// completed step by step (ProcessIspEngJobDone) and freed after its output
// or its drop.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

using namespace jobflow;

namespace {

void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

CBuffer* Buffer(const CMsgQueue::sEntry* r, uint32_t i) {
    return r && i < r->count && i < CMsgQueue::kBuffers ? r->ref.buffers[i] : nullptr;
}

sRequestExtra ExtraOf(const CMsgQueue::sEntry* r) {
    sRequestExtra x{};
    if (r) memcpy(&x, r->ref.extra, sizeof x);
    return x;
}

CBuffer* TakeFrom(CBufferPool* pool) { return pool ? pool->Get(0) : nullptr; }

}  // namespace

sIspPipelineInfoRidez* CVideoFlowRidez::JobOf(const CMsgQueue::sEntry* request) const {
    return static_cast<sIspPipelineInfoRidez*>(ExtraOf(request).job);
}

void* CVideoFlowRidez::GetPplInfo(const sFrameExtraInfo* extra, uint32_t ch) {
    sChannelInfoRidez* c = ChannelRidez(ch);
    if (!c || !extra) return nullptr;
    if (extra->passIndex >= kPasses || c->mpMode >= kMpModes || c->msMode >= kMsModes ||
        extra->stepIndex >= kMaxSteps) {
        // The records hold 5 passes, 5 pass modes and 6 step modes.
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                           "ch=%d frame=%d: pass %u step %u (modes %u,%u) out of range\n", static_cast<int>(ch),
                           static_cast<int>(extra->frameNumber), extra->passIndex, extra->stepIndex, c->mpMode,
                           c->msMode);
        return nullptr;
    }
    auto* job = static_cast<sIspPipelineInfoRidez*>(mJobPool->Get());
    if (!job) return nullptr;
    memset(job, 0, sizeof *job);
    job->reqIdx = -1;
    const bool fusion = c->msMode == 2 || c->msMode == 3 || c->msMode == 5 ? extra->stepIndex == 1 : c->mstfActive;
    job->inStrm = c->inStrm;
    job->statsSrc = c->srcPipe[1].source;
    job->statsIn = c->srcPipe[1];
    job->passId = extra->passIndex;
    job->reqIdx = c->passReqIdx[job->passId];
    job->stepId = extra->stepIndex;
    job->mpMode = c->mpMode;
    job->msMode = c->msMode;
    job->finalPass = c->maxPass[c->mpMode] == job->passId + 1 && c->maxStep[c->msMode] == job->stepId + 1;
    job->pplMode = c->pplMode;
    job->dataSource = job->stepSource[0] = c->dataSource;
    job->seqNum = static_cast<int32_t>(c->outputCounter);
    c->outputCounter += job->finalPass;
    if (extra->syncGroupSize > 1 && mSyncOutput && job->finalPass) {
        sFrameExtraInfo e = *extra;
        memcpy(e.size, c->visProcDmaDst + offsetof(sFlowBaseVisProcDmaDstConfigInfo, visSize), sizeof e.size);
        job->syncBuffer = GetSyncBuffer(&e, ch);
    }
    memcpy(job->outStrm, c->outStrm, sizeof job->outStrm);
    job->numBesOutStrm = c->numBesOutStrm;
    job->outSel = c->outSel[job->passId];
    job->algData = c->algData;
    for (auto& b : job->algData.buffer) Retain(b.buffer);
    for (uint32_t k = 0; k < 2; ++k) {
        job->statsConfig[k] = c->statsConfig[k];
        Retain(job->statsConfig[k].buffer);
    }
    job->fusion = fusion;
    if (fusion) {
        // The job reads the first set and writes the current one; the
        // third reference alternates, so the next job reads what this one
        // writes.
        job->mstfInUse = c->mstfActive;
        for (uint32_t k = 0; k < 3; ++k) {
            job->mstfBuf[k] = c->mstfFirstBuf[k];
            job->mstfBuf[3 + k] = c->mstfBuf[k];
            Retain(job->mstfBuf[k]);
            Retain(job->mstfBuf[3 + k]);
        }
        job->mstfFirst = c->mstfFirst;
        c->mstfFirst = 0;
        CBuffer* third = c->mstfBuf[2];
        c->mstfBuf[2] = c->mstfFirstBuf[2];
        c->mstfFirstBuf[2] = third;
    }
    memcpy(&job->rastPyr, c->multiScaleDma[0], sizeof job->rastPyr);
    memcpy(&job->tilePyr, c->multiScaleDma[1], sizeof job->tilePyr);
    memcpy(job->dmaEnable, c->dmaEnable, sizeof job->dmaEnable);
    uint32_t& clr = job->dmaEnable[kGrpClr];
    uint32_t& bes = job->dmaEnable[kGrpBes];
    if (c->tileGdcEnable && c->pplMode != 4) {
        clr |= 0x50;
        bes |= 0x5;
    } else {
        clr &= ~0x50u;
        bes &= ~0x5u;
        if (c->pplMode == 4) bes |= 0x30;
    }
    if (job->outSel & 1)
        for (uint32_t i = 0; i < (c->numBesOutStrm ? c->numBesOutStrm : 1u); ++i) {
            const uint32_t shift = 2 * StreamId(c->outStrm[0][i]);
            bes |= 0x80u << shift;
            if (YuvFormat(c->outStrm[0][i].dmaFmt)) bes |= 1u << (shift + 8);
        }
    if (job->outSel & 2) job->dmaEnable[kGrpBayer] |= 0x10;
    if (job->outSel & 4) clr |= YuvFormat(c->outStrm[2][0].dmaFmt) ? 0x50 : 0x10;
    if (job->outSel & 0x10) job->dmaEnable[kGrpRscl] |= 0x80;
    job->dstEn = c->dstEn;
    job->tileGdcEnable = c->tileGdcEnable;
    job->tileGdcFlag2 = c->tileGdcFlag2;
    job->tileGdcParam = c->frameCompanion[0];
    memcpy(&job->auxPyr, c->pyramid, sizeof job->auxPyr);
    c->framesInFlight += job->finalPass;
    return job;
}

// ---- preparation ----

int CVideoFlowRidez::DropForBuffers(sChannelInfoRidez* c, CMsgQueue::sEntry* request, const char* what) {
    sIspPipelineInfoRidez* job = JobOf(request);
    if (what && mLevels.dropReport >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "flow=%d, ch=%d %s, dropped frame=%d (%d) %d\n",
                       static_cast<int>(mFlow), static_cast<int>(c->channel), what,
                       static_cast<int>(job ? job->seqNum : 0), static_cast<int>(c->frameDropped),
                       static_cast<int>(c->jobPendingCnt));
    // The request is the queue's oldest: take it out before it is dropped.
    if (c->inFrameQ->PeekByIndex(0) == request) c->inFrameQ->GetBuffRef();
    DropFrame(request);
    mEntryPool->Return(request);
    return 2;
}

int CVideoFlowRidez::PrepareBuffers(CMsgQueue::sEntry* request, sChannelInfoRidez* c, const uint8_t*) {
    sIspPipelineInfoRidez* job = JobOf(request);
    const uint32_t ch = c->channel;
    const uint8_t flags = ExtraOf(request).flags;
    const bool offline = c->pplMode == 2 || (flags & kReqOffline);
    auto empty = [&](uint32_t pool) {
        CBufferPool* p = ChannelPool(ch, pool);
        return !p || p->BufferInPoolGet() <= 0;
    };
    if ((flags & kReqPool20) && empty(20)) return 3;
    if (job->tileGdcEnable && !(job->outSel & 4) && c->pplMode != 4 && empty(31)) return 3;
    if ((job->dmaEnable[kGrpRscl] & 0x240) && ChannelPool(ch, 10) &&
        ChannelPool(ch, 10)->BufferInPoolGet() < (job->inStrm.dualRscl ? 2 : 1))
        return 3;
    // A whole-frame fusion sequence's first step waits for the references
    // it still has to take.
    const bool takeReferences = (job->dstEn >> kDstTile & 1) && c->pplMode == 2 && c->msMode == 4 && job->stepId == 0;
    if (takeReferences && ((!c->mstfBuf[1] && empty(24)) || (!c->mstfBuf[2] && empty(25)))) return 3;
    if (c->msMode == 3 && job->stepId == 2) {
        const auto* held = static_cast<const sIspPipelineInfoRidez*>(c->lastHeldPplInfo);
        if (!held || held->seqNum != job->seqNum) return DropForBuffers(c, request, nullptr);
    }
    CBuffer* taken[6] = {};
    auto giveBack = [&] {
        for (CBuffer*& b : taken) Release(b);
    };
    // No buffer: try later while frames are in flight below the limit,
    // else drop.
    auto miss = [&](bool yuv, const char* what) {
        giveBack();
        const bool room = c->framesInFlight < c->maxFramesInFlight;
        if (yuv && room && (c->jobDoneCnt != 0 || offline)) {
            CBuffer* first = Buffer(request, 0);
            if (!first || !first->Pool() || first->Pool()->BufferInPoolGet() > 0) return 3;
        } else if (!yuv && room) {
            return 3;
        }
        return DropForBuffers(c, request, what);
    };
    if ((job->outSel & 1) && !(c->msMode == 5 && job->stepId == 2)) {
        const uint32_t pool0 = offline ? 2 : StreamId(job->outStrm[0][0]) ? 1 : 0;
        if (c->numBesOutStrm || !job->outStrm[0][0].width) {
            taken[0] = TakeFrom(ChannelPool(ch, pool0));
            if (!taken[0]) return miss(true, "can't get output yuv buf");
        }
        if (c->numBesOutStrm >= 2) {
            const uint32_t pool1 = offline ? 2 : StreamId(job->outStrm[0][1]) ? 1 : 0;
            taken[1] = TakeFrom(ChannelPool(ch, pool1));
            if (!taken[1]) return miss(true, "can't get output yuv buf for 2nd strm");
        }
    }
    if (job->outSel & 4) {
        taken[2] = TakeFrom(ChannelPool(ch, offline ? 5 : 3));
        if (!taken[2]) return miss(true, "can't get ClrProc output buf");
    }
    if (job->outSel & 2) {
        taken[3] = TakeFrom(ChannelPool(ch, 4));
        if (!taken[3]) return miss(false, nullptr);
    }
    if (job->outSel & 0x10) {
        taken[4] = TakeFrom(ChannelPool(ch, 29));
        if (!taken[4]) return miss(false, "can't get RSCLProc output buf");
    }
    if (job->outSel & 8) {
        taken[5] = TakeFrom(ChannelPool(ch, 18));
        if (!taken[5]) taken[5] = TakeFrom(ChannelPool(ch, 19));
        if (!taken[5]) return miss(false, "can't get RSCLProc output buf");
    }
    if (c->pplMode == 0 || c->pplMode == 2) {
        if (job->dstEn >> kDstRast & 1)
            for (uint32_t k = 0; k < 3; ++k) job->rastBuf[k] = TakeFrom(ChannelPool(ch, 20 + k));
        if (takeReferences) TakeReferences(c);
        if (job->dstEn >> kDstClrBE & 1 && job->tileGdcEnable && !(job->outSel & 4))
            job->tileGdcBuf = TakeFrom(ChannelPool(ch, 31));
    }
    job->bufOut = taken[0];
    job->bufOut2 = taken[1];
    job->bufOutClr = taken[2];
    job->bufOutAux = taken[3];
    job->bufOutRscl = taken[4];
    job->bufOutRscl1 = taken[5];
    return 0;
}

// The references a channel lacks: the first two shared by both sets, the
// current third of its own.
void CVideoFlowRidez::TakeReferences(sChannelInfoRidez* c) {
    for (uint32_t k = 0; k < 2; ++k) {
        if (c->mstfBuf[k]) continue;
        c->mstfBuf[k] = TakeFrom(ChannelPool(c->channel, 23 + k));
        if (!c->mstfBuf[k]) continue;
        Release(c->mstfFirstBuf[k]);
        c->mstfFirstBuf[k] = c->mstfBuf[k];
        Retain(c->mstfFirstBuf[k]);
    }
    if (!c->mstfBuf[2]) c->mstfBuf[2] = TakeFrom(ChannelPool(c->channel, 25));
}

void CVideoFlowRidez::Submit(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    const uint8_t flags = ExtraOf(job->request).flags;
    auto cache = [&](uint32_t k) {
        auto* r = static_cast<sCachedRequest*>(mCachedPool->Get());
        if (!r) return false;
        *r = {static_cast<uint16_t>(job->reqIdx),
              c->slots[job->stepDmaMgr[k]].index,
              job->jobIdOfStep[k],
              job->stepSource[k],
              job->stepCount < 2 ? job->stepSource[k] : kGroupSource,
              static_cast<uint8_t>(k + 1 == job->stepCount),
              job->stepCached[k]};
        if (c->ispJobQ->Put(r) == 0) return true;
        mCachedPool->Return(r);
        return false;
    };
    auto go = [&](uint32_t k, bool chained) {
        ++c->jobPendingCnt;
        EngineGo(c, job->stepSource[k], static_cast<uint32_t>(job->reqIdx), c->slots[job->stepDmaMgr[k]].index,
                 job->jobIdOfStep[k], chained);
    };
    if (c->jobPendingCnt > 2 || ((flags & kReqQueueBehind) && (c->jobPendingCnt || c->ispJobQ->Count()))) {
        for (uint32_t k = 0; k < job->stepCount; ++k)
            if (!cache(k)) go(k, false);  // the cache is sized for ten jobs of a channel
        return;
    }
    if (job->stepCount == 1) {
        go(0, false);
        return;
    }
    CIspEngineServerRidez::lockCmpnReq();
    for (uint32_t k = 0; k < job->stepCount; ++k)
        if (!job->stepCached[k] || !cache(k)) go(k, true);
    CIspEngineServerRidez::unlockCmpnReq();
}

int CVideoFlowRidez::PrepareIspEngJob(uint32_t ch) {
    sChannelInfoRidez* c = ChannelRidez(ch);
    if (!c || !IsReadyToPrepare(c)) return 0;
    int result = 0;
    while (c->inFrameQ->Count() && c->jobPendingCnt <= 2) {
        if (FlowJobs() > 3 || c->dmaMgrQ->Count() < kMaxSteps) break;
        CMsgQueue::sEntry* request = c->inFrameQ->PeekByIndex(0);
        sIspPipelineInfoRidez* job = JobOf(request);
        if (!job) {  // cannot happen: every queued request has its job
            DropForBuffers(c, request, nullptr);
            continue;
        }
        CBuffer* metaBuffer = Buffer(request, 1);
        const uint8_t* meta =
            metaBuffer && metaBuffer->BlockCount() ? static_cast<const uint8_t*>(metaBuffer->BlockAddress(0)) : nullptr;
        lockBuffersReq();
        const int r = PrepareBuffers(request, c, meta);
        unlockBuffersReq();
        if (r != 0) return r;
        job->jobId = job->jobIdOfStep[0] =
            JobId(mFlow, ch, static_cast<uint32_t>(job->seqNum), job->passId, job->stepId);
        c->inFrameQ->GetBuffRef();
        job->request = request;
        auto* slot = static_cast<sDmaSlot*>(c->dmaMgrQ->Get());
        job->stepDmaMgr[0] = static_cast<uint32_t>(slot - c->slots);
        if (c->engineClient && job->reqIdx >= 0)
            c->engineClient->DataDestinationConfig(job->dataSource, 0, static_cast<uint32_t>(job->reqIdx));
        if (Levels().dump > 200) PrintSrcDst(job->dataSource, job->dstEn);
        if (job->dstEn) {
            switch (c->pplMode) {
                case 0:
                case 2: PrepareDmaRaw2Yuv(c, job); break;
                case 1: PrepareDmaYuv2Yuv(c, job); break;
                case 4: PrepareDmaYuvReplay(c, job); break;
                case 6: PrepareDmaSif2BesBitPerfect(c, job); break;
                case 5: {
                    CBuffer* in = Buffer(request, 0);
                    auto program = [&](uint32_t id, CBuffer* b, uint16_t w, uint16_t h, uint32_t fmt) {
                        CISPLogicalDMARidez* d = slot->manager ? slot->manager->GetDma(id, false) : nullptr;
                        if (!d) return;
                        d->width = w;
                        d->height = h;
                        d->pixelFormat = fmt;
                        d->address = b && b->BlockCount()
                                         ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->BlockAddress(0)))
                                         : 0;
                        d->SetEnable(b != nullptr);
                    };
                    program(155, in, job->inStrm.width, job->inStrm.height, job->inStrm.dmaFmt);
                    program(198, job->bufOut, job->outStrm[0][0].width, job->outStrm[0][0].height,
                            job->outStrm[0][0].dmaFmt);
                    Route(c, job, job->dataSource, 572);
                    break;
                }
                default: break;  // the other job types come with their stages
            }
        }
        if (job->dropped) {
            // A step index past the job's three places (AppendStep said so):
            // the job is refused, its buffers back, and the task goes on.
            job->stepCount += 1;  // the slots it took go back with it
            CMsgQueue::sEntry* r = job->request;
            DropFrame(r);
            mEntryPool->Return(r);
            result = 2;
            continue;
        }
        job->stepCount += 1;
        c->pplInfoQ->Put(job);
        if (job->dstEn && c->pplMode != 3) {
            Submit(c, job);
        } else {
            if (c->mpMode == 3 && job->finalPass && job->syncBuffer && mSyncOutput)
                if (auto* held = static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->PeekByIndex(0))) {
                    CBuffer* b[4] = {held->bufOut, Buffer(held->request, 1), Buffer(held->request, 2),
                                     held->bufOutVis0};
                    for (uint32_t k = 0; k < 4; ++k) {
                        Retain(b[k]);
                        job->syncBuffer->buffers[k] = b[k];
                    }
                }
            ++c->jobPendingCnt;
            SendIspEngJobDoneAck(job->jobId);
        }
    }
    return result;
}

bool CVideoFlowRidez::AppendStep(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t source) {
    const uint32_t next = job->stepCount + 1u;
    if (next >= kMaxSteps) {
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "ch=%d seq=%d: step %u past the job's places, dropped\n",
                           static_cast<int>(c->channel), static_cast<int>(job->seqNum), next);
        job->dropped = 1;
        return false;
    }
    auto* slot = static_cast<sDmaSlot*>(c->dmaMgrQ->Get());
    if (!slot) {
        job->dropped = 1;
        return false;
    }
    job->stepSource[job->stepCount] = source;
    job->stepSource[next] = job->dataSource;
    job->jobIdOfStep[next] = job->jobIdOfStep[job->stepCount] + 1;
    job->stepDmaMgr[next] = static_cast<uint32_t>(slot - c->slots);
    job->stepCount = static_cast<uint8_t>(next);
    return true;
}

// ---- completion ----

sIspPipelineInfoRidez* CVideoFlowRidez::FindJob(sChannelInfoRidez* c, uint32_t id, unsigned long* index) const {
    for (unsigned long i = 0; i < c->pplInfoQ->Count(); ++i) {
        auto* j = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(i));
        if (j && j->stepCount && id >= j->jobIdOfStep[0] && id <= j->jobIdOfStep[j->stepCount - 1]) {
            if (index) *index = i;
            return j;
        }
    }
    return nullptr;
}

void CVideoFlowRidez::ProcessIspEngJobDone(uint32_t id) {
    sChannelInfoRidez* c = ChannelRidez(JobChannel(id));
    if (!c) return;
    const int st = State(c->channel);
    sIspPipelineInfoRidez* job = FindJob(c, id, nullptr);
    if (!job) {
        // A late report of a job kept after an unanswered stop: it is free now.
        for (unsigned long i = 0, n = c->orphanQ->Count(); i < n; ++i) {
            auto* o = static_cast<sIspPipelineInfoRidez*>(c->orphanQ->Get());
            if (o->stepCount && id >= o->jobIdOfStep[0] && id <= o->jobIdOfStep[o->stepCount - 1] &&
                ++o->stepsDone >= o->stepCount) {
                FreePplResource(o, c);
                continue;
            }
            c->orphanQ->Put(o);
        }
        return;
    }
    ++job->stepsDone;
    job->complete = job->stepsDone >= job->stepCount;
    if (!job->complete) {
        --c->jobPendingCnt;
        ++c->jobDoneCnt;
        const bool release =
            ChipRevGet() < 3 ? job->tileGdcEnable && job->stepCount - job->stepsDone == 1 : c->jobPendingCnt == 0;
        if (release) {
            if (st == kStopping) {
                ++c->jobPendingCnt;
                job->stepsDone = job->stepCount;
                job->complete = 1;
            } else if (auto* r = static_cast<sCachedRequest*>(c->ispJobQ->Get())) {
                ++c->jobPendingCnt;
                EngineGo(c, r->source, r->reqIdx, r->slot, r->jobId, true);
                mCachedPool->Return(r);
                if (c->ispJobQ->Count()) IssueCachedIspJob(c);
            }
        }
        if (!job->complete) return;
    }
    if (st == kRunning && c->ispJobQ->Count()) IssueCachedIspJob(c);
    sIspPipelineInfoRidez* head = nullptr;
    while ((head = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(0))) && head->complete) {
        c->pplInfoQ->Get();
        Retire(c, head, State(c->channel));
    }
    for (uint32_t k = 0; k < mChannels; ++k)
        if (mChannelTable[k] && mChannelTable[k]->inFrameQ->Count()) {
            ruzPooledSemaphoreSignal(mPrepareSem);
            break;
        }
}

void CVideoFlowRidez::FreeOldestHeld(sChannelInfoRidez* c) {
    if (auto* held = static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->Get())) FreePplResource(held, c);
}

void CVideoFlowRidez::Retire(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, int st) {
    for (uint32_t k = 0; k < job->stepCount && c->engineClient; ++k)
        if (job->reqIdx >= 0)
            c->engineClient->DataDestinationConfig(job->stepSource[k], 0, static_cast<uint32_t>(job->reqIdx));
    if (st == kRunning && c->ispJobQ->Count()) IssueCachedIspJob(c);
    if (c->jobPendingCnt) --c->jobPendingCnt;
    ++c->jobDoneCnt;
    if (job->finalPass) {
        // Step 2 of multi-step mode 3 puts out the frame step 1 made.
        auto* held = job->msMode == 3 ? static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->PeekByIndex(0)) : nullptr;
        if (held) {
            OutputFrame(c, held);
            FreeOldestHeld(c);
        } else {
            OutputFrame(c, job);
        }
    }
    if (st != kStopping) {
        OutputAlgData(c, job, false);
    } else if (c->jobPendingCnt == 0) {
        while (auto* r = static_cast<sCachedRequest*>(c->ispJobQ->Get())) {
            mCachedPool->Return(r);
            if (auto* j = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->Get())) FreePplResource(j, c);
        }
        PostEvent(c, 7);
    }
    if (job->finalPass) {
        const bool alsoHeld = (job->passId != 0 && job->mpMode == 3) || job->msMode == 5;
        FreePplResource(job, c);
        if (alsoHeld) FreeOldestHeld(c);
        return;
    }
    // A multi-pass frame's first pass leaves its auxiliary output for the
    // frame-out of the last; one without takes an earlier frame's from the
    // channel, so that it does not go out with this frame.
    if (job->passId == 0 && job->mpMode != 0) {
        const sMetaData* m = stage::MetaOf(job->request);
        if (m && (m->multiPassWord & stage::kMultiPassFrame)) {
            if (c->heldAux) c->heldAux->Release(false, false);
            c->heldAux = job->bufOutAux;
            job->bufOutAux = nullptr;
            FreePplResource(job, c);
            return;
        }
    }
    // A job a later pass or step still needs waits among the held ones.
    const bool keep = (job->stepId + 1u == c->maxStep[job->msMode] && job->mpMode == 3) ||
                      (job->msMode == 5 && job->stepId == 1) ||
                      (job->msMode == 3 && job->stepId == 1 && !job->heldReleased);
    if (keep && c->heldPplInfoQ->Put(job) == 0) return;
    FreePplResource(job, c);
}

// ---- drop and free ----

void CVideoFlowRidez::ReturnRequest(CMsgQueue::sEntry*& request) {
    if (!request) return;
    for (uint64_t i = 0; i < request->count && i < CMsgQueue::kBuffers; ++i) Release(request->ref.buffers[i]);
    mEntryPool->Return(request);
    request = nullptr;
}

void CVideoFlowRidez::DropFrame(CMsgQueue::sEntry* request) {
    if (!request) return;
    const sRequestExtra x = ExtraOf(request);
    sIspPipelineInfoRidez* job = JobOf(request);
    for (uint64_t i = 0; i < request->count && i < CMsgQueue::kBuffers; ++i) Release(request->ref.buffers[i]);
    request->count = 0;
    sChannelInfoRidez* c = ChannelRidez(static_cast<uint32_t>(request->id));
    if (!job || !c) {
        if (job) mJobPool->Return(job);
        return;
    }
    const sAlgDataExtra e = AlgDataExtra(c->channel, x.frameNumber, *job, true, 0);
    if (OutputPipe(OutputIndexGet(c->channel, 0, 1))) PostOut(c->channel, 1, nullptr, 0, &e, sizeof e);
    if (job->syncBuffer) {
        job->syncBuffer->state = kSyncDropped;
        job->syncBuffer = nullptr;
        CheckSyncBufferQ(nullptr);
    }
    if (job->msMode == 3 && job->stepId == 2) {
        // Its step-1 partner is of no use any more.
        for (unsigned long i = 0; i < c->pplInfoQ->Count(); ++i)
            if (auto* p = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(i)); p->seqNum == job->seqNum)
                p->heldReleased = 1;
        for (unsigned long i = 0, n = c->heldPplInfoQ->Count(); i < n; ++i) {
            auto* p = static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->Get());
            if (p->seqNum == job->seqNum && p != job) {
                FreePplResource(p, c);
                continue;
            }
            c->heldPplInfoQ->Put(p);
        }
    }
    if (static_cast<uint32_t>(job->seqNum) > c->frameRate) ++c->dropsSinceReport;
    c->frameDropped += job->finalPass;
    if (c->framesInFlight >= job->finalPass) c->framesInFlight -= job->finalPass;
    job->request = nullptr;  // the caller returns the entry
    FreePplResource(job, c);
}

void CVideoFlowRidez::ReleaseJobBuffers(sIspPipelineInfoRidez* job) {
    for (CBuffer** b :
         {&job->bufOut,        &job->bufOut2,      &job->bufOutClr,  &job->bufOutAux,    &job->bufOutRscl,
          &job->bufOutRscl1,   &job->bufOutRawAux, &job->hithBuf,    &job->rsclSide0Buf, &job->rsclSide1Buf,
          &job->statsBuf0,     &job->statsBuf1,    &job->sdetBuf,    &job->bufOutVis0,   &job->bufOutVis0Alt,
          &job->keyBuf,        &job->hueMapBuf,    &job->pyrLumaBuf, &job->pyrChromaBuf, &job->auxOutBuf,
          &job->bufOutVisProc, &job->tileGdcBuf,   &job->rastBuf[0], &job->rastBuf[1],   &job->rastBuf[2]})
        Release(*b);
    for (CBuffer*& b : job->mstfBuf) Release(b);
    for (auto& b : job->algData.buffer) Release(b.buffer);
    for (auto& s : job->statsConfig) Release(s.buffer);
}

void CVideoFlowRidez::FreePplResource(sIspPipelineInfoRidez* job, sChannelInfoRidez* c) {
    if (!job) return;
    ReleaseJobBuffers(job);
    ReturnRequest(job->request);
    for (uint32_t k = 0; k < job->stepCount && k < kMaxSteps; ++k) {
        sDmaSlot& s = c->slots[job->stepDmaMgr[k]];
        if (s.manager) s.manager->DisableAllDMABySource(job->stepSource[k]);
        c->dmaMgrQ->Put(&s);
    }
    if (job->syncBuffer) {
        job->syncBuffer->state = kSyncDropped;
        job->syncBuffer = nullptr;
    }
    if (c->lastHeldPplInfo == job) c->lastHeldPplInfo = nullptr;
    mJobPool->Return(job);
}
