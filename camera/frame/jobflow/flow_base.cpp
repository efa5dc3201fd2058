/*
 * Runs the per-channel job flow of a camera engine. Frame requests arrive through BufferProcessor,
 * wait in the channel's inFrameQ, and are offered to PrepareIspEngJob on arrival and again when
 * the prepare semaphore fires. Requests cached in ispJobQ go to the engine client through
 * IssueCachedIspJob, and completions come back through IspEngineCallback as acknowledgement
 * commands, or through a small ring when the pipe refuses them. The set-up calls at the end pack a
 * channel word and arguments into a record, which Post carries to CmdProcessor, where the channel
 * state is changed. Frames for synchronised output take a separate path, through mSyncFifo and
 * mInSyncQ, walked by CheckSyncBufferQ.
 */
#include "camera/frame/jobflow/flow_base.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"

using namespace jobflow;

namespace {

constexpr int kStateRing = 8;
// The pin order within a channel's three inputs. BufferProcessor recovers the pin as input % 3, so
// input 5 is pin 2, the sync pin; a fourth pin would need that divisor changed too.
constexpr uint8_t kInputRequests = 0, kInputAcks = 1, kInputSync = 2;

// Events are bare numbers: Started posts 0 and Stopped posts 1. Event 1 has a transition only out
// of ready, so a channel in setup or running has no entry for it. The numeric order of the states
// matters as well, since BufferProcessor tests State(ch) >= kSetUp.
constexpr sCFSMElem On(int event, int next) { return ruzFsmTransition(event, nullptr, next); }
// The channel machine: no entry or transition actions.
const sCFSMElem mFSMDefinition[] = {
    ruzFsmHeader(nullptr),
    ruzFsmState(CFlowBase::kIdle, "idle"),
    On(0, CFlowBase::kReady),
    ruzFsmState(CFlowBase::kReady, "ready"),
    On(2, CFlowBase::kSetUp),
    On(1, CFlowBase::kIdle),
    ruzFsmState(CFlowBase::kSetUp, "setup"),
    On(3, CFlowBase::kRunning),
    On(6, CFlowBase::kReady),
    On(5, CFlowBase::kSetUp),
    ruzFsmState(CFlowBase::kRunning, "running"),
    On(4, CFlowBase::kStopping),
    On(5, CFlowBase::kSetUp),
    ruzFsmState(CFlowBase::kStopping, "stopping"),
    On(7, CFlowBase::kSetUp),
    On(8, CFlowBase::kSetUp),
    ruzFsmEnd(),
};

// The backlog that counts against maxQueuedJobs: waiting requests plus job records, held ones
// included. Requests cached in ispJobQ are not added.
uint32_t Queued(const sChannelInfoBase* c) {
    return static_cast<uint16_t>(c->inFrameQ->Count() + c->pplInfoQ->Count() + c->heldPplInfoQ->Count());
}

// The frame number an in-sync entry's extra opens with.
uint32_t EntryFrame(const CMsgQueue::sEntry* e) {
    // An extra shorter than four bytes leaves this 0, so a log line may show frame 0 for an entry
    // that carried no number.
    uint32_t n = 0;
    if (e->ref.extraLength >= sizeof n) memcpy(&n, e->ref.extra, sizeof n);
    return n;
}

// Nulling the reference makes a second release of the same slot do nothing. StopOutputSync depends
// on it: it releases an entry's buffers but may leave the entry queued, and CheckSyncBufferQ later
// releases that entry again.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

// The arguments after the channel word of a command record.
struct sChannelArgs {
    uint64_t channel;
    uint8_t args[1];
};

}  // namespace

CFlowBase::CFlowBase(const char* name, CObject* parent, int priority, unsigned long inChannels,
                     unsigned long outChannels, unsigned long inputs, unsigned long outputs, unsigned long pools,
                     unsigned long extraSems)
    : CMultiFilter(name, parent, priority, inChannels, 1, inputs, outChannels, 1, outputs, pools),
      mFlow(static_cast<uint32_t>(msFlowCnt++)),
      mChannels(static_cast<uint32_t>(inChannels)) {
    // Pools are shared by all channels, so they are sized by depth times channels: every inFrameQ,
    // created with kQueueDepth, can be full at once while no entry is held elsewhere.
    const int n = static_cast<int>(kQueueDepth * mChannels);
    mChannelTable = static_cast<sChannelInfoBase**>(_ruzCalloc(mChannels, sizeof *mChannelTable));
    mCachedPool = new CPool(n, sizeof(sCachedRequest), 8);
    mEntryPool = new CPool(n, sizeof(CMsgQueue::sEntry), 8);
    mInSyncPool = new CPool(n, sizeof(CMsgQueue::sEntry), 8);
    mInSyncQ = new CMsgQueue(mInSyncPool, this, kQueueDepth);
    mSyncPool = new CPool(n, sizeof(sSyncBuffer), 8);
    mSyncFifo = new CFifo(kSyncFifoFull * mChannels);
    const int level = DbgLevel();
    mLevels = {level, level, level, mFlow == 0 ? level : 200};
    if (extraSems && CSignalPool::instance && CSignalPool::instance->Acquire()) mPrepareSem = ruzPooledSemaphoreTake();
    mExtraSems[0] = mPrepareSem;
    if (CResourcePool::instance) {
        mCmdLock = CResourcePool::instance->Acquire();
        // The buffer lock belongs to the class, not to the flow: the first flow built acquires it
        // and later ones find it set.
        if (!mutexPoolBuf) mutexPoolBuf = CResourcePool::instance->Acquire();
    }
}

