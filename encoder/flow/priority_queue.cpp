/*
 * Holds the waiting commands of each client in two rings and picks the one to run next by
 * priority, then by sequence number. Encode commands go to the ring their frame information names,
 * the others to ring 0. With reordering on, a B frame is stored as not ready until an anchor, a
 * frame that is not B, arrives and is moved ahead of it. Peek shows the choice and Dequeue takes
 * it, while Flush empties a client's rings without regard to readiness. The rings store payload
 * pointers only, so the payload must outlive its entry.
 */
#include "encoder/flow/priority_queue.h"

#include <stdarg.h>
#include <string.h>

#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

bool isEncode(uint32_t id) { return id == CORVO_CMD_AVC_ENCODE || id == CORVO_CMD_HEVC_ENCODE; }
// Counts compared as signed differences, so the rings may wrap.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

CORVOPriorityQueue::CORVOPriorityQueue(bool debug) : mDebug(debug), mClientCount(0), mClients{} {
    Print("Create CORVOPriorityQueue\n");
}

void CORVOPriorityQueue::Print(const char* format, ...) const {
    if (!mDebug) return;
    va_list args;
    va_start(args, format);
    CLogger::VPrint(format, args);
    va_end(args);
}

int CORVOPriorityQueue::GetClientIndexFromID(uint32_t id) const {
    for (uint32_t i = 0; i < kMaxClients; ++i)
        if (mClients[i].registered && mClients[i].clientId == id) return static_cast<int>(i);
    Print("Client not found: %d\n", id);
    return -1;
}

// missing is a format string that receives the id; null makes a failed lookup silent.
CORVOPriorityQueue::Client* CORVOPriorityQueue::Find(uint32_t id, const char* missing) {
    const int i = GetClientIndexFromID(id);
    if (i >= 0) return &mClients[i];
    if (missing) CLogger::Print(missing, id);
    return nullptr;
}

bool CORVOPriorityQueue::AddClient(uint32_t id, uint32_t* index, uint32_t codec) {
    // Takes the first free slot. Ids are not compared, and lookups stop at the first match, so the
    // caller must not add an id that is still registered.
    for (uint32_t i = 0; i < kMaxClients && mClientCount < kMaxClients; ++i) {
        Client& c = mClients[i];
        if (c.registered) continue;
        c.registered = true;
        c.clientId = id;
        c.codecType = codec;
        c.priority = 0;
        for (CommandQueue& q : c.queues) {
            q.clientId = id;
            q.codecType = codec;
            q.priority = 0;
            q.reorder = false;
            // Equal counts mean an empty ring, so entries left by the slot's previous client are
            // forgotten here.
            q.writeCount = q.readCount = q.lastAnchor = q.previousAnchor = 0;
        }
        *index = i;
        ++mClientCount;
        Print("CORVOPriorityQueue::AddClient client_id:%d, index:%d\n", id, i);
        return true;
    }
    CLogger::Print("No more space for new client:%d\n", id);
    return false;
}

bool CORVOPriorityQueue::RemoveClient(uint32_t id) {
    Client* c = Find(id, "Requested client not found:%d\n");
    if (!c) return false;
    // Commands still queued can no longer be reached by id. A caller that needs their payloads
    // back must take them with Flush first.
    c->registered = false;
    --mClientCount;
    Print("CORVOPriorityQueue::RemoveClient client_id:%d\n", id);
    return true;
}

bool CORVOPriorityQueue::SetClientPriority(uint32_t id, int32_t priority) {
    Client* c = Find(id, nullptr);
    if (!c) return false;
    c->priority = priority;
    // The choice of the next command reads the priority from the queue, so it has to be copied
    // there.
    for (CommandQueue& q : c->queues) q.priority = priority;
    return true;
}

bool CORVOPriorityQueue::SetClientUseFirmwareRC(uint32_t id, bool on) {
    Client* c = Find(id, nullptr);
    if (!c) return false;
    // Affects how later commands are stored; entries already queued keep their place and their
    // readiness.
    for (CommandQueue& q : c->queues) q.reorder = on;
    return true;
}

void CORVOPriorityQueue::GetNumClientsPerCodec(uint32_t* h264, uint32_t* hevc) const {
    *h264 = *hevc = 0;
    for (const Client& c : mClients) {
        if (!c.registered) continue;
        if (c.codecType == kOrvoCodecAvc) ++*h264;
        if (c.codecType == kOrvoCodecHevc) ++*hevc;
    }
}

uint32_t CORVOPriorityQueue::Queued(uint32_t id, uint32_t queue) const {
    const int i = GetClientIndexFromID(id);
    if (i < 0 || queue > 1) return 0;
    const CommandQueue& q = mClients[i].queues[queue];
    return q.writeCount - q.readCount;
}

