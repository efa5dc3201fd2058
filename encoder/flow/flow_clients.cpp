// Clients, their encode commands and the answers of FLUSH, COMPLETE and
// STOP. Every command that is taken is answered exactly once: by its
// frame's completion, by a flush or a stop (OK, the coded-data header
// marked), or, when it can never run, by its DONE with
// NOTIFY_STATUS_FAILED; its pool buffer always goes back.
#include <string.h>

#include "encoder/flow/flow_controller.h"
#include "encoder/hardware/mapped_memory.h"
#include "encoder/hardware/pipe_managers.h"
#include "framework/log/logger.h"

using namespace orvo_cmd;

namespace {
// Mapping size of the coded-data header, then the byte offsets and the marker value that
// MarkHeader writes into it.
constexpr uint32_t kCodedDataHdrBytes = 137464;
constexpr uint32_t kHdrFrameNumber = 72, kHdrFlushMarker = 76, kFlushMarker = 4;

bool isEncode(uint32_t id) { return id == CORVO_CMD_AVC_ENCODE || id == CORVO_CMD_HEVC_ENCODE; }
}  // namespace

// Finds the client's slot, or null when the id is not registered. The slot's position in mSlots is
// also its index into mPools, mCmdBuffers and mPipes.
CFlowControllerBase::ClientSlot* CFlowControllerBase::Slot(uint32_t clientId) {
    const int i = mQueue->GetClientIndexFromID(clientId);
    return i < 0 ? nullptr : &mSlots[i];
}

// Registering an existing client again succeeds and leaves its controller and counters as they
// were.
int CFlowControllerBase::CreateClient(uint32_t clientId, uint32_t codec) {
    if (mQueue->IsClientRegistered(clientId)) {
        CLogger::Print("Warning : Client %d already exists\n", clientId);
        return 0;
    }
    // Built before the client is registered, so a failed creation leaves nothing to undo in the
    // queue. If AddClient then refuses, the controller must be deleted here, as no slot owns it
    // yet.
    CORVOControllerBase* controller = ControllerCreate("ORVOController", mControllerPriority + 15, codec);
    if (!controller) return -1;
    controller->SetStitchingPtrAndSemas(&mStitchingJob, &mStitchingFlags);
    uint32_t index = 0;
    if (!mQueue->AddClient(clientId, &index, codec)) {
        ControllerDelete(controller);
        return -1;
    }
    ClientSlot& s = mSlots[index];
    // Clears the encode and done counters and the COMPLETE ring left by an earlier client at this
    // index.
    memset(&s, 0, sizeof s);
    s.controller = controller;
    s.lrmeIdle = s.pipeIdle = s.transcodeIdle = 1;
    s.codec = codec;
    EncCmdBufPool& pool = mPools[index];
    // A count of zero marks a pool that has not been created. CarryOutStop puts it back to zero,
    // so the next client at this index fills it again.
    if (pool.count != 0) {
        if (mDebugPrint) CLogger::Print("Error: encCmdBufPool of client_idx%u has been created!\n", index);
    } else {
        for (uint32_t k = 0; k < kPoolBuffers; ++k) pool.buffers[k] = mCmdBuffers[index][k];
        // top is the index of the last free buffer, not the number of free ones, so a full pool
        // has top one below count.
        pool.top = kPoolBuffers - 1;
        pool.count = kPoolBuffers;
    }
    controller->NotificationPipeInstall(mPipes[index].pipe);
    return 0;
}

// The pool is a stack. With a count of 4 and top at 3, the caller gets buffers[3], that entry
// becomes null and top drops to 2; at -1 the pool is empty and the result is null. The caller owns
// the buffer until PoolReturn.
uint8_t* CFlowControllerBase::PoolTake(uint32_t index) {
    EncCmdBufPool& p = mPools[index];
    if (p.count < 1) {
        CLogger::Print("Error: encCmdBufPool of client_idx%u has not been created!\n", index);
        return nullptr;
    }
    if (p.top < 0) {
        CLogger::Print("Error: encCmdBufPool of client_idx%u is empty!\n", index);
        return nullptr;
    }
    uint8_t* b = p.buffers[p.top];
    p.buffers[p.top--] = nullptr;
    return b;
}