// The prepare semaphore and its signal go back with the task (it waits on
// them as an extra semaphore).
CFlowBase::~CFlowBase() {
    // The count drops first because the tests at the end compare it with zero to tell whether this
    // was the last flow.
    --msFlowCnt;
    // What the output sync still holds (a stopped channel's frames the walk
    // never reached) goes back to its pools.
    mRunningMask = 0;
    // With the running mask cleared, StopOutputSync turns mSyncOutput off and so returns every
    // entry of every channel; the channel argument then makes no difference. It needs both pools,
    // so it runs before the deletes.
    if (mSyncFifo && mInSyncQ) StopOutputSync(0);
    delete mSyncFifo;
    delete mInSyncQ;
    delete mSyncPool;
    delete mInSyncPool;
    delete mEntryPool;
    delete mCachedPool;
    // Only the table is freed. The channel records it points to came from the callers of
    // InitChannelInfoBase and are not deleted here.
    _ruzFree(mChannelTable);
    // The class-wide lock goes back with the last flow, not the first: the
    // other flow still takes it.
    if (CResourcePool::instance) {
        if (mCmdLock) CResourcePool::instance->Return(mCmdLock);
        if (msFlowCnt == 0 && mutexPoolBuf) CResourcePool::instance->Return(mutexPoolBuf);
    }
    if (msFlowCnt == 0) mutexPoolBuf = nullptr;
}

// Several channels may share one client, so the loop does not stop at the first match. Once the
// pointer is null, IssueCachedIspJob leaves its queue untouched and EngineGo returns -1.
void CFlowBase::EngineClientGone(const CIspEngineClientRidez* client) {
    for (uint32_t ch = 0; client && mChannelTable && ch < mChannels; ++ch)
        if (sChannelInfoBase* c = mChannelTable[ch]; c && c->engineClient == client) c->engineClient = nullptr;
}

// Enters the caller's record in the table and builds its machine and queues. The slot is written
// without a range check, so ch must be below mChannels. If no machine can be created, fsm is null
// and State reports -1.
void CFlowBase::InitChannelInfoBase(uint32_t ch, sChannelInfoBase* c) {
    mChannelTable[ch] = c;
    c->channel = ch;
    char n[48];
    NameAppend(n, "FSMCh", static_cast<int>(ch));
    c->fsm = CFSM::instance ? CFSM::instance->Create(mFSMDefinition, n, c, kIdle, kStateRing, 0, 0) : nullptr;
    c->inFrameQ = new CMsgQueue(mEntryPool, this, kQueueDepth);
    c->ispJobQ = new CFifo(kQueueDepth);
    c->pplInfoQ = new CFifo(kQueueDepth);
    c->heldPplInfoQ = new CFifo(kQueueDepth);
    c->dmaMgrQ = new CFifo(kQueueDepth);
    c->seqNum = c->frameDropped = c->dropsSinceReport = c->jobPendingCnt = c->jobDoneCnt = 0;
    // 255 marks a pipe with no source; kOpInputConfig tests for the same value before it updates
    // the channel's main input.
    for (auto& p : c->srcPipe) p.source = 255;
    c->oppMissed = 0;
    for (auto& m : c->maxPass) m = 1;
    for (auto& m : c->maxStep) m = 1;
    // A starting value, used until the metadata that comes with frame 0 gives the real rate.
    c->frameRate = 30;
}

void CFlowBase::UnInitChannelInfoBase(sChannelInfoBase* c) {
    if (c->fsm && CFSM::instance) CFSM::instance->Delete(c->fsm);
    delete c->inFrameQ;
    delete c->ispJobQ;
    delete c->pplInfoQ;
    delete c->heldPplInfoQ;
    delete c->dmaMgrQ;
    // With no machine, State returns -1 and PostEvent does nothing for this record.
    c->fsm = nullptr;
}

// -1 covers an unknown channel, one without a machine and a missing CFSM instance. It fails both
// the >= kSetUp test on arrival and the kRunning test in IsReadyToPrepare.
int CFlowBase::State(uint32_t ch) const {
    const sChannelInfoBase* c = Channel(ch);
    return c && c->fsm && CFSM::instance ? CFSM::instance->Get(c->fsm) : -1;
}

void CFlowBase::PostEvent(sChannelInfoBase* c, int event) {
    if (c->fsm && CFSM::instance) CFSM::instance->PostCallback(c->fsm, event, nullptr);
}

// Counts job records over all channels of the flow, but not the requests still waiting in
// inFrameQ. Two channels holding 2 + 1 and 0 + 3 records give 6, whichever channel is asking.
uint32_t CFlowBase::FlowJobs() const {
    uint32_t n = 0;
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (const sChannelInfoBase* c = mChannelTable[ch]) n += c->pplInfoQ->Count() + c->heldPplInfoQ->Count();
    return n;
}

CBufferPool* CFlowBase::ChannelPool(uint32_t ch, uint32_t index) const { return Pool(PoolIndexGet(ch, 0, index)); }

// Returns -1 when the output has no pipe or the message will not take the buffers, otherwise what
// Deliver returns. It releases nothing itself: CheckSyncBufferQ gives up its own references after
// the call, whether the send worked or not.
int CFlowBase::PostOut(uint32_t ch, uint32_t pin, CBuffer* const* buffers, uint32_t count, const void* extra,
                       size_t extraLength) {
    CPipe* pipe = OutputPipe(OutputIndexGet(ch, 0, pin));
    if (!pipe) return -1;
    ruzMsg m{};
    if (!m.SetBuffers(0, count, buffers, extraLength, extra)) return -1;
    return Deliver(OutputIndexGet(ch, 0, pin), &m, 0);
}

// Does nothing when no resource pool existed to supply the lock. Since the lock is shared by all
// flows, holding it also keeps the other flows out.
void CFlowBase::lockBuffersReq() {
    if (mutexPoolBuf) ruzMutexGet(mutexPoolBuf);
}
void CFlowBase::unlockBuffersReq() {
    if (mutexPoolBuf) ruzMutexGive(mutexPoolBuf);
}

// ---- life ----

void CFlowBase::Started() {
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (mChannelTable[ch]) PostEvent(mChannelTable[ch], 0);
}

void CFlowBase::Stopped() {
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (mChannelTable[ch]) PostEvent(mChannelTable[ch], 1);
}

void CFlowBase::ChannelStarted(unsigned long channel) {
    if (sChannelInfoBase* c = Channel(static_cast<uint32_t>(channel))) {
        // A restart goes back to the default rate until frame 0 arrives with its metadata. seqNum
        // is not reset and runs on across restarts.
        c->frameDropped = 0;
        c->frameRate = 30;
    }
}