bool CORVOPriorityQueue::WaitsForNoAnchor(uint32_t id, uint32_t queue, uint32_t frameNumber, uint32_t frameType) const {
    const int i = GetClientIndexFromID(id);
    if (i < 0 || queue > 1) return false;
    const CommandQueue& q = mClients[i].queues[queue];
    // True for a B frame that is not beyond the newest anchor, so the anchor expected to release
    // it has already passed. With lastAnchor at 8, frame 6 gives true and frame 9 false.
    return q.reorder && OrvoIsBFrame(frameType) && static_cast<int32_t>(frameNumber - q.lastAnchor) <= 0;
}

bool CORVOPriorityQueue::Enqueue(uint32_t id, uint32_t seq, uint32_t cmdId, void* payload, const FrameInfo* info,
                                 uint32_t planeNumber) {
    Client* c = Find(id, "Client not found:%d\n");
    if (!c) return false;
    const bool encode = isEncode(cmdId);
    if (encode && (!info || info->queueIndex > 1 || !payload)) return false;
    CommandQueue& q = c->queues[encode ? info->queueIndex : 0];
    // The unsigned difference gives the fill level even after the counts wrap.
    if (q.writeCount - q.readCount >= kQueueDepth) {
        CLogger::Print("Enqueue failed: queue is full\n");
        return false;
    }
    const uint32_t pos = q.writeCount++;
    Command cmd{seq, cmdId, payload, true, FrameInfo(), planeNumber};
    Print("CORVOPriorityQueue::Enqueue client_id:%d, cmdID:%d\n", id, cmdId);
    if (!encode) {
        q.At(pos) = cmd;
        return true;
    }
    cmd.info = *info;
    const bool avc = q.codecType == kOrvoCodecAvc;
    // Number and type are taken from the command itself and replace whatever the caller put in
    // info.
    cmd.info.frameNumber = orvoGet32(payload, avc ? orvo_cmd::kAvcFrameNumber : orvo_cmd::kHevcFrameNumber);
    cmd.info.frameType = orvoGet32(payload, avc ? orvo_cmd::kAvcFrameType : orvo_cmd::kHevcFrameType);
    if (!q.reorder) {
        q.At(pos) = cmd;
        return true;
    }
    // B frames start out held back; ReorderFrames marks them ready once an anchor covers them.
    cmd.ready = !OrvoIsBFrame(cmd.info.frameType);
    q.ReorderFrames(pos, cmd);
    return true;
}

// Moves the new command in front of the B frames it passes; an anchor
// releases every B frame up to it.
void CORVOPriorityQueue::CommandQueue::ReorderFrames(uint32_t pos, Command cmd) {
    // The old anchor is kept for the scan below, even when the new command replaces lastAnchor.
    // After anchor 0, the queue B1, B2 receives P3: both B frames are newer than 0, so P3 passes
    // them, giving P3, B1, B2, and both become ready.
    const uint32_t anchor = lastAnchor;
    const bool b = OrvoIsBFrame(cmd.info.frameType);
    if (!b) {
        previousAnchor = anchor;
        lastAnchor = cmd.info.frameNumber;
    }
    uint32_t at = pos;
    while (at != readCount) {
        const uint32_t j = at - 1;
        const Command& e = At(j);
        // Control commands and anchors are never passed, so a command such as a stop keeps its
        // place among the frames.
        if (!isEncode(e.cmdId) || !OrvoIsBFrame(e.info.frameType)) break;
        if (static_cast<int32_t>(e.info.frameNumber - anchor) <= 0) break;
        // A B frame passes only B frames of a higher layer; those of the same layer stay in
        // arrival order.
        if (b && !(e.info.layerId > cmd.info.layerId)) break;
        At(at) = e;
        at = j;
    }
    At(at) = cmd;
    if (b) return;
    for (uint32_t k = at; before(k, writeCount); ++k) {
        Command& e = At(k);
        if (isEncode(e.cmdId) && OrvoIsBFrame(e.info.frameType) && e.info.frameNumber <= lastAnchor) e.ready = true;
    }
}

// Ends the wait for an anchor that will not come by turning the named B frame into a P frame.
// After anchor 4, with B5, B6 and B7 held back, Complete(7) gives P7, B5, B6, all ready. Nothing
// happens if the frame is not queued, is not a B frame, or reordering is off.
void CORVOPriorityQueue::CommandQueue::Complete(uint32_t frameNumber) {
    if (!reorder) return;
    for (uint32_t k = writeCount; k != readCount; --k) {
        Command& e = At(k - 1);
        if (!isEncode(e.cmdId) || e.info.frameNumber != frameNumber) continue;
        if (!OrvoIsBFrame(e.info.frameType)) return;
        e.info.temporalId = 0;
        e.info.layerId = 0;
        e.info.frameType = kOrvoFrameP;
        e.info.convertedToP = 1;
        e.info.isLastPInGop = 1;
        e.ready = true;
        const bool avc = codecType == kOrvoCodecAvc;
        // The type is changed in the payload too, so code that reads the command itself sees the
        // same P frame as the queue entry.
        orvoPut32(e.payload, avc ? orvo_cmd::kAvcFrameType : orvo_cmd::kHevcFrameType, kOrvoFrameP);
        // The entry is passed by value because ReorderFrames overwrites the slot that e refers to.
        ReorderFrames(k - 1, e);
        return;
    }
}

