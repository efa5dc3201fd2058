#include "camera/control/algo/algo_output.h"

#include <string.h>

#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace algoctl {

namespace {

CBuffer* Buf(const sEntry& e, uint32_t i) {
    return i < e.count && i < CMsgQueue::kBuffers ? e.ref.buffers[i] : nullptr;
}

bool PreviewMarked(uint32_t msMode, uint32_t step) {
    return (msMode == 2 && step == 1) || (msMode == 3 && step == 2) || (msMode == 5 && step == 0);
}

}  // namespace

int32_t EntryRequestIndex(const sEntry& e) {
    if (e.kind != eCListMsgBuffRef || e.ref.extraLength < 2) return -1;
    uint16_t r;
    memcpy(&r, e.ref.extra, 2);
    return r == 0xFFFF ? -1 : r;
}

bool BuildFlowRequest(bool stillFlow, const sEntry& e, const sAlgoControlChDescr& d, const sFlowFrame& f,
                      uint32_t sequence, ruzMsg& msg) {
    if (e.kind != eCListMsgBuffRef || e.ref.extraLength < kRecordBytes) return false;
    const uint8_t* rec = e.ref.extra;
    const uint32_t sm = d.msActive ? StepModeOf(d.msMode) : 0, step = d.msActive ? d.stepIndex : 0;
    const bool typed = f.captureType == 5 || f.captureType == 6;
    CBuffer* b[kFlowRequestBuffers] = {};
    if (stillFlow) {
        b[0] = sm == 4 && step == 0 ? Buf(e, 6) : Buf(e, 0);
        b[6] = Buf(e, 6);
    } else {
        b[0] = sm == 4 && step == 1 ? Buf(e, 8) : Buf(e, 0);
        b[6] = Buf(e, 0);
        b[7] = (rec[38] >> 6 & 3) == 1 ? Buf(e, 10) : nullptr;
    }
    b[1] = Buf(e, 1), b[2] = Buf(e, 2);
    b[3] = typed ? Buf(e, 5) : nullptr;
    b[4] = f.hr ? Buf(e, 7) : nullptr;
    b[5] = f.hr ? Buf(e, 3) : nullptr;
    b[8] = Buf(e, 11);
    uint8_t x[kFlowRequestExtra] = {};
    memcpy(x, &f.frameNumber, 4);
    memcpy(x + 4, rec + 8, 2);
    memcpy(x + 6, rec + 10, 2);
    x[32] = stillFlow && d.mpActive ? static_cast<uint8_t>(d.passIndex) : 0;
    x[33] = static_cast<uint8_t>(step);
    if (stillFlow) x[35] = (d.channel == 2 || d.channel == 3) && f.multiCamDelivery && !f.noSync ? f.syncKind : 1;
    else x[35] = f.noSync ? 1 : f.syncKind;
    x[37] = f.frameKind;
    const uint8_t bit4 = stillFlow ? f.hr : PreviewMarked(sm, step);
    x[38] = static_cast<uint8_t>((rec[38] & 1) | (rec[38] & 2) << 2 | bit4 << 4);
    return msg.SetBuffers(sequence, kFlowRequestBuffers, b, sizeof x, x);
}

bool HandshakeWait(volatile unsigned long* semaphore) {
    if (!semaphore) return true;
    return ZIV_semaphore_wait_timeout(ruzSemaphore(semaphore), int64_t{kHandshakeWaitMs} * 1000) == ZIV_ST_OK;
}

void BuffRefFree(CPool& pool, sEntry* e) {
    if (!e || e->kind != eCListMsgBuffRef) return;
    const uint64_t n = e->count < CMsgQueue::kBuffers ? e->count : CMsgQueue::kBuffers;
    for (uint64_t i = 0; i < n; ++i)
        if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
    pool.Return(e);
}

int SentQueueRecord(sSentQueue& s, uint64_t channel, sEntry* e, bool posted) {
    if (!e) return -1;
    if (posted && s.queue->Count() < s.depth && s.queue->Put(e) == 0) return 0;
    if (posted) CLogger::Print("queue is full, size %zu\n", static_cast<size_t>(s.queue->Count()));
    const int32_t request = EntryRequestIndex(*e);
    if (request >= 0 && s.returnRequest) s.returnRequest(s.context, channel, request);
    BuffRefFree(*s.pool, e);
    ++s.lost;
    return -1;
}

sEntry* SentQueueTake(sSentQueue& s, int32_t request) {
    const unsigned long n = s.queue->Count();
    sEntry* found = nullptr;
    for (unsigned long i = 0; i < n; ++i) {
        sEntry* e = s.queue->Get(nullptr);
        if (!found && EntryRequestIndex(*e) == request) {
            found = e;
            continue;
        }
        s.queue->Put(e);
    }
    return found;
}

void SentQueueFlush(sSentQueue& s, uint64_t channel) {
    while (sEntry* e = s.queue->Get(nullptr)) {
        const int32_t request = EntryRequestIndex(*e);
        if (request >= 0 && s.returnRequest) s.returnRequest(s.context, channel, request);
        BuffRefFree(*s.pool, e);
    }
}

namespace {

uint8_t TagChannel(const void* item) { return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(item) >> 24); }

void TagDrop(CList& tags) {
    if (tags.Count()) tags.RemoveByIndex(0);
}

}  // namespace

bool SyncTagPut(sSyncOrder& s, uint32_t tag) {
    if (s.tags->Put(reinterpret_cast<void*>(static_cast<uintptr_t>(tag))) == 0) return true;
    CLogger::Print("ALGO ERR: sync FIFO full (%lu tags), tag %#x goes unsynchronised\n", s.tags->Count(),
                   static_cast<unsigned>(tag));
    return false;
}

uint32_t SyncFrameComplete(sSyncOrder& s, uint8_t channel, sEntry* out, sEntry* go[2]) {
    const uint8_t turn = s.tags->Count() ? TagChannel(s.tags->PeekByIndex(0)) : 0;
    if (turn == channel) {
        TagDrop(*s.tags);
        go[0] = out;
        if (!s.held->Count()) return 1;
        TagDrop(*s.tags);
        go[1] = s.held->Get(nullptr);
        return 2;
    }
    if (s.held->Put(out) == 0) return 0;
    CLogger::Print("ALGO ERR: hold queue full (%lu), ch %u's frame goes unsynchronised\n", s.held->Count(),
                   static_cast<unsigned>(channel));
    go[0] = out;
    return 1;
}

sEntry* SyncHeldTake(sSyncOrder& s, uint64_t channel, int tagChannel) {
    const sEntry* head = s.held->Count() ? s.held->PeekByIndex(0) : nullptr;
    if (!head || head->id != channel) return nullptr;
    for (unsigned long i = 0; i < s.tags->Count(); ++i)
        if (tagChannel >= 0 && TagChannel(s.tags->PeekByIndex(i)) == tagChannel) {
            s.tags->RemoveByIndex(i);
            break;
        }
    return s.held->Get(nullptr);
}

void SyncTagsFlush(sSyncOrder& s) {
    while (s.tags->Count()) s.tags->RemoveByIndex(0);
}

}  // namespace algoctl