int CFlowBase::DbgLevelSet(int level) {
    const int previous = CMultiFilter::DbgLevelSet(level);
    // Overwrites all four levels, including any set one by one through property 0x2000.
    mLevels = {level, level, level, level};
    return previous;
}

void CFlowBase::Info() const {
    CMultiFilter::Info();
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        const sChannelInfoBase* c = mChannelTable[ch];
        if (!c) continue;
        // heldPplInfoQ is not printed, so these sizes can add up to less than the queued figure in
        // the DropOldest message.
        CLogger::Print("flow=%d,ch=%d,inFrameQSize=%d,ispJobQSize=%d,pplInfoQSize=%d, dmaMgrQSize=%d\n",
                       static_cast<int>(mFlow), static_cast<int>(ch), static_cast<int>(c->inFrameQ->Count()),
                       static_cast<int>(c->ispJobQ->Count()), static_cast<int>(c->pplInfoQ->Count()),
                       static_cast<int>(c->dmaMgrQ->Count()));
        CLogger::Print("seqNum=%d, jobDoneCnt=%d, jobPendingCnt=%d, frameDropped=%d\n", static_cast<int>(c->seqNum),
                       static_cast<int>(c->jobDoneCnt), static_cast<int>(c->jobPendingCnt),
                       static_cast<int>(c->frameDropped));
        if (c->fsm && CFSM::instance) CFSM::instance->Log(c->fsm, &CLogger::Print);
    }
}

// ---- arrival ----

void CFlowBase::DropOldest(sChannelInfoBase* c, bool log) {
    // Read before the entry is taken out, so the logged figure still includes the frame about to
    // be dropped.
    const uint32_t queued = Queued(c);
    CMsgQueue::sEntry* e = c->inFrameQ->GetBuffRef();
    if (!e) return;
    sRequestExtra x{};
    // The extra is copied out because the message below needs the frame number after the entry has
    // gone back to its pool.
    memcpy(&x, e->ref.extra, sizeof x);
    // DropFrame works on the entry and its job record, so it has to run before the entry is
    // returned.
    DropFrame(e);
    c->lastPrepareDropped = 1;
    mEntryPool->Return(e);
    if (log && Log(kDbgLevelError))
        CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                       "flow=%d, ch=%d inputFrameBufQ is full (%d,%d), drop frame=%d (%d) %d %d\n",
                       static_cast<int>(mFlow), static_cast<int>(c->channel), static_cast<int>(c->framesInFlight),
                       static_cast<int>(queued), static_cast<int>(x.frameNumber), static_cast<int>(c->frameDropped),
                       static_cast<int>(c->jobPendingCnt), static_cast<int>(FlowJobs()));
}

void CFlowBase::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                void* extra) {
    // Sorts a message by pin: sync frames are queued for CheckSyncBufferQ, requests are turned
    // into entries with a job record, and the rest goes to the base class.
    const uint32_t ch = static_cast<uint32_t>(InputChannelGet(input));
    const uint32_t pin = static_cast<uint32_t>(input % 3);
    sChannelInfoBase* c = Channel(ch);
    sFrameExtraInfo info{};
    // Copies no more than arrived; the rest of info stays zero. Only the request pin insists on a
    // full record, so a short one on the sync pin is accepted with zero fields.
    if (extra) memcpy(&info, extra, extraLength < sizeof info ? extraLength : sizeof info);
    // An entry has room for kBuffers buffers, and the unchecked copy loop in the refusal path
    // further down relies on this limit.
    if (!c || count > CMsgQueue::kBuffers || (pin == kInputRequests && extraLength < sizeof info)) {
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "flow=%d, ch=%d: bad request (%lu buffers, %lu bytes)\n",
                           static_cast<int>(mFlow), static_cast<int>(ch), count, extraLength);
        CMultiFilter::BufferProcessor(input, count, buffers, extraLength, extra);
        return;
    }
    // The rate is taken only with frame 0, from the metadata in buffer 1, once its first block is
    // known to hold the whole structure.
    if (info.frameNumber == 0 && count >= 2 && buffers[1] && buffers[1]->BlockCount() &&
        buffers[1]->BlockSize(0) >= sizeof(sMetaData)) {
        uint32_t rateQ8 = 0;
        memcpy(&rateQ8, static_cast<const uint8_t*>(buffers[1]->BlockAddress(0)) + offsetof(sMetaData, frameRateQ8),
               sizeof rateQ8);
        // The value has 8 fraction bits, which are cut off: 7680 gives 30, while 7672, about
        // 29.97, gives 29.
        c->frameRate = rateQ8 >> 8;
    }
    // Runs on frames 0, 256, 512 and so on. The counter is cleared even when the level suppresses
    // the message, so the next report covers its own stretch only.
    if ((info.frameNumber & 0xFF) == 0 && c->dropsSinceReport) {
        if (mLevels.dropReport >= kDbgLevelError)
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                           "flow=%d, ch=%ld seq=%d: %d frames dropped over last 256 frames\n", static_cast<int>(mFlow),
                           static_cast<long>(ch), static_cast<int>(c->seqNum), static_cast<int>(c->dropsSinceReport));
        c->dropsSinceReport = 0;
    }
    if (pin == kInputSync) {
        // The whole info record is stored as the entry's extra, and it is what gets sent on with
        // the buffers. If the queue refuses, the base class receives the buffers instead.
        if (mInSyncQ->Put(ch, count, buffers, sizeof info, &info) != 0)
            CMultiFilter::BufferProcessor(input, count, buffers, 0, nullptr);
        CheckSyncBufferQ(nullptr);
        return;
    }
    if (pin != kInputRequests) {
        CMultiFilter::BufferProcessor(input, count, buffers, extraLength, extra);
        return;
    }
    // Signalled for every request that gets this far, including those dropped below, so whoever
    // waits on acceptSem is not left waiting by a refusal.
    ruzPooledSemaphoreSignal(c->acceptSem);
    ++c->seqNum;
    // A channel not set up has no set-up the request could run with, and
    // nothing would ever give its buffers back: it goes at once.
    const bool setUp = State(ch) >= kSetUp;
    sRequestExtra x{};
    x.frameNumber = info.frameNumber;
    x.size[0] = info.size[0];
    x.size[1] = info.size[1];
    x.flags = static_cast<uint8_t>(
        (info.frameKind == kKindStill ? kReqOffline : 0) | (info.flags & kExtraRetain ? kReqRetain : 0) |
        (info.flags & kExtraPool20 ? kReqPool20 : 0) | (info.flags & kExtraQueueBehind ? kReqQueueBehind : 0));
    // A channel that is not set up gets a null job, which sends it down the same drop path as a
    // missing job record. The test below then skips Put, so nothing is queued without a job.
    x.job = setUp ? GetPplInfo(&info, ch) : nullptr;
    if (!x.job || c->inFrameQ->Put(ch, count, buffers, sizeof x, &x) != 0) {
        // No job record or no entry: the request cannot be accepted.
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "flow=%d, ch=%d %s for frame=%d, dropped\n",
                           static_cast<int>(mFlow), static_cast<int>(ch), setUp ? "no room" : "not set up",
                           static_cast<int>(info.frameNumber));
        // A temporary entry on the stack gives DropFrame the same shape as a queued one. Unlike
        // the entry in DropOldest it did not come from mEntryPool and is not returned there.
        CMsgQueue::sEntry e{};
        e.kind = eCListMsgBuffRef;
        e.id = ch;
        e.count = count;
        for (unsigned long i = 0; i < count; ++i) e.ref.buffers[i] = buffers[i];
        // When it was the queue that refused, x already holds the job record from GetPplInfo.
        // Copying it into the entry is how DropFrame gets hold of that record.
        memcpy(e.ref.extra, &x, sizeof x);
        e.ref.extraLength = sizeof x;
        DropFrame(&e);
        return;
    }
    const int r = PrepareIspEngJob(ch);
    // Result 2 is recorded as a drop by the last preparation; result 3 adds one to oppMissed.
    c->lastPrepareDropped = r == 2;
    c->oppMissed += r == 3;
    // The request was queued before preparation, so the queue may still be full here. Dropping the
    // oldest now leaves a place for the next arrival.
    if (c->inFrameQ->Count() >= kQueueDepth) DropOldest(c, true);
}