void CFlowControllerBase::PoolReturn(uint32_t index, uint8_t* b) {
    EncCmdBufPool& p = mPools[index];
    if (p.count < 1) {
        if (mDebugPrint) CLogger::Print("Error: encCmdBufPool of client_idx%u has not been created!\n", index);
        return;
    }
    // With a count of 4, top at 3 means all four buffers are home, and another push would write
    // past the pool's range.
    if (p.top >= p.count - 1) {
        CLogger::Print("Error: encCmdBufPool of client_idx%u is full!\n", index);
        return;
    }
    // A buffer listed twice would later be handed to two commands, which would overwrite each
    // other. The scan covers just the free entries, 0 to top.
    for (int32_t k = 0; k <= p.top; ++k)
        if (p.buffers[k] == b) {
            CLogger::Print("Error: Try to release duplicated buffer in encCmdBufPool of client_idx%u!\n", index);
            return;
        }
    p.buffers[++p.top] = b;
}

// Finds the pool through the client's registration, so for a removed client this does nothing. A
// null buffer is ignored as well.
void CFlowControllerBase::PoolReturnFor(uint32_t clientId, void* buffer) {
    const int i = mQueue->GetClientIndexFromID(clientId);
    if (i >= 0 && buffer) PoolReturn(static_cast<uint32_t>(i), static_cast<uint8_t*>(buffer));
}

// The copy into the client's pool, made before the command goes back to
// the host. An encode of the other codec would be read at the wrong
// offsets: it is refused.
uint8_t* CFlowControllerBase::TakeEncode(uint16_t id, const uint8_t* message, uint32_t length) {
    ClientSlot* slot = Slot(TakenClient());
    if (!slot) return nullptr;
    const bool avc = id == CORVO_CMD_AVC_ENCODE;
    if (slot->codec != (avc ? kOrvoCodecAvc : kOrvoCodecHevc)) {
        CLogger::Print("ORVO ERROR: %s for a client of the other codec: %d\n", CmdStringGet(id), TakenClient());
        // Tells a refusal for the wrong codec apart from the other null results, an unknown client
        // or an empty pool.
        mTaken.refused = true;
        return nullptr;
    }
    // The pointer difference recovers the client's index, which selects its pool.
    uint8_t* copy = PoolTake(static_cast<uint32_t>(slot - mSlots));
    if (!copy) return nullptr;
    if (avc) {
        memcpy(copy, message, kAvcEncodeBytes);
    } else {
        memcpy(copy, message, kHevcKeepHead);
        // The bytes between the head and kHevcKeepTail are not copied, so nothing downstream may
        // read them from the pool copy. For a message shorter than kEncodeBytes the tail is
        // skipped, which keeps this read from running past its end.
        memcpy(copy + kHevcKeepTail, message + kHevcKeepTail, length < kEncodeBytes ? 0 : kEncodeBytes - kHevcKeepTail);
    }
    return copy;
}

// A B frame of a stream whose pictures follow their display order (its
// parameter sets allow no reordering) cannot wait for a later anchor: a
// decoder would show it after that anchor. It is coded as a P in its place,
// its frame number and source its own.
bool CFlowControllerBase::CodeBFrameAsP(uint8_t* m, bool avc, uint32_t client) {
    const uint32_t typeAt = avc ? orvo_cmd::kAvcFrameType : orvo_cmd::kHevcFrameType;
    // A null copy or a frame of another type is left alone and reported as not changed.
    if (!m || !OrvoIsBFrame(orvoGet32(m, typeAt))) return false;
    CLogger::Print("ORVO: client %d: B frame %d coded as a P: the stream allows no reordering\n", client,
                   orvoGet32(m, avc ? orvo_cmd::kAvcFrameNumber : orvo_cmd::kHevcFrameNumber));
    // The type is changed in the pool copy, so the later checks and the stages see a P frame.
    orvoPut32(m, typeAt, kOrvoFrameP);
    return true;
}

