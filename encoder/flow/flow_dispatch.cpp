// The dispatcher and the three stage machines (LRME, pipe, transcode).
// After every command and every event the dispatcher takes at most one
// queued command (the priority queue's head) and then starts whatever
// stage may start. Each stage runs idle -> running (start) -> statistics
// pending (hardware done) -> idle (statistics); when all three stages of
// a context have reported, the frame completes.
#include <string.h>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/flow_controller.h"
#include "encoder/hardware/pipe_managers.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

using namespace orvo_cmd;

namespace {
using F = CFlowControllerBase;
}  // namespace

// Static tables, reached through the flow controller's actions.
struct sOrvoFsmActions {
    static int StartLRME(void* s);
    static int StartPipe(void* s);
    static int StartTranscode(void* s);
    static int LRMEDone(void* s);
    static int PipeDone(void* s);
    static int TranscodeDone(void* s);
    static int LRMEStats(void* s);
    static int PipeStats(void* s);
    static int TranscodeStats(void* s);
};

// In C++ a const array at namespace scope is private to its translation unit, so the extern is
// what lets other code link to these tables. The last argument of each transition is the action
// for that move. A state lists one event only, so the order start, done, statistics is fixed by
// the table.
#define ORVO_STAGE_TABLE(NAME, START, DONE, STATS)                                          \
    extern const sCFSMElem NAME[] = {                                                       \
        ruzFsmHeader(#NAME),                                                                \
        ruzFsmState(F::kStageIdle, "STAGE_IDLE"),                                           \
        ruzFsmTransition(F::EV_START, "EV_START", F::kStageRunning, nullptr, START),        \
        ruzFsmState(F::kStageRunning, "STAGE_RUNNING"),                                     \
        ruzFsmTransition(F::EV_DONE, "EV_DONE", F::kStageStatsPending, nullptr, DONE),      \
        ruzFsmState(F::kStageStatsPending, "STAGE_STATS_PENDING"),                          \
        ruzFsmTransition(F::EV_STATS_DONE, "EV_STATS_DONE", F::kStageIdle, nullptr, STATS), \
        ruzFsmEnd(),                                                                        \
    }

ORVO_STAGE_TABLE(kOrvoFsmLrme, &sOrvoFsmActions::StartLRME, &sOrvoFsmActions::LRMEDone, &sOrvoFsmActions::LRMEStats);
ORVO_STAGE_TABLE(kOrvoFsmPipe, &sOrvoFsmActions::StartPipe, &sOrvoFsmActions::PipeDone, &sOrvoFsmActions::PipeStats);
ORVO_STAGE_TABLE(kOrvoFsmTranscode, &sOrvoFsmActions::StartTranscode, &sOrvoFsmActions::TranscodeDone,
                 &sOrvoFsmActions::TranscodeStats);

// These wrappers and the static members below carry a stage number into StartEvent, DoneEvent and
// StatsDoneEvent, so the three machines share one implementation. The void* must have been made
// from a CFlowControllerBase pointer, because the cast back adjusts nothing.
int sOrvoFsmActions::StartLRME(void* s) { return F::StartLRMEEvent(s); }
int sOrvoFsmActions::StartPipe(void* s) { return F::StartPipeEvent(s); }
int sOrvoFsmActions::StartTranscode(void* s) { return F::StartTranscodeEvent(s); }
int sOrvoFsmActions::LRMEDone(void* s) { return F::LRMEDoneEvent(s); }
int sOrvoFsmActions::PipeDone(void* s) { return F::PipeDoneEvent(s); }
int sOrvoFsmActions::TranscodeDone(void* s) { return F::TranscodeDoneEvent(s); }
int sOrvoFsmActions::LRMEStats(void* s) { return F::GetLRMEStatsDoneEvent(s); }
int sOrvoFsmActions::PipeStats(void* s) { return F::GetPipeStatsDoneEvent(s); }
int sOrvoFsmActions::TranscodeStats(void* s) { return F::GetTranscodeStatsDoneEvent(s); }

int CFlowControllerBase::StartLRMEEvent(void* self) { return static_cast<F*>(self)->StartEvent(kLrme); }
int CFlowControllerBase::StartPipeEvent(void* self) { return static_cast<F*>(self)->StartEvent(kPipe); }
int CFlowControllerBase::StartTranscodeEvent(void* self) { return static_cast<F*>(self)->StartEvent(kXcode); }
int CFlowControllerBase::LRMEDoneEvent(void* self) { return static_cast<F*>(self)->DoneEvent(kLrme); }
int CFlowControllerBase::PipeDoneEvent(void* self) { return static_cast<F*>(self)->DoneEvent(kPipe); }
int CFlowControllerBase::TranscodeDoneEvent(void* self) { return static_cast<F*>(self)->DoneEvent(kXcode); }
int CFlowControllerBase::GetLRMEStatsDoneEvent(void* self) { return static_cast<F*>(self)->StatsDoneEvent(kLrme); }
int CFlowControllerBase::GetPipeStatsDoneEvent(void* self) { return static_cast<F*>(self)->StatsDoneEvent(kPipe); }
int CFlowControllerBase::GetTranscodeStatsDoneEvent(void* self) {
    return static_cast<F*>(self)->StatsDoneEvent(kXcode);
}

// Whether the stream lets pictures be coded out of display order: B
// frames configured (BFrames), or its sequence parameters allow it (HEVC a
// reordering count above 0 at its highest sub-layer, H.264 a picture order
// count of type 0 or 1; type 2 follows the decoding order). `p` is the
// initialisation payload.
static bool OrvoStreamReorders(uint32_t codec, const uint8_t* p) {
    // This offset counts from the payload, not from the command: the caller passes m + kPayload,
    // so it is byte 24 + 24 = 48 of the command.
    constexpr uint32_t kBFrames = 24;
    if (orvoGet32(p, kBFrames) != 0) return true;
    if (codec == kOrvoCodecAvc) return orvoGet32(p + orvo_init::kAvcSps, h264_sps::kPocType) != 2;
    const uint8_t* sps = p + orvo_init::kHevcSps;
    // The value comes from the host and is used as an array index, so it is capped: 2 reads the
    // entry at kMaxNumReorder + 8, and 9 is read as entry 6.
    uint32_t top = orvoGet32(sps, hevc_sps::kMaxSubLayers);
    if (top > 6) top = 6;
    return orvoGet32(sps, hevc_sps::kMaxNumReorder + 4 * top) != 0;
}

// A refused event is logged and nothing more; no caller of PostEvent learns of it.
void CFlowControllerBase::CmdQuickCallback(void*, int result) {
    if (result == eCFSMNoTransition) CLogger::Print("Invalid State Change!\n");
}

// Without a machine or an FSM instance the stage reads as idle, while PostEvent drops its events.
// StartStages could then count a start that never runs, so the machines must exist before commands
// are dispatched.
int CFlowControllerBase::StageState(int stage) const {
    return mMachines[stage] && CFSM::instance ? CFSM::instance->Get(mMachines[stage]) : kStageIdle;
}

void CFlowControllerBase::PostEvent(int stage, int event) {
    if (mMachines[stage] && CFSM::instance) CFSM::instance->PostCallback(mMachines[stage], event, &CmdQuickCallback);
}

// The cursor must differ from mInFlight.write, since the ring entry at write holds no accepted
// frame. The result can be null once the client is gone, and StartStages allows for that.
CFlowControllerBase::ClientSlot* CFlowControllerBase::SlotAt(uint32_t cursor) {
    return Slot(mInFlight.At(cursor).clientId);
}

// ---- events ----

int CFlowControllerBase::SignalProcessor(volatile unsigned long* s) {
    // The first kClients wait objects belong to the clients' message pipes. The fixed indices
    // tested further down are hardware signals, two of them each for pipe done and transcode done.
    for (uint32_t i = 0; i < kClients; ++i) {
        if (s != mWait[i]) continue;
        // One signal may stand for several messages: take them all.
        ruzMsg message;
        while (mPipes[i].pipe && mPipes[i].pipe->Pend(&message, 0) == 0) NotificationProcessor(i, &message);
        ProcessQueue();
        return 0;
    }
    int result = 0;
    if (s == mWait[12] || s == mWait[15]) {
        PostEvent(kPipe, EV_DONE);
    } else if (s == mWait[13] || s == mWait[16]) {
        PostEvent(kXcode, EV_DONE);
    } else if (s == mWait[14]) {
        // A transcode error goes to the controller whose frame is under the transcode cursor. No
        // event is posted on this path, and its result is the only one that can make this method
        // return something other than 0.
        CORVOControllerBase* c = mInFlight.Empty() ? nullptr : ClientController(mInFlight.At(mCursor[kXcode]).clientId);
        if (c) result = c->TranscodeError(-1);
        else CLogger::Print("ProcessTranscodeError: controller already deleted\n");
    } else if (s == mWait[17]) {
        PostEvent(kLrme, EV_DONE);
    }
    // The events above may have freed a stage or emptied the ring, so the queue is looked at after
    // every signal, including one that matched nothing.
    ProcessQueue();
    return result;
}

int CFlowControllerBase::NotificationProcessor(uint32_t, ruzMsg* message) {
    if (message->Kind() != eRuzMsgData) return 0;
    uint32_t id = 0;
    // The body is a 4-byte id followed at once by the statistics record.
    memcpy(&id, message->body, 4);
    const auto* stats = reinterpret_cast<const sCOrvoGetStatsDoneInternal*>(message->body + 4);
    switch (id) {
        case NOTIFICATION_GET_PIPE_STATS_DONE:
            // This pointer leads into the caller's local message, which the next Pend overwrites.
            // It is good only until then, and StatsDoneEvent takes its own copy of the record.
            mStats[kPipe] = stats;
            PostEvent(kPipe, EV_STATS_DONE);
            // One pipe report can also stand for the LRME's hardware signal. This moves the LRME
            // from running to statistics pending only; it still needs its own statistics
            // notification to become idle.
            if (stats->lrmeDoneToo == 1) PostEvent(kLrme, EV_DONE);
            break;
        case NOTIFICATION_GET_TRANSCODE_STATS_DONE:
            mStats[kXcode] = stats;
            PostEvent(kXcode, EV_STATS_DONE);
            break;
        case NOTIFICATION_GET_LRME_STATS_DONE:
            mStats[kLrme] = stats;
            PostEvent(kLrme, EV_STATS_DONE);
            break;
        default: break;
    }
    return 0;
}

// ---- the dispatcher ----

void CFlowControllerBase::ProcessQueue() {
    // A frame finished in software frees its stages at once: the next
    // command is taken without waiting for an event (bounded, as each
    // pass finishes a frame in flight).
    for (uint32_t pass = 0; pass <= kInFlight; ++pass) {
        // The counter serves as a progress mark. A software finish, a refused encode or a
        // completed initialisation changes it, and each may let the next command go although no
        // further event will come. Only a difference is tested, so wrapping does no harm.
        const uint32_t finished = mSoftwareFinished;
        DispatchHead();
        if (!mInFlight.Empty()) StartStages();
        if (mSoftwareFinished == finished) return;
    }
}

// Looks at the head first and dequeues only once its conditions hold. A return before Dequeue
// leaves the command queued, to be tried again on the next event. Peek and Dequeue choose by the
// same rule, so nothing may change the queue between them.
void CFlowControllerBase::DispatchHead() {
    uint32_t codec = 0, client = 0, seq = 0, id = 0;
    void* payload = nullptr;
    if (!mQueue || !mQueue->Peek(&codec, &client, &seq, &id, &payload)) return;
    ClientSlot* slot = Slot(client);
    sCmdInformation c{};
    switch (id) {
        case CORVO_CMD_CONFIG:
            // A reset under a frame would lose it: the configuration waits
            // until nothing is in flight.
            if (!mInFlight.Empty()) return;
            // Dequeue comes before Notify because the plane number for the acknowledgement is
            // known only from the dequeued record.
            mQueue->Dequeue(&c);
            if (slot && slot->controller) slot->controller->Reset(-1);
            Notify(CORVO_CMD_CONFIG_DONE, client, c.planeNumber, NOTIFY_STATUS_OK);
            return;
        case CORVO_CMD_AVC_INIT:
        case CORVO_CMD_HEVC_INIT: {
            // A new initialisation starts a new sequence: it waits for the
            // client's frames in flight, which still use the old one.
            if (ClientInFlight(client)) return;
            SetPipeClockGating(clockGatingBase, false);
            mQueue->Dequeue(&c);
            // m points at the start of the command, header included, and offsets such as kWidth
            // count from there. OrvoStreamReorders wants the payload, hence the added kPayload.
            const auto* m = static_cast<const uint8_t*>(c.payload);
            slot->useFirmwareRc = orvoGet32(m, kRcFlag);
            slot->useCavlcBits = m[kUseCavlcBits];
            slot->lowResPipeSync = m[kLowResPipeSync];
            slot->sliceDoneReports = m[kSliceDoneSwitch];
            slot->reorders = OrvoStreamReorders(codec, m + kPayload);
            // With reordering on, the queue holds B frames back until their anchor arrives. A
            // stream that cannot reorder passes false, so its commands leave in arrival order.
            if (slot->useFirmwareRc) mQueue->SetClientUseFirmwareRC(client, slot->reorders != 0);
            // One dimension above the limit is enough: 4096x2304 is not wide, 4097x16 is.
            const bool wide = orvoGet32(m, kWidth) > 4096 || orvoGet32(m, kHeight) > 4096;
            // When set, StatsDoneEvent lets the pipe's report count for the LRME as well, so a
            // frame can complete without the LRME's statistics. Outside fast simulation all three
            // conditions are needed; in fast simulation any sync byte other than 1 is enough.
            slot->lrmeNotGating = for_fastSim ? m[kLowResPipeSync] != 1
                                              : (m[kLowResPipeSync] == 0 && orvoGet32(m, kIdrPeriod) == 1 && wide);
            // Shared by all clients, and this line can only clear it: one client without the CAVLC
            // bits turns the overlap off for the others too.
            lrmeOverlap = lrmeOverlap && m[kUseCavlcBits] != 0;
            sCOrvoInitCmdInternalParams params{};
            params.command = c.payload;
            params.mcpuController = mMcpu;
            params.flagA = for_fastSim;
            params.flagB = useMcpu;
            params.flagC = pipeTranscodeOverlap;
            params.commandBytes = OrvoCommandMinBytes(id);
            // Starts as failed, so an Init that returns without writing a status leaves the slot
            // uninitialised, and its encodes are then refused.
            unsigned status = NOTIFY_STATUS_FAILED;
            slot->controller->Init(codec, params, -1, &status);
            slot->controller->ConfigOptionsSet(mOptions[0], mOptions[1]);
            slot->initialised = status == NOTIFY_STATUS_OK;
            Notify(CORVO_CMD_INIT_DONE, client, c.planeNumber, status);
            // The commands queued behind an initialisation that waited for
            // frames in flight may have no event left to take them.
            ++mSoftwareFinished;
            return;
        }
        case CORVO_CMD_AVC_ENCODE:
        case CORVO_CMD_HEVC_ENCODE: {
            if (!slot || !slot->initialised) {
                mQueue->Dequeue(&c);
                RefuseEncode(c);
                ++mSoftwareFinished;  // the next command is taken at once
                return;
            }
            // A client in data rate limit mode gets a frame accepted only when the ring is empty,
            // so its frames never overlap with others already in flight.
            const bool rateLimited = slot && slot->controller && slot->controller->GetDataRateLimitModeFlag();
            if ((rateLimited && !mInFlight.Empty()) || mInFlight.Full()) return;
            // Takes a frame only if at least one stage has run out of work. With write at 5 and
            // cursors at 5, 4 and 4 the frame is accepted; with all of them at 4 or below it stays
            // queued, where a command of higher priority can still overtake it.
            if (mCursor[kLrme] != mInFlight.write && mCursor[kPipe] != mInFlight.write &&
                mCursor[kXcode] != mInFlight.write)
                return;
            sCmdInformation& e = mInFlight.At(mInFlight.write);
            // Entries are reused, and Dequeue does not write fields such as failed, flushPending
            // and contextId. Without the clearing, a frame would inherit the failure of an earlier
            // one. write advances only after the entry is filled.
            memset(&e, 0, sizeof e);
            mQueue->Dequeue(&e);
            ++mInFlight.write;
            return;
        }
        case CORVO_CMD_STOP:
            // Waits for this client's frames only; other clients may keep the stages busy
            // meanwhile.
            if (ClientInFlight(client)) return;
            mQueue->Dequeue(&c);
            CarryOutStop(c);
            return;
        // An id without a case stays at the head and holds up what is behind it, so only ids
        // handled above may be queued.
        default: return;
    }
}

// Whether a stage cursor holds a frame of the client (every frame in
// flight is behind one).
bool CFlowControllerBase::ClientInFlight(uint32_t client) {
    for (int stage = 0; stage < 3; ++stage)
        if (mCursor[stage] != mInFlight.write && mInFlight.At(mCursor[stage]).clientId == client) return true;
    return false;
}

void CFlowControllerBase::StartStages() {
    // The start counts keep the stages in step: the LRME starts when nL equals nP, the pipe when
    // nL is ahead and nP equals nX, the transcode when nP is ahead. From 3/3/3 the counts go to
    // 4/3/3, 4/4/3 and 4/4/4. The tests stand in that order, so a single call can start all three.
    const uint32_t w = mInFlight.write;
    uint32_t& nL = mStarted[kLrme];
    uint32_t& nP = mStarted[kPipe];
    uint32_t& nX = mStarted[kXcode];
    if (mCursor[kLrme] != w && StageIdle(kLrme) && nL == nP) {
        ClientSlot* l = SlotAt(mCursor[kLrme]);
        ClientSlot* p = mCursor[kPipe] != w ? SlotAt(mCursor[kPipe]) : nullptr;
        bool go;
        // If both the LRME's and the pipe's clients use the sync and overlap is allowed, the LRME
        // may start while the pipe is still busy. It then needs only the transcode to have started
        // as many frames as the LRME. In the other cases the pipe must be idle.
        if (l && p && l->lowResPipeSync && p->lowResPipeSync && lrmeOverlap) go = nL == nX;
        else
            go = StageIdle(kPipe) &&
                 ((pipeTranscodeOverlap && nP == nX) || (!pipeTranscodeOverlap && StageIdle(kXcode)));
        if (go) {
            ++nL;
            PostEvent(kLrme, EV_START);
        }
    }
    if (mCursor[kPipe] != w && StageIdle(kPipe) && nL != nP && nP == nX) {
        ClientSlot* p = SlotAt(mCursor[kPipe]);
        // With the sync set, the pipe waits for the LRME to go idle; otherwise both may work on
        // the frame together. A missing slot does not block the start, because StartEvent then
        // finishes the frame in software.
        bool go = !(p && p->lowResPipeSync) || StageIdle(kLrme);
        // Without overlap the pipe waits for any transcode. With overlap only a client with
        // firmware rate control and no CAVLC bits waits, and then for its own transcode alone,
        // through transcodeIdle.
        if (go && !pipeTranscodeOverlap) go = StageIdle(kXcode);
        else if (go && p) go = !(p->useFirmwareRc == 1 && !p->useCavlcBits && !p->transcodeIdle);
        if (go) {
            SetPipeClockGating(clockGatingBase, false);
            if (mDebugPrint)
                CLogger::Print("StartPipe client = %d, frame = %d\n", mInFlight.At(mCursor[kPipe]).clientId, nP);
            ++nP;
            PostEvent(kPipe, EV_START);
        }
    }
    // Without overlap the transcode may still start beside a busy pipe when it is exactly one
    // frame behind, for example nP 5 and nX 4.
    if (mCursor[kXcode] != w && StageIdle(kXcode) && nP != nX &&
        (pipeTranscodeOverlap || StageIdle(kPipe) || nP - nX == 1)) {
        ++nX;
        PostEvent(kXcode, EV_START);
    }
}

// ---- stage actions ----

int CFlowControllerBase::StartEvent(int stage) {
    static const char* const kNames[3] = {"StartLRMEEvent", "StartPipeEvent", "StartTranscodeEvent"};
    sCmdInformation& e = mInFlight.At(mCursor[stage]);
    ClientSlot* s = Slot(e.clientId);
    if (mDebugPrint) CLogger::Print("+ CFlowControllerBase::%s client_id %d\n", kNames[stage], e.clientId);
    // The context alternates between 0 and 1 at each start, separately per stage. The stages agree
    // on a frame's context only because each toggles once per start, so this must stay ahead of
    // the early returns: a skipped toggle would put one stage on the wrong context from then on.
    mContext[stage] ^= 1;
    e.contextId[0] = mContext[stage];
    if (stage != kXcode) e.contextId[1] = mContext[stage];
    if (!s || !s->controller) {
        CLogger::Print("%s: controller already deleted\n", kNames[stage]);
        // Nothing will report for this frame: the stage finishes it in
        // software, so its machine does not wait for good.
        FinishInSoftware(stage, NOTIFY_STATUS_OK);
        return 0;
    }
    // A frame whose pipe start failed never reaches the transcoder; its transcode stage only goes
    // through its states and reports the failure.
    if (e.failed && stage != kLrme) {
        FinishInSoftware(stage, NOTIFY_STATUS_FAILED);
        return 0;
    }
    int r = 0;
    if (stage == kLrme) {
        r = s->controller->StartLRME(&e, -1);
        s->lrmeIdle = 0;
    } else if (stage == kPipe) {
        // Compared before mLastPipeClient is overwritten; in the other order it would always be
        // true.
        e.samePipeClient = e.clientId == mLastPipeClient;
        mLastPipeClient = e.clientId;
        e.pipeTranscodeOverlap = pipeTranscodeOverlap;
        r = s->controller->StartPipe(&e, -1);
        s->pipeIdle = 0;
        if (r == kOrvoPipeStartFailed) {
            // No run: the frame's stages end here, the LRME's too when it
            // waits for this frame's pipe.
            e.failed = 1;
            // failed is set first so that DoneEvent skips PipeDone for a run that never happened.
            // The LRME is finished as well only if it is on the same frame and still running. The
            // result becomes 0 because the failure is now handled through the statistics.
            FinishInSoftware(kPipe, NOTIFY_STATUS_FAILED);
            if (mCursor[kLrme] == mCursor[kPipe] && StageState(kLrme) == kStageRunning)
                FinishInSoftware(kLrme, NOTIFY_STATUS_FAILED);
            r = 0;
        }
    } else {
        r = s->controller->StartTranscode(&e, -1);
        s->transcodeIdle = 0;
    }
    return r;
}

// Stands in for the hardware: it supplies a statistics record with frameDone set, so the cursor
// moves on, and posts both events. EV_DONE has to come first, since EV_STATS_DONE has a transition
// only from the statistics pending state. The record is shared by all stages.
void CFlowControllerBase::FinishInSoftware(int stage, uint32_t status) {
    ++mSoftwareFinished;
    mSoftwareStats = {};
    mSoftwareStats.frameDone = 1;
    mSoftwareStats.status = status;
    mStats[stage] = &mSoftwareStats;
    PostEvent(stage, EV_DONE);
    PostEvent(stage, EV_STATS_DONE);
}

int CFlowControllerBase::DoneEvent(int stage) {
    static const char* const kNames[3] = {"LRMEDoneEvent", "PipeDoneEvent", "TranscodeDoneEvent"};
    // With no frame under the cursor, a late or stray signal is ignored.
    if (mCursor[stage] == mInFlight.write) return 0;
    sCmdInformation& e = mInFlight.At(mCursor[stage]);
    CORVOControllerBase* c = ClientController(e.clientId);
    if (e.failed) return 0;
    if (!c) {
        // StartEvent has already logged the missing controller for a frame finished in software,
        // so the message is kept for runs on the hardware.
        if (mStats[stage] != &mSoftwareStats) CLogger::Print("%s: controller already deleted\n", kNames[stage]);
        return 0;
    }
    if (stage == kLrme) return c->LRMEDone(&e, -1);
    if (stage == kPipe) return c->PipeDone(&e, -1);
    // The static buffers are shared by all calls, so their contents last only until the next
    // transcode is done.
    static uint32_t positions[kOrvoMaxSlicePositions];
    static uint32_t sizes[kOrvoMaxSizes];
    sCOrvoTranscodeDoneInternal done{e.codecType, 0, positions, 0, sizes, 0};
    // Each queue is read and then reset, so that slices and sizes of this run are not counted
    // again for the next. Without an interrupt handler object the counts stay 0.
    if (mIsr) {
        done.sliceCount = mIsr->GetSlicePos(positions, kOrvoMaxSlicePositions);
        mIsr->ResetSlicePos();
        done.sizeCount = mIsr->GetSizeQueue(sizes, kOrvoMaxSizes);
        mIsr->ResetSizeQueue();
        done.avcStatus = mIsr->AvcTranscodeStatus();
        mIsr->ResetAvcTranscodeStatus();
    }
    return c->TranscodeDone(&done, -1);
}

int CFlowControllerBase::StatsDoneEvent(int stage) {
    static const char* const kNames[3] = {"GetLRMEStatsDoneEvent", "GetPipeStatsDoneEvent",
                                          "GetTranscodeStatsDoneEvent"};
    if (mCursor[stage] == mInFlight.write || !mStats[stage]) return 0;
    const uint32_t c = mContext[stage] & 1;
    sCmdInformation& e = mInFlight.At(mCursor[stage]);
    // Record, client id and cursor are copied before ProcessEncDone, and the slot is looked up
    // again after it, so the rest of the method uses no pointer obtained before that call.
    const sCOrvoGetStatsDoneInternal stats = *mStats[stage];
    const uint32_t client = e.clientId;
    ClientSlot* s = Slot(client);
    const bool m = e.flushPending != 0;
    mFinished[stage][c] = 1;
    if (stage == kPipe && (!s || s->lrmeNotGating)) mFinished[kLrme][c] = 1;
    const bool notGating = !s || s->lrmeNotGating;
    const uint32_t cursor = mCursor[stage];
    // Whichever stage reports last for the context completes the frame, and it is that stage's
    // statistics that ProcessEncDone receives.
    if (mFinished[kLrme][c] && mFinished[kPipe][c] && mFinished[kXcode][c]) ProcessEncDone(&e, &stats, c);
    // If the frame is not done the cursor stays, and the next start of this stage works on the
    // same frame again.
    if (m || stats.frameDone || (stage == kLrme && notGating)) {
        if (cursor != mInFlight.write) mCursor[stage] = cursor + 1;
    } else if (mDebugPrint) {
        CLogger::Print("%s:: Frame is not done!\n", kNames[stage]);
    }
    // The pipe looks at the transcode, while the LRME and the transcode look at the pipe. Gating
    // is requested only if that other stage is idle; the next pipe start withdraws it.
    const bool otherIdle = stage == kPipe ? StageIdle(kXcode) : StageIdle(kPipe);
    if (otherIdle) SetPipeClockGating(clockGatingBase, true);
    if ((s = Slot(client)) != nullptr) {
        if (stage == kLrme) s->lrmeIdle = 1;
        else if (stage == kPipe) s->pipeIdle = 1;
        else s->transcodeIdle = 1;
    }
    return 0;
}