// ---- signals and the acknowledgement path ----

int CFlowBase::SignalProcessor(volatile unsigned long* semaphore) {
    // Acknowledgements left in the rings are handled first, so preparation sees the finished jobs.
    // Then each other channel with waiting requests gets a try, and mOutputChannel comes last.
    if (!semaphore || semaphore != mPrepareSem) return ExtraSignalProcessor(semaphore);
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (mChannelTable[ch]) DrainAckRing(mChannelTable[ch]);
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (ch != mOutputChannel && mChannelTable[ch] && mChannelTable[ch]->inFrameQ->Count()) PrepareIspEngJob(ch);
    if (sChannelInfoBase* c = Channel(mOutputChannel); c && c->inFrameQ->Count()) PrepareIspEngJob(mOutputChannel);
    return 0;
}

int CFlowBase::ExtraSignalProcessor(volatile unsigned long* semaphore) {
    if (Log(kDbgLevelError)) CLogger::Print("unsupported signal=%p\n", const_cast<const unsigned long*>(semaphore));
    return 0;
}

int CFlowBase::IspEngineCallback(void* context, unsigned, uint32_t, unsigned, unsigned long jobId) {
    auto* self = static_cast<CFlowBase*>(context);
    const uint32_t id = static_cast<uint32_t>(jobId);
    // The job id carries the flow and the channel. Returning 1 tells the caller that the job
    // belongs to another flow; 0 means it was taken here.
    if (!self || JobFlow(id) != self->mFlow) return 1;
    self->SendIspEngJobDoneAck(id);
    return 0;
}

void CFlowBase::SendIspEngJobDoneAck(uint32_t jobId) {
    // The job is not finished in this call. The id is passed on, and ProcessIspEngJobDone runs
    // later from CmdProcessor, DrainAckRing or TakeOneAck.
    const uint32_t ch = JobChannel(jobId);
    sChannelInfoBase* c = Channel(ch);
    if (!c) return;
    // The layout is read back by hand: the id sits at byte 8, after the channel word. The data
    // ends at byte 12, but alignment pads the struct to 16, which is the length TakeOneAck
    // requires.
    struct {
        uint64_t channel;
        uint32_t jobId;
    } ack{ch, jobId};
    CPipe* pipe = InputPipe(InputIndexGet(ch, 0, kInputAcks));
    ruzMsg m{};
    m.SetCmd(static_cast<uint32_t>(mCmdSeq++), kOpAck, sizeof ack, &ack);
    if (pipe && pipe->Post(&m, 0) == 0) return;
    // The pipe is full (or not bound): the ring keeps the id for the task.
    const uint64_t word = uint64_t{1} << 32 | jobId;
    // Bit 32 marks the slot as used, so job id 0 differs from an empty slot. Id 5 is stored as
    // 0x100000005, and the narrowing cast in DrainAckRing gives 5 again.
    for (auto& slot : c->ackRing) {
        // Has to be reset for each slot: a failed compare-exchange overwrites it with the value it
        // found.
        uint64_t empty = 0;
        if (__atomic_compare_exchange_n(&slot, &empty, word, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            __atomic_add_fetch(&mAcksOverflowed, 1, __ATOMIC_RELAXED);
            // Nothing arrives on the pipe for this id, so the semaphore is what brings
            // SignalProcessor round to drain the ring.
            ruzPooledSemaphoreSignal(mPrepareSem);
            return;
        }
    }
    // More completions than a channel can have out: a fault of the engine.
    CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "IspEngine Job Ack queue is overflowed for ch=%d\n",
                   static_cast<int>(ch));
}

void CFlowBase::DrainAckRing(sChannelInfoBase* c) {
    for (auto& slot : c->ackRing) {
        // The exchange reads and empties the slot in one step, so an id is handled once even if a
        // new one is being stored. Ids are taken in slot order, which need not be the order of
        // completion.
        const uint64_t word = __atomic_exchange_n(&slot, uint64_t{0}, __ATOMIC_ACQ_REL);
        if (word) ProcessIspEngJobDone(static_cast<uint32_t>(word));
    }
}