// Works on the copy TakeEncode has already made, not on the host's message. Each refusal answers
// ENCODE_DONE itself, and where a copy exists it goes back to the pool first. Once Enqueue
// succeeds the queued command owns the copy, until its completion, a flush or a stop releases it.
void CFlowControllerBase::ProcessEncode(uint16_t id) {
    const bool avc = id == CORVO_CMD_AVC_ENCODE;
    const uint32_t client = TakenClient();
    ClientSlot* slot = Slot(client);
    if (!slot) {
        CLogger::Print(avc ? "Error: client is not registered: client_id: %d, CORVO_CMD_AVC_ENCODE!!!\n"
                           : "Error: client is not registered: client_id: %d, CORVO_CMD_HEVC_ENCODE!!!\n",
                       client);
        Notify(CORVO_CMD_ENCODE_DONE, client, TakenPlane(), NOTIFY_STATUS_NOT_REGISTERED);
        return;
    }
    uint8_t* copy = mTaken.poolCopy;
    if (!copy) {
        Notify(CORVO_CMD_ENCODE_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    // A type no stage codes (the slice preparation knows I, P, B, IDR and
    // non-reference B; 5 is the firmware's to decide) would be coded as
    // nothing it names: refused.
    const uint32_t type = orvoGet32(copy, avc ? kAvcFrameType : kHevcFrameType);
    if (type > 3 && type != kOrvoFrameDecide && type != kOrvoFrameNonRefB) {
        CLogger::Print("ORVO ERROR: client %d: frame %d of unknown type %d refused\n", client,
                       orvoGet32(copy, avc ? kAvcFrameNumber : kHevcFrameNumber), type);
        PoolReturnFor(client, copy);
        Notify(CORVO_CMD_ENCODE_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    // This must come before the type is read again below: a B frame turned into a P needs no
    // anchor and must not be refused for lacking one.
    if (slot->useFirmwareRc && !slot->reorders) CodeBFrameAsP(copy, avc, client);
    // Queue 1 takes the HEVC frames whose look-ahead pass is 2; the other frames, H.264 included,
    // use queue 0.
    const uint32_t q = !avc && orvoGet32(copy, kHevcLookAheadPass) == 2 ? 1 : 0;
    CORVOPriorityQueue::FrameInfo info(0, 0, 0, q);
    if (orvoGet32(copy, avc ? kAvcFrameType : kHevcFrameType) == kOrvoFrameDecide) {
        if (avc && mDebugPrint)
            CLogger::Print("ProcEnc:: (%d, %d); (%d, %d) \n", orvoGet32(copy, kAvcRcUpdate),
                           orvoGet32(copy, kAvcRcUpdate + 4), orvoGet32(copy, kAvcRcUpdate + 8),
                           orvoGet32(copy, kAvcRcUpdate + 12));
        unsigned lowDelay = 0, lastP = 0;
        unsigned short temporal = 0, layer = 0;
        // The controller gets pointers into the pool copy, at the frame number and the
        // rate-control update, and returns the layer data the queue entry needs.
        slot->controller->GetFrameType(copy + (avc ? kAvcFrameNumber : kHevcFrameNumber),
                                       copy + (avc ? kAvcRcUpdate : kHevcRcUpdate), &lowDelay, &temporal, &layer,
                                       &lastP);
        info = CORVOPriorityQueue::FrameInfo(temporal, layer, lastP, q);
    }
    // A B frame no anchor can release would hold its client's queue until
    // a FLUSH or STOP: refused.
    const uint32_t frame = orvoGet32(copy, avc ? kAvcFrameNumber : kHevcFrameNumber);
    // The type is read afresh, since CodeBFrameAsP may have changed it and GetFrameType was given
    // a pointer into the copy.
    if (mQueue->WaitsForNoAnchor(client, q, frame, orvoGet32(copy, avc ? kAvcFrameType : kHevcFrameType))) {
        CLogger::Print("ORVO ERROR: client %d: B frame %d refused: it follows no anchor queued before it\n", client,
                       frame);
        PoolReturnFor(client, copy);
        Notify(CORVO_CMD_ENCODE_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    if (!mQueue->Enqueue(client, mCommandCount, id, copy, &info, TakenPlane())) {
        CLogger::Print(avc ? "Error: Failed to enqueue CORVO_CMD_AVC_ENCODE\n"
                           : "Error: Failed to enqueue CORVO_CMD_HEVC_ENCODE\n");
        PoolReturnFor(client, copy);
        Notify(CORVO_CMD_ENCODE_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    // Counted only after a successful enqueue. A COMPLETE waits until doneCount reaches this
    // number, so a refused frame, which never raises doneCount, must not be counted here.
    ++slot->encodeCount[q];
}

// Writes the frame number and the flush marker into the coded-data header the command names. The
// addresses come from the payload, so this has to run before the payload returns to its pool. If
// the header cannot be mapped, the mark is skipped silently.
void CFlowControllerBase::MarkHeader(const sCmdInformation& e) {
    const bool avc = e.codecType == kOrvoCodecAvc;
    const uint32_t at = orvoGet32(e.payload, avc ? kAvcCodedHdr : kHevcCodedHdr);
    MappedMemory hdr(at, kCodedDataHdrBytes);
    if (!hdr.Mapped()) return;
    auto* p = reinterpret_cast<uint8_t*>(hdr.HwToTarget(at));
    orvoPut32(p, kHdrFrameNumber, orvoGet32(e.payload, avc ? kAvcFrameNumber : kHevcFrameNumber));
    orvoPut32(p, kHdrFlushMarker, kFlushMarker);
}

// Queued commands are answered at once, but a frame already in flight cannot be withdrawn.
// FLUSH_DONE is then left to ProcessEncDone, attached to the client's newest frame in flight;
// without such a frame it goes out immediately.
void CFlowControllerBase::ProcessFlush() {
    const uint32_t client = TakenClient();
    if (mDebugPrint) CLogger::Print("CFlowControllerBase::ProcessFlush mode %d\n", mTaken.head[kFlushMode]);
    if (!mQueue->IsClientRegistered(client)) {
        CLogger::Print(
            "CFlowControllerBase::ProcessFlush Error: client is not registered: client_id: %d, CORVO_CMD_FLUSH!!!\n",
            client);
        Notify(CORVO_CMD_FLUSH_DONE, client, TakenPlane(), NOTIFY_STATUS_NOT_REGISTERED);
        return;
    }
    FlushQueueForClient(client);
    // Walks from newest to oldest. With read at 5 and write at 8 it visits entries 7, 6 and 5, and
    // equal indices mean nothing is in flight.
    for (uint32_t k = mInFlight.write; k != mInFlight.read; --k) {
        sCmdInformation& e = mInFlight.At(k - 1);
        if (e.clientId != client) continue;
        // A flush already waiting here is replaced: the frame's one
        // FLUSH_DONE carries the later FLUSH's number.
        e.flushPending = 1;
        e.flushPlaneNumber = TakenPlane();
        return;
    }
    if (mDebugPrint) CLogger::Print("CFlowControllerBase::ProcessFlush flush return immediately\n");
    Notify(CORVO_CMD_FLUSH_DONE, client, TakenPlane(), NOTIFY_STATUS_OK);
}

// Empties the client's queue and answers each command as it comes out. Encodes and INITs are
// reported OK although they never ran; the marker in an encode's header is what tells the host so.
void CFlowControllerBase::FlushQueueForClient(uint32_t clientId) {
    sCmdInformation c{};
    while (mQueue->Flush(clientId, &c)) {
        if (isEncode(c.cmdId)) {
            MarkHeader(c);
            Notify(CORVO_CMD_ENCODE_DONE, clientId, c.planeNumber, NOTIFY_STATUS_OK);
            if (ClientSlot* s = Slot(clientId)) {
                // A flushed encode counts as done, otherwise a COMPLETE waiting on this queue
                // would never see the counts meet. The check follows ENCODE_DONE, so the frame's
                // answer goes out ahead of the COMPLETE's.
                ++s->doneCount[c.queueIndex & 1];
                RequestCheck(clientId, c.queueIndex & 1);
            }
            // Comes last because MarkHeader still reads the payload.
            PoolReturnFor(clientId, c.payload);
        } else if (c.cmdId == CORVO_CMD_AVC_INIT || c.cmdId == CORVO_CMD_HEVC_INIT) {
            Notify(CORVO_CMD_INIT_DONE, clientId, c.planeNumber, NOTIFY_STATUS_OK);
        } else {
            CLogger::Print("FlushQueueForClient: unexpected command ID:%d\n", c.cmdId);
            AnswerDropped(c);
        }
    }
}

// A queued command that will never run.
void CFlowControllerBase::AnswerDropped(const sCmdInformation& c) {
    // Leaves doneCount alone: CarryOutStop, which drops encodes through here, discards the
    // client's slot straight afterwards.
    NotifyFailedAnswer(c.cmdId, c.clientId, c.planeNumber);
    if (isEncode(c.cmdId)) PoolReturnFor(c.clientId, c.payload);
}

// An encode of a client whose controller was never initialised (or whose
// initialisation was refused): it has no sequence to code in, so it is
// answered failed and never reaches the stages.
void CFlowControllerBase::RefuseEncode(const sCmdInformation& c) {
    CLogger::Print("ORVO ERROR: client %d: frame %d refused, the client has no initialised stream\n", c.clientId,
                   orvoGet32(c.payload, c.cmdId == CORVO_CMD_AVC_ENCODE ? kAvcFrameNumber : kHevcFrameNumber));
    Notify(CORVO_CMD_ENCODE_DONE, c.clientId, c.planeNumber, NOTIFY_STATUS_FAILED);
    if (ClientSlot* s = Slot(c.clientId)) {
        // The frame was counted when it was enqueued, so its refusal has to count as done too, or
        // a waiting COMPLETE would hang.
        ++s->doneCount[c.queueIndex & 1];
        RequestCheck(c.clientId, c.queueIndex & 1);
    }
    PoolReturnFor(c.clientId, c.payload);
}

// Answers the oldest waiting COMPLETE once its queue has as many finished frames as enqueued ones.
// The counts are compared as they stand now: with 7 encodes enqueued and 6 done it keeps waiting,
// and an encode enqueued after the COMPLETE delays it as well.
void CFlowControllerBase::RequestCheck(uint32_t clientId, uint32_t q) {
    ClientSlot* s = Slot(clientId);
    // Equal ring indices mean no COMPLETE is waiting.
    if (!s || s->requestWrite == s->requestRead) return;
    const CompleteRequest& r = s->requests[s->requestRead % kRequests];
    if (r.queueIndex != q || s->doneCount[q] != s->encodeCount[q]) return;
    NotifyComplete(clientId, r.planeNumber, r.frameNumber, r.queueIndex, NOTIFY_STATUS_OK);
    ++s->requestRead;
}

// Answers at once if the queue has nothing outstanding, otherwise stores the request for
// RequestCheck to answer as frames finish.
void CFlowControllerBase::ProcessComplete() {
    const uint32_t client = TakenClient();
    const uint32_t frame = orvoGet32(mTaken.head, kCompleteFrame);
    const uint32_t q = orvoGet32(mTaken.head, kCompleteQueue);
    ClientSlot* s = Slot(client);
    if (!s) {
        CLogger::Print("Error: client is not registered: client_id: %d, CORVO_CMD_COMPLETE!!!\n", client);
        NotifyComplete(client, TakenPlane(), frame, q, NOTIFY_STATUS_NOT_REGISTERED);
        return;
    }
    // q indexes the two-entry counters below, so a value from the host has to be bounded first.
    if (q > 1) {
        CLogger::Print("ORVO ERROR: COMPLETE names queue %u\n", q);
        NotifyComplete(client, TakenPlane(), frame, q, NOTIFY_STATUS_FAILED);
        return;
    }
    mQueue->Complete(client, frame, q);
    // The shortcut applies only while no earlier COMPLETE is waiting, so a new one cannot overtake
    // it.
    if (s->requestWrite == s->requestRead && s->doneCount[q] == s->encodeCount[q]) {
        NotifyComplete(client, TakenPlane(), frame, q, NOTIFY_STATUS_OK);
        return;
    }
    // The indices run freely and are reduced only on access, so their difference is the number
    // waiting: write 5 and read 3 mean two requests.
    if (s->requestWrite - s->requestRead >= kRequests) {
        CLogger::Print("Enqueue failed: queue is full\n");
        NotifyComplete(client, TakenPlane(), frame, q, NOTIFY_STATUS_FAILED);
        return;
    }
    s->requests[s->requestWrite++ % kRequests] = {frame, TakenPlane(), q};
}

// Handles the end of a frame as well as reports that arrive while it is still running. A report
// with frameDone clear leaves a registered client's frame in flight; the final one answers the
// frame, settles waiting COMPLETE and FLUSH commands, releases the payload and advances the
// in-flight queue.
void CFlowControllerBase::ProcessEncDone(sCmdInformation* e, const sCOrvoGetStatsDoneInternal* stats,
                                         uint32_t context) {
    ClientSlot* s = Slot(e->clientId);
    const uint32_t client = e->clientId;
    if (s && !stats->frameDone) {
        if (e->flushPending) {
            FlushQueueForClient(client);
            Notify(CORVO_CMD_FLUSH_DONE, client, e->flushPlaneNumber, NOTIFY_STATUS_OK);
            e->flushPending = 0;
            e->flushPlaneNumber = 0;
        } else if (s->sliceDoneReports && e->codecType == kOrvoCodecHevc) {
            Notify(CORVO_CMD_SLICE_DONE, client, e->planeNumber, stats->status, stats->sliceNumber);
        }
        // read is not advanced here, so the frame stays in flight and just this context's stage
        // marks are cleared.
        mFinished[kLrme][context & 1] = mFinished[kPipe][context & 1] = mFinished[kXcode][context & 1] = 0;
        return;
    }
    // A client stopped meanwhile has no slot. CarryOutStop has already answered its frame, so only
    // the in-flight entry and the stage marks remain to be cleared.
    if (s) {
        const bool avc = e->codecType == kOrvoCodecAvc;
        const uint32_t frame = orvoGet32(e->payload, avc ? kAvcFrameNumber : kHevcFrameNumber);
        if (s->useFirmwareRc && !s->useCavlcBits) s->controller->RateControlAccumulateBits(-1);
        // A dropped HEVC P frame cannot serve as the last anchor, so the queue's record is rolled
        // back. If frame 12 is dropped, Complete is called with 11.
        if (!avc && orvoGet32(e->payload, kHevcFrameType) == kOrvoFrameP && s->controller->GetFrameDropStatus()) {
            if (mDebugPrint) CLogger::Print("+++ DropFrame# %d, isLastPInGop %d +++\n", frame, e->isLastPInGop);
            mQueue->RestoreClientLastNonBFrameNumber(client, frame);
            mQueue->Complete(client, frame - 1, e->queueIndex);
        }
        // Marked before ENCODE_DONE is sent, so the host finds the marker in place when the answer
        // arrives.
        if (e->flushPending) MarkHeader(*e);
        Notify(CORVO_CMD_ENCODE_DONE, client, e->planeNumber, stats->status);
        ++s->doneCount[e->queueIndex & 1];
        RequestCheck(client, e->queueIndex & 1);
        if (e->flushPending) {
            // The frame's own ENCODE_DONE is already out. Commands queued since the FLUSH was
            // taken are answered next, and FLUSH_DONE closes the sequence.
            FlushQueueForClient(client);
            Notify(CORVO_CMD_FLUSH_DONE, client, e->flushPlaneNumber, NOTIFY_STATUS_OK);
            e->flushPending = 0;
            e->flushPlaneNumber = 0;
        }
        // The payload is not read after this point; the next PoolTake may hand it to a new
        // command.
        PoolReturnFor(client, e->payload);
    }
    if (mInFlight.Empty()) CLogger::Print("Dequeue failed: queue is empty\n");
    else ++mInFlight.read;
    mFinished[kLrme][context & 1] = mFinished[kPipe][context & 1] = mFinished[kXcode][context & 1] = 0;
}

// The stop of a client, once its STOP is taken from the queue: its frames
// in flight are answered (they stay in flight and finish in software), the
// commands still queued for it are answered as never run, and its
// controller goes.
void CFlowControllerBase::CarryOutStop(const sCmdInformation& stop) {
    const uint32_t client = stop.clientId;
    const int index = mQueue->GetClientIndexFromID(client);
    if (index >= 0) {
        // Goes from oldest to newest, so the answers leave in the order the frames were started.
        // The entries are not removed, as the stages still have to work through them.
        for (uint32_t k = mInFlight.read; k != mInFlight.write; ++k) {
            sCmdInformation& e = mInFlight.At(k);
            if (e.clientId != client) continue;
            MarkHeader(e);
            Notify(CORVO_CMD_ENCODE_DONE, client, e.planeNumber, NOTIFY_STATUS_OK);
            if (e.flushPending) Notify(CORVO_CMD_FLUSH_DONE, client, e.flushPlaneNumber, NOTIFY_STATUS_OK);
            // Cleared so that the frame's later completion cannot send a second FLUSH_DONE.
            e.flushPending = 0;
        }
        sCmdInformation c{};
        while (mQueue->Flush(client, &c)) AnswerDropped(c);
        ClientSlot& s = mSlots[index];
        EncCmdBufPool& pool = mPools[index];
        if (pool.count < 1) {
            if (mDebugPrint) CLogger::Print("Error: encCmdBufPool of client_idx%u has not been created!\n", index);
        } else {
            // Forgets the pointers without freeing anything: the buffers belong to mCmdBuffers,
            // and CreateClient lists them again. Buffers held by frames in flight are covered too,
            // since PoolReturnFor no longer finds this client afterwards.
            memset(pool.buffers, 0, sizeof pool.buffers);
            pool.top = -1;
            pool.count = 0;
        }
        ControllerDelete(s.controller);
        s.controller = nullptr;
        // Removal comes after the answers above, because AnswerDropped returns each payload
        // through a lookup of the client's id.
        if (!mQueue->RemoveClient(client)) CLogger::Print("Failed to remove client: %d\n", client);
    }
    uint32_t h264 = 0, hevc = 0;
    // Counted after the removal, so the micro-CPU controller gets totals without the stopped
    // client.
    mQueue->GetNumClientsPerCodec(&h264, &hevc);
    if (mMcpu) mMcpu->ResetStatePerActiveClients(h264, hevc);
    // Sent last, behind the answers for the client's frames and queued commands. An unregistered
    // id gets the same OK.
    Notify(CORVO_CMD_STOP_DONE, client, stop.planeNumber, NOTIFY_STATUS_OK);
}