// Checks neither emptiness nor readiness; the callers must have done so.
void CORVOPriorityQueue::CommandQueue::Take(sCmdInformation* out) {
    const Command& c = At(readCount++);
    out->codecType = codecType;
    out->clientId = clientId;
    out->cmdId = c.cmdId;
    out->payload = c.payload;
    out->convertedToP = c.info.convertedToP;
    out->temporalId = c.info.temporalId;
    out->layerId = c.info.layerId;
    out->queueIndex = c.info.queueIndex;
    out->isLastPInGop = c.info.isLastPInGop;
    out->planeNumber = c.planeNumber;
}

const CORVOPriorityQueue::CommandQueue* CORVOPriorityQueue::GetCommandQueueToDequeue() const {
    const CommandQueue* best = nullptr;
    for (const Client& c : mClients) {
        if (!c.registered) continue;
        for (const CommandQueue& q : c.queues) {
            // Only the head is considered, so a B frame held back there also blocks ready commands
            // behind it in the same ring.
            if (q.Empty() || !q.At(q.readCount).ready) continue;
            // Priority decides first: priority 1 with sequence 90 goes before priority 0 with
            // sequence 3. Between equal priorities the lower sequence number wins.
            if (!best || q.priority > best->priority ||
                (q.priority == best->priority && q.At(q.readCount).seqNumber < best->At(best->readCount).seqNumber))
                best = &q;
        }
    }
    return best;
}

CORVOPriorityQueue::CommandQueue* CORVOPriorityQueue::GetCommandQueueToDequeue() {
    return const_cast<CommandQueue*>(static_cast<const CORVOPriorityQueue*>(this)->GetCommandQueueToDequeue());
}

bool CORVOPriorityQueue::Peek(uint32_t* codec, uint32_t* clientId, uint32_t* seqNumber, uint32_t* cmdId,
                              void** payload) const {
    const CommandQueue* q = GetCommandQueueToDequeue();
    if (!q) return false;
    const Command& c = q->At(q->readCount);
    *codec = q->codecType;
    *clientId = q->clientId;
    *seqNumber = c.seqNumber;
    *cmdId = c.cmdId;
    *payload = c.payload;
    return true;
}

bool CORVOPriorityQueue::Dequeue(sCmdInformation* out) {
    CommandQueue* q = GetCommandQueueToDequeue();
    if (!q) {
        CLogger::Print("No command queue available to dequeue\n");
        return false;
    }
    q->Take(out);
    Print("CORVOPriorityQueue::Dequeue client_id:%d, cmdID:%d\n", out->clientId, out->cmdId);
    return true;
}

bool CORVOPriorityQueue::Flush(uint32_t id, sCmdInformation* out) {
    Client* c = Find(id, "Client not found:%d\n");
    if (!c) return false;
    // Takes one command per call, ring 0 before ring 1, including B frames still held back. Call
    // it until it returns false to empty the client.
    CommandQueue* q = !c->queues[0].Empty() ? &c->queues[0] : !c->queues[1].Empty() ? &c->queues[1] : nullptr;
    if (!q) return false;
    q->Take(out);
    Print("CORVOPriorityQueue::Flush client_id:%d, cmdID:%d\n", id, out->cmdId);
    return true;
}

bool CORVOPriorityQueue::Complete(uint32_t id, uint32_t frameNumber, uint32_t queueIndex) {
    Client* c = Find(id, "Client not found:%d\n");
    if (!c || queueIndex > 1) return false;
    // The result tells only that client and ring exist, not that a frame was converted.
    c->queues[queueIndex].Complete(frameNumber);
    return true;
}

// Moves the anchor back for each ring that is not empty. An anchor at or before n becomes the
// previous one. A later anchor becomes one less than the smallest of n and the queued B frame
// numbers: with anchor 12, n 8 and B6 queued it becomes 5. Those B frames then count as newer than
// the anchor, and the next anchor can pass them again.
void CORVOPriorityQueue::Client::RestoreLastNonBFrameNumber(uint32_t n) {
    for (CommandQueue& q : queues) {
        if (q.Empty()) continue;
        if (q.lastAnchor <= n) {
            q.lastAnchor = q.previousAnchor;
            continue;
        }
        uint32_t low = n;
        for (uint32_t k = q.readCount; k != q.writeCount; ++k) {
            const Command& e = q.At(k);
            if (isEncode(e.cmdId) && OrvoIsBFrame(e.info.frameType) && e.info.frameNumber < low)
                low = e.info.frameNumber;
        }
        q.lastAnchor = low - 1;
    }
}

bool CORVOPriorityQueue::RestoreClientLastNonBFrameNumber(uint32_t id, uint32_t frameNumber) {
    Client* c = Find(id, nullptr);
    if (!c) return false;
    c->RestoreLastNonBFrameNumber(frameNumber);
    return true;
}