bool CFlowBase::TakeOneAck(sChannelInfoBase* c) {
    CPipe* pipe = InputPipe(InputIndexGet(c->channel, 0, kInputAcks));
    ruzMsg m{};
    // The pipe is tried before the ring. True means that something was consumed, not that a job
    // finished: a message of another kind or a short one is taken off the pipe and ignored.
    if (pipe && pipe->Pend(&m, 0) == 0) {
        if (m.Kind() == eRuzMsgCommand && m.CmdType() == kOpAck && m.Length() >= 16) {
            uint32_t id = 0;
            memcpy(&id, m.CmdPayload() + 8, sizeof id);
            ProcessIspEngJobDone(id);
        }
        return true;
    }
    for (auto& slot : c->ackRing) {
        const uint64_t word = __atomic_exchange_n(&slot, uint64_t{0}, __ATOMIC_ACQ_REL);
        if (!word) continue;
        ProcessIspEngJobDone(static_cast<uint32_t>(word));
        return true;
    }
    return false;
}

// ---- the preparation rule and the request cache ----

bool CFlowBase::IsReadyToPrepare(sChannelInfoBase* c) {
    // Decides whether the channel may prepare now, and may drop its oldest request on the way.
    // After such a drop the queue can be empty, so true does not promise that a request is still
    // waiting.
    if (State(c->channel) != kRunning || !c->inFrameQ->Count()) return false;
    if (c->framesInFlight == 0) return c->dmaMgrQ->Count() != 0;
    if (c->framesInFlight > c->maxFramesInFlight) {
        DropOldest(c, false);
        return true;
    }
    // With 1 request waiting, 1 record in pplInfoQ, none held and a limit of 3, 2 < 3 lets the
    // channel go on.
    if (Queued(c) < c->maxQueuedJobs) return true;
    if (FlowJobs() != 0) return true;
    // FlowJobs is 0 here, so the limit was reached by waiting requests alone, with no job record
    // in any channel. The oldest request is given up.
    DropOldest(c, false);
    return true;
}

void CFlowBase::IssueCachedIspJob(sChannelInfoBase* c) {
    // Submits the request at the head alone if it is its own group source; otherwise submits the
    // run of requests up to the last step as one chain. Without an engine client everything stays
    // cached.
    auto* head = static_cast<sCachedRequest*>(c->ispJobQ->PeekByIndex(0));
    if (!head || !c->engineClient) return;
    auto submit = [&](sCachedRequest* r, bool chained) {
        c->ispJobQ->Get();
        // Counted before the engine gets the request, so the job is already in the count if it
        // completes at once.
        ++c->jobPendingCnt;
        EngineGo(c, r->source, r->reqIdx, r->slot, r->jobId, chained);
        // Read before Return, because the record belongs to the pool again afterwards.
        const bool last = r->lastStep;
        mCachedPool->Return(r);
        return last;
    };
    if (head->groupSource == head->source) {
        submit(head, false);
        return;
    }
    if (head->deferred && c->jobPendingCnt) return;
    // Held over the whole chain, so its requests are submitted under one lock. The exits below
    // break out of the loop rather than return, which keeps the unlock on every path.
    CIspEngineServerRidez::lockCmpnReq();
    for (bool first = true;; first = false) {
        auto* r = static_cast<sCachedRequest*>(c->ispJobQ->PeekByIndex(0));
        // A deferred request ends the chain unless it is the first. With A followed by B in one
        // group and B deferred, this call submits A and leaves B queued; a later call starts with
        // B once jobPendingCnt is 0.
        if (!r || (!first && r->deferred)) break;
        if (submit(r, true)) break;
    }
    CIspEngineServerRidez::unlockCmpnReq();
}

int CFlowBase::EngineGo(sChannelInfoBase* c, uint32_t source, uint32_t reqIdx, uint32_t slot, uint32_t jobId,
                        bool chained) {
    if (!c->engineClient) return -1;
    return c->engineClient->SourceGo(source, reqIdx, slot, jobId, 0, chained ? 1 : 0, false);
}

// ---- sync buffers ----

sSyncBuffer* CFlowBase::GetSyncBuffer(const sFrameExtraInfo* extra, uint32_t ch) {
    // The new entry is queued at once and filled in by the caller through the returned pointer. It
    // goes back to the pool through CheckSyncBufferQ or StopOutputSync, so the caller does not
    // return it. Null means that the fifo or the pool had no room.
    if (mSyncFifo->Count() >= kSyncFifoFull) {
        if (Log(kDbgLevelError)) CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "sync buffer is full already\n");
        return nullptr;
    }
    auto* s = static_cast<sSyncBuffer*>(mSyncPool->Get());
    if (!s) return nullptr;
    *s = {};
    s->owner = this;
    s->channel = ch;
    // Ids run 0, 1, 0, 1, so neighbouring entries form a pair. CheckSyncBufferQ uses this to
    // discard the second half when the first was given up.
    s->id = mNextSyncId;
    mNextSyncId ^= 1;
    if (extra) s->extra = *extra;
    if (mSyncFifo->Put(s) != 0) {
        mSyncPool->Return(s);
        return nullptr;
    }
    return s;
}

void CFlowBase::ReleaseSyncBuffers(sSyncBuffer* s) {
    for (CBuffer*& b : s->buffers) Release(b);
}

void CFlowBase::SendSyncBuffer(sSyncBuffer* s) {
    const sMetaData* m = stage::MetaOfBuffer(s->buffers[1]);
    const uint32_t tag = m ? m->syncTag & stage::kSyncTagMask : 0;
    // The output order differs from the slot order: slot 3 goes first, then 1, 2 and 0. Slot 1
    // holds the metadata from which the tag is read.
    CBuffer* out[4] = {s->buffers[3], s->buffers[1], s->buffers[2], s->buffers[0]};
    if (PostOut(s->channel, 2, out, 4, &s->extra, sizeof s->extra) != 0 && Log(kDbgLevelError))
        CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "flow=%d, PDE can't catch up; drop frame=%d,%d ch=%d\n",
                       static_cast<int>(mFlow), static_cast<int>(s->extra.frameNumber), static_cast<int>(tag),
                       static_cast<int>(s->channel));
    // This comes before the caller releases the buffers, while the entry still holds its reference
    // to slot 3.
    if (m && m->debugSave && s->buffers[3] && s->buffers[3]->BlockCount())
        CDebugUtility::SaveBufferAsync(s->buffers[3], "sync-pde", "raw", static_cast<long>(s->channel),
                                       static_cast<int>(tag), 0, 0);
}

void CFlowBase::CheckSyncBufferQ(void*) {
    // Sends finished entries strictly from the head, so one that is still new or filling holds
    // back everything behind it and order is kept.
    if (!mSyncOutput) return;
    bool skipPartner = false;
    const sSyncBuffer* stopped = nullptr;
    while (auto* s = static_cast<sSyncBuffer*>(mSyncFifo->PeekByIndex(0))) {
        if (s->state == kSyncNew || s->state == kSyncFilling) {
            stopped = s;
            break;
        }
        mSyncFifo->Get();
        if (s->state == kSyncReady) {
            // If the id 0 entry was released, skipPartner is set and the ready id 1 entry after it
            // is discarded. That entry clears the flag, so the next pair is sent as usual.
            if (skipPartner) {
                skipPartner = s->id == 0;
            } else {
                SendSyncBuffer(s);
            }
        } else {
            skipPartner = s->id == 0;
        }
        ReleaseSyncBuffers(s);
        s->state = kSyncReleased;
        mSyncPool->Return(s);
    }
    // The walk stopped at a second half whose first half has already left. Sending queued frames
    // now would put them between the two.
    if (stopped && stopped->id == 1) return;
    // Frames on this path also go out two at a time, one pair per call: a single one waits, and
    // five waiting leave three.
    if (mInSyncQ->Count() <= 1) return;
    for (int k = 0; k < 2; ++k) {
        CMsgQueue::sEntry* e = mInSyncQ->GetBuffRef();
        if (!e) break;
        if (PostOut(static_cast<uint32_t>(e->id), 2, e->ref.buffers, static_cast<uint32_t>(e->count), e->ref.extra,
                    e->ref.extraLength) != 0 &&
            Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__,
                           "flow=%d, still PDE can't catch up; drop frame=%d, ch=%ld\n", static_cast<int>(mFlow),
                           static_cast<int>(EntryFrame(e)), static_cast<long>(e->id));
        for (uint64_t i = 0; i < e->count && i < CMsgQueue::kBuffers; ++i) Release(e->ref.buffers[i]);
        mInSyncPool->Return(e);
    }
}

void CFlowBase::StopOutputSync(uint32_t ch) {
    // Works in two ways. While some channel still runs, only the entries of ch lose their buffers
    // and every entry keeps its place; when none runs, everything goes back to the pools.
    mSyncOutput = mRunningMask != 0;
    // The count is fixed beforehand because entries are put back during the loop. A full turn
    // keeps the order: A, B, C with B stopped ends as A, B, C again, with B released.
    const unsigned long n = mSyncFifo->Count();
    for (unsigned long i = 0; i < n; ++i) {
        auto* s = static_cast<sSyncBuffer*>(mSyncFifo->Get());
        if (mSyncOutput && s->channel != ch) {
            mSyncFifo->Put(s);
            continue;
        }
        ReleaseSyncBuffers(s);
        s->state = kSyncReleased;
        // Keeping the released entry in line preserves the 0, 1 pairing, so the walk still sees
        // which half is gone and skips its partner.
        if (mSyncOutput) {
            mSyncFifo->Put(s);  // stays queued, released: the walk returns it
        } else {
            mSyncPool->Return(s);
        }
    }
    const unsigned long m = mInSyncQ->Count();
    for (unsigned long i = 0; i < m; ++i) {
        CMsgQueue::sEntry* e = mInSyncQ->GetBuffRef();
        if (!e) break;
        if (!mSyncOutput || e->id == ch)
            for (uint64_t k = 0; k < e->count && k < CMsgQueue::kBuffers; ++k) Release(e->ref.buffers[k]);
        if (mSyncOutput) mInSyncQ->Put(e);
        else mInSyncPool->Return(e);
    }
}

// ---- commands ----

namespace {

// Bytes each opcode's record carries after the channel word.
constexpr uint8_t kArgBytes[27] = {
    8, 16, 0, 1,  20, 12, sizeof(sFlowBaseInputConfig) + 4, 4, 9, 116, 10, 68, 1, 8, 64, 1, 4, 1, 16, 44, 16,
    2, 2,  8, 44, 68, 32};

using camera_bytes::Arg;

}  // namespace

int CFlowBase::Post(uint32_t opcode, void* record, size_t length) {
    // Sends the record as a command and copies the payload back over it, so a handler can answer
    // in place, as kOpPassReq does with seqNum. A failure of Cmd itself is returned directly;
    // otherwise the handler's own result is.
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, static_cast<int32_t>(opcode), length, record)) return -1;
    const int r = Cmd(&cmd, -1);
    if (r != 0) return r;
    memcpy(record, cmd.msg.CmdPayload(), length);
    return mLastResult;
}

int CFlowBase::Cmd(sCIOObjectCmd* cmd, int timeout) {
    // Held until the base class returns, so a second caller's command starts only after the first
    // call is over.
    if (mCmdLock) ruzMutexGet(mCmdLock);
    const int r = CMultiFilter::Cmd(cmd, timeout);
    if (mCmdLock) ruzMutexGive(mCmdLock);
    return r;
}

int CFlowBase::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    mLastResult = 0;
    auto* p = static_cast<uint8_t*>(payload);
    // Acknowledgements skip the channel check and need 12 bytes: the 8-byte channel word and the
    // 4-byte job id.
    if (opcode == kOpAck && length >= 12) {
        ProcessIspEngJobDone(Arg<uint32_t>(p, 8));
        return 0;
    }
    // All ones lies outside any channel range, so a missing or short payload ends up with no
    // channel and is refused below.
    uint64_t ch = ~0ull;
    if (p && length >= 8) memcpy(&ch, p, sizeof ch);
    sChannelInfoBase* c = ch < mChannels ? mChannelTable[ch] : nullptr;
    // Opcodes in the table need an existing channel and their full argument length, so the cases
    // below read their arguments without further length checks. Opcode 0, for example, needs 8 + 8
    // = 16 bytes.
    if (opcode < sizeof kArgBytes && (!c || length < 8u + kArgBytes[opcode])) {
        if (Log(kDbgLevelError))
            CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "flow=%d: command %lu refused (ch=%llu, %lu bytes)\n",
                           static_cast<int>(mFlow), opcode, static_cast<unsigned long long>(ch), length);
        return mLastResult = -1;
    }
    // Opcodes past the table arrive here unchecked: the channel may not exist and p may be null,
    // so an override has to test both and the length.
    if (opcode >= sizeof kArgBytes) return mLastResult = ExtraCmdProcessor(static_cast<uint32_t>(opcode), length, p);
    uint8_t* a = p + 8;
    int r = 0;
    switch (opcode) {
        case kOpStop:
            r = DispatchCommand(kOpStop, c, a, length - 8);
            // Comes after the dispatch because StopOutputSync reads mRunningMask and has to see it
            // as the stop left it.
            if (mSyncOutput) StopOutputSync(static_cast<uint32_t>(ch));
            break;
        case kOpPassReq: {
            const uint32_t pass = Arg<uint32_t>(a, 4);
            if (pass >= kPasses) {
                r = -1;
                break;
            }
            c->passReqIdx[pass] = Arg<int16_t>(a, 0);
            LastRequestIndex(c, c->passReqIdx[pass]);
            // Written into the payload as the reply; Post copies it back into the caller's record.
            memcpy(a + 8, &c->seqNum, 4);
            break;
        }
        case kOpInputConfig: {
            const uint32_t pipe = Arg<uint32_t>(a, sizeof(sFlowBaseInputConfig));
            if (pipe >= 5) {
                r = -1;
                break;
            }
            memcpy(&c->srcPipe[pipe], a, sizeof c->srcPipe[pipe]);
            // Pipe 0 also serves as the channel's main input. A source of 255 is stored in srcPipe
            // but leaves dataSource and inStrm at their earlier values.
            if (pipe == 0 && c->srcPipe[0].source != 255) {
                c->dataSource = c->srcPipe[0].source;
                c->inStrm = c->srcPipe[0];
            }
            break;
        }
        case kOpSyncOutput:
            mSyncOutput = a[0] != 0;
            if (!mSyncOutput) StopOutputSync(static_cast<uint32_t>(ch));
            break;
        case kOpProperty: r = CmdPropertyWrite(c, Arg<uint32_t>(a, 0), Arg<uint32_t>(a, 4)); break;
        case kOpMultiPass: {
            const uint32_t mp = Arg<uint32_t>(a, 0), ms = Arg<uint32_t>(a, 8);
            if (mp >= kMpModes || ms >= kMsModes) {
                r = -1;
                break;
            }
            // Output selections were made for the old mode, so a change of either mode clears
            // them. Sending the same modes again only updates the counts.
            if (mp != c->mpMode || ms != c->msMode) memset(c->outSel, 0, sizeof c->outSel);
            c->mpMode = mp;
            c->msMode = ms;
            c->maxPass[mp] = static_cast<uint8_t>(Arg<uint32_t>(a, 4));
            c->maxStep[ms] = static_cast<uint8_t>(Arg<uint32_t>(a, 12));
            break;
        }
        case kOpPassParams: memcpy(c->passParams, a, sizeof c->passParams); break;
        case kOpPyramid: {
            memcpy(c->pyramid, a, sizeof c->pyramid);
            uint32_t w = Arg<uint16_t>(a, 0), h = Arg<uint16_t>(a, 2);
            // Halves the size vioPyrLevel + 1 times, rounding up. At level 1, 1921 x 1080 becomes
            // 961 x 540 and then 481 x 270.
            for (uint32_t k = 0; k <= c->vioPyrLevel; ++k) w = (w + 1) >> 1, h = (h + 1) >> 1;
            c->vioOutWidth = static_cast<uint16_t>(w);
            c->vioOutHeight = static_cast<uint16_t>(h);
            break;
        }
        case kOpTileGdc:
            c->tileGdcEnable = a[0];
            c->tileGdcFlag2 = a[1];
            break;
        case kOpMultiScale: {
            const uint32_t g = Arg<uint32_t>(a, 64);
            if (g >= 3) {
                r = -1;
                break;
            }
            memcpy(c->multiScaleDma[g], a, 64);
            break;
        }
        case kOpSourcePipeDma: {
            const uint32_t pipe = Arg<uint32_t>(a, 28);
            if (pipe >= 6) {
                r = -1;
                break;
            }
            memcpy(c->srcPipeDma[pipe], a, 28);
            break;
        }
        default: r = DispatchCommand(static_cast<uint32_t>(opcode), c, a, length - 8); break;
    }
    return mLastResult = r;
}

int CFlowBase::ExtraCmdProcessor(uint32_t opcode, unsigned long, void*) {
    if (mLevels.command >= kDbgLevelError)
        CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "unsupported command=%ld\n", static_cast<long>(opcode));
    return -1;
}

int CFlowBase::CmdPropertyWrite(sChannelInfoBase* c, uint32_t id, uint32_t value) {
    // Ids 0x21xx are folded onto 0x20xx, so 0x2105 acts as 0x2005.
    if ((id & 0xFF00) == 0x2100) id -= 0x100;
    switch (id) {
        case 0x2000:
            // Above 255 the low byte is the level and bits 8 to 11 choose the target, the lowest
            // set bit winning. 0x0203 sets the command level to 3; 0x1000 has none of these bits
            // and changes nothing.
            if (value > 255) {
                int* levels[4] = {&mLevels.dump, &mLevels.command, &mLevels.stage, &mLevels.dropReport};
                for (int b = 0; b < 4; ++b)
                    if (value >> (8 + b) & 1) {
                        *levels[b] = static_cast<int>(value & 0xFF);
                        break;
                    }
            } else {
                mLevels.dump = mLevels.command = static_cast<int>(value);
            }
            break;
        case 0x2001: c->propFlag = value; break;
        case 0x2002: DumpHWRegisters(c->channel, value >> 16, value & 0xFFFF, 0xFFFF, true); break;
        case 0x2004: c->propStored = value; break;
        case 0x2005: c->forcedRescale = value != 0; break;
        case 0x2006: DumpHWRegisters(c->channel, value >> 16, value & 0xFFFF, 0xFFFF, false); break;
        // The low half is moved up by 0x100000, so a low half of 0x40 is passed as 0x100040.
        case 0x2007: DumpHWRegisters(c->channel, value >> 16, (value & 0xFFFF) + 0x100000, 0xFFFF, true); break;
        case 0x2008: c->pyrLogEnable = static_cast<uint8_t>(value); break;
        case 0x2009: c->pyrDumpCount = value; break;
        default: break;
    }
    return 0;
}

// ---- facades ----

namespace {
// The channel word comes first, as CmdProcessor expects. Alignment rounds the size up to a
// multiple of 8, so N = 12 takes 24 bytes for 20 in use; callers with shorter arguments give Post
// the exact length.
template <size_t N>
struct sRecord {
    uint64_t channel;
    uint8_t args[N];
};
}  // namespace

int CFlowBase::StopFlow(uint64_t ch) {
    uint64_t r = ch;
    return Post(kOpStop, &r, sizeof r);
}

int CFlowBase::ExitFlow(uint64_t ch, bool destroy) {
    sRecord<8> r{ch, {static_cast<uint8_t>(destroy)}};
    return Post(kOpExit, &r, 9);
}

int CFlowBase::UpdateInputConfig(const sFlowBaseInputConfig* config, uint64_t ch, uint32_t pipe) {
    if (!config) return -1;
    sRecord<sizeof(sFlowBaseInputConfig) + 4> r{ch, {}};
    memcpy(r.args, config, sizeof *config);
    // The pipe number follows the config directly, which is where the kOpInputConfig case reads
    // it.
    memcpy(r.args + sizeof *config, &pipe, 4);
    return Post(kOpInputConfig, &r, sizeof r);
}

int CFlowBase::EnableDma(uint32_t group, uint32_t bit, bool enable, uint64_t ch) {
    sRecord<12> r{ch, {}};
    memcpy(r.args, &group, 4);
    memcpy(r.args + 4, &bit, 4);
    r.args[8] = enable;
    return Post(kOpEnableDma, &r, 8 + 9);
}

int CFlowBase::ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t ch, bool enable, bool toSink) {
    sRecord<12> r{ch, {}};
    memcpy(r.args, &select, 4);
    memcpy(r.args + 4, &pass, 4);
    r.args[8] = enable;
    r.args[9] = toSink;
    return Post(kOpOutSelect, &r, 8 + 10);
}

int CFlowBase::ConfigOutStream(uint32_t select, const sFlowBaseOutStrmConfig* configs, uint32_t count, uint64_t ch) {
    sRecord<68> r{ch, {}};
    memcpy(r.args, &select, 4);
    // At most three configs are copied, so they stay clear of the count at byte 64. With no
    // configs that area stays zero.
    if (configs) memcpy(r.args + 4, configs, (count < 3 ? count : 3) * sizeof *configs);
    memcpy(r.args + 64, &count, 4);
    return Post(kOpOutStream, &r, sizeof r);
}

int CFlowBase::EnableSyncOutput(bool on, uint64_t ch) {
    sRecord<8> r{ch, {static_cast<uint8_t>(on)}};
    return Post(kOpSyncOutput, &r, 9);
}

int CFlowBase::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value) {
    sRecord<8> r{ch, {}};
    memcpy(r.args, &id, 4);
    memcpy(r.args + 4, &value, 4);
    return Post(kOpProperty, &r, sizeof r);
}

int CFlowBase::EnableOptionalPipeDst(uint64_t ch, uint32_t dstEn) {
    sRecord<8> r{ch, {}};
    memcpy(r.args, &dstEn, 4);
    return Post(kOpOptionalDst, &r, 12);
}

int CFlowBase::EnableBEIF(bool on, uint64_t ch) {
    sRecord<8> r{ch, {static_cast<uint8_t>(on)}};
    return Post(kOpBeif, &r, 9);
}

int CFlowBase::ConfigureMultiPassMultiStep(uint32_t mpMode, uint32_t passes, uint32_t msMode, uint32_t steps,
                                           uint64_t ch) {
    sRecord<16> r{ch, {}};
    // The word order is fixed by the reader: kOpMultiPass takes the modes from bytes 0 and 8 and
    // the counts from bytes 4 and 12.
    const uint32_t w[4] = {mpMode, passes, msMode, steps};
    memcpy(r.args, w, sizeof w);
    return Post(kOpMultiPass, &r, sizeof r);
}

int CFlowBase::SetPyramidConfig(const uint8_t* config16, uint64_t ch) {
    if (!config16) return -1;
    sRecord<16> r{ch, {}};
    // The caller must supply 16 readable bytes. The first two 16-bit values are the width and
    // height from which the handler works out the VIO output size.
    memcpy(r.args, config16, 16);
    return Post(kOpPyramid, &r, sizeof r);
}

int CFlowBase::SetMultiScaleDmaConfig(const uint8_t* config64, uint32_t group, uint64_t ch) {
    if (!config64) return -1;
    sRecord<68> r{ch, {}};
    memcpy(r.args, config64, 64);
    // The group follows the 64 config bytes; the handler refuses 3 or more.
    memcpy(r.args + 64, &group, sizeof group);
    return Post(kOpMultiScale, &r, sizeof r);
}

int CFlowBase::SetVIODownScaleFactor(uint64_t ch, uint16_t factor) {
    sRecord<8> r{ch, {}};
    memcpy(r.args, &factor, 2);
    // Ten bytes are sent: the channel word and the 16-bit factor.
    return Post(kOpVioScale, &r, 10);
}
