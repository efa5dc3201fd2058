/*
 * Gives an object a task of its own and runs its work there. Senders copy a command into one of a
 * fixed set of slots and post it to the mailbox; the task waits on one list of semaphores, for
 * commands, extra signals and inputs, and handles whichever fires. Bindings, start and stop, and
 * channel switches are made by commands on that task, so message handling needs no lock against
 * them. A waiting sender and the task settle under ruzSLock whether the acknowledgement or the
 * time-out came first, which also decides who gives the slot back. Commands are refused until
 * Spawn has succeeded.
 */
#include "framework/active/io_object.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/timer.h"

// One posted command, owned by the object until it is done with it.
struct CIOObject::sSlot {
    sCIOObjectCmd cmd;      // first: the mailbox's word is the slot's
    sCIOObjectCmd* caller;  // written back only while the caller still waits
    // Null when nobody waits for the command.
    volatile unsigned long* ack;
    // Once posted, a slot leaves eSlotWaiting only under ruzSLock: the task makes it acked or the
    // sender makes it abandoned, whichever is first.
    uint32_t state;
};

namespace {

// The last state tells who frees the slot: the task frees queued and abandoned ones, the sender
// frees an acked one.
enum eSlotState : uint32_t {
    eSlotFree = 0,
    eSlotQueued = 1,     // not waited for
    eSlotWaiting = 2,    // its sender waits
    eSlotAcked = 3,      // acknowledged, the sender gives it back
    eSlotAbandoned = 4,  // the sender gave up waiting
};

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Copied rather than cast, as the payload need not be aligned for 64 bits.
uint64_t word(const uint8_t* p, int i) {
    uint64_t v;
    memcpy(&v, p + 8 * i, sizeof v);
    return v;
}

// At least one element, so that null means no memory and never an object without inputs or pools.
// SpawnInternal's check depends on that.
template <typename T>
T* allocArray(unsigned long n) {
    return static_cast<T*>(_ruzCalloc(n ? n : 1, sizeof(T)));
}

}  // namespace

CIOObject::CIOObject(const char* name, CObject* parent, int priority, unsigned long inputs, unsigned long outputs,
                     unsigned long pools)
    : CObject(name, parent),
      mChannelActive(nullptr),
      mChannelCount(0),
      mDeliveredCounter(0),
      mRunning(false),
      mAckDeferred(false),
      mSignalsWhileStopped(false),
      mAcknowledged(true),
      mReplyWaited(false),
      mCurrent(nullptr),
      mExtraCount(0),
      mWaitLength(0),
      mWaitList(nullptr),
      mMailbox(nullptr),
      mCmdSem(nullptr),
      mReplySem(nullptr),
      mStartGate(nullptr),
      mExitSem(nullptr),
      mPriority(priority),
      mCmdsProcessed(0),
      mCmdLog{},
      mInCmd(false),
      mCount{},
      mCommandingTask(nullptr),
      mCommandingName(),
      mMultiSenderWarning(true),
      mTask(nullptr),
      mCmdCounter(0),
      mStopped(true),
      mInputs(inputs),
      mOutputs(outputs),
      mPools(pools),
      mInputsBound(0),
      mOutputsBound(0),
      mPoolsBound(0),
      mSlots(nullptr),
      mFreeSlots(nullptr),
      mFreeSlotStorage(nullptr) {
    mInputEnabled = allocArray<uint8_t>(inputs);
    mInputPipes = allocArray<CPipe*>(inputs);
    mOutputPipes = allocArray<CPipe*>(outputs);
    mBufferPools = allocArray<CBufferPool*>(pools);
    mInputSems = allocArray<volatile unsigned long*>(inputs);
    for (unsigned long i = 0; i < inputs; ++i) mInputEnabled[i] = 1;
}

CIOObject::~CIOObject() {
    if (mTask) {
        // Waits until the task has handled the exit. The task then cleans up as far as mExitSem
        // and stops there, so the mailbox is still in place while this command is finishing.
        Command(eCIOCmdExit, nullptr, 0, -1);
        ZIV_semaphore_signal(ruzSemaphore(mExitSem));
        // The task's last word is on the reply semaphore: after it the task
        // touches nothing of the object's. (A join's wake-up can sit unseen
        // on an idle CPU until its next interrupt.)
        ZIV_semaphore_wait(ruzSemaphore(mReplySem));
        // Returned here and not in TaskExit, because the task signals it as its last act.
        CSemaphorePool::instance->Return(mReplySem);
        mTask = nullptr;
    }
    if (mFreeSlots) CQueuePool::instance->Return(mFreeSlots);
    _ruzFree(mFreeSlotStorage);
    _ruzFree(mSlots);
    _ruzFree(mInputEnabled);
    _ruzFree(mInputPipes);
    _ruzFree(mOutputPipes);
    _ruzFree(mBufferPools);
    _ruzFree(mInputSems);
    _ruzFree(mChannelActive);
}

// ---- spawning and the task ----

int CIOObject::Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extraSems,
                     bool) {
    return SpawnInternal(stackWords, extraCount, extraSems, -1);
}

int CIOObject::Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extraSems,
                     CPU_IDX cpu) {
    return SpawnInternal(stackWords, extraCount, extraSems, cpu);
}

int CIOObject::SpawnInternal(unsigned long stackWords, unsigned long extraCount,
                             volatile unsigned long* const* extraSems, CPU_IDX cpu) {
    // A second spawn is refused while a task exists.
    if (mTask || !CSemaphorePool::instance || !CMailboxPool::instance || !CQueuePool::instance) return -1;
    CSemaphorePool& sems = *CSemaphorePool::instance;
    // After a successful spawn the extra semaphores belong to the object, and TaskExit returns
    // them to the pool. After a failed one they stay with the caller.
    mExtraCount = extraSems ? extraCount : 0;
    mStartGate = sems.Acquire();
    mReplySem = sems.Acquire();
    mCmdSem = sems.Acquire();
    mExitSem = sems.Acquire();
    mMailbox = CMailboxPool::instance->Acquire();
    // The command semaphore, then the extra ones, then the inputs: 2 extras and 3 inputs make 6
    // entries, plus a closing null. TaskExit and Info count on this order.
    mWaitLength = 1 + mExtraCount + mInputs;
    mWaitList = allocArray<_ziv_semaphore*>(mWaitLength + 1);
    mSlots = allocArray<sSlot>(kCIOMailboxDepth);
    mFreeSlotStorage = allocArray<sSlot*>(kCIOMailboxDepth);
    mFreeSlots = CQueuePool::instance->Acquire();
    // Everything is acquired first and checked once, so the failure branch below can give back
    // whatever is not null.
    bool ok = mStartGate && mReplySem && mCmdSem && mExitSem && mMailbox && mWaitList && mSlots && mFreeSlotStorage &&
              mFreeSlots;
    for (unsigned long i = 0; ok && i < mInputs; ++i) ok = (mInputSems[i] = sems.Acquire()) != nullptr;
    // A command queue the heap had no room for would take the first command
    // into nothing: the task is not made and every command is refused.
    ok = ok && os_mailbox_queue_init(mMailbox, kCIOMailboxDepth) == ZIV_ST_OK;
    if (ok) {
        // The mailbox signals mCmdSem on a send, which lets the task wait for commands and inputs
        // in one call.
        os_mailbox_defsema(mMailbox, ruzSemaphore(mCmdSem));
        ruzQueueInit(mFreeSlots, sizeof(sSlot*), kCIOMailboxDepth, mFreeSlotStorage, 0);
        // There are as many slots as mailbox places, so a sender that holds a slot also finds room
        // in the mailbox.
        for (uint32_t i = 0; i < kCIOMailboxDepth; ++i) {
            sSlot* s = &mSlots[i];
            ruzQueueEnqueue(mFreeSlots, &s);
        }
        unsigned long k = 0;
        mWaitList[k++] = ruzSemaphore(mCmdSem);
        for (unsigned long i = 0; i < mExtraCount; ++i) mWaitList[k++] = ruzSemaphore(extraSems[i]);
        for (unsigned long i = 0; i < mInputs; ++i) mWaitList[k++] = ruzSemaphore(mInputSems[i]);
        mWaitList[k] = nullptr;
        mTask = cpu < 0 ? CTaskPool::instance->Spawn(Name(), mPriority, stackWords, &TaskWrapper, this, true)
                        : CTaskPool::instance->SpawnWithOpts(Name(), mPriority, stackWords, &TaskWrapper, this, cpu);
        ok = mTask != nullptr;
    }
    if (!ok) {
        CLogger::Print("%s: no memory for its task (%lu stack words, %u command slots), none made\n", Name(),
                       stackWords, kCIOMailboxDepth);
        for (unsigned long i = 0; i < mInputs; ++i)
            if (mInputSems[i]) sems.Return(mInputSems[i]);
        for (auto* s : {&mStartGate, &mReplySem, &mCmdSem, &mExitSem})
            if (*s) sems.Return(*s);
        if (mMailbox) CMailboxPool::instance->Return(mMailbox);
        if (mFreeSlots) CQueuePool::instance->Return(mFreeSlots);
        // Post tests this pointer, so after a failed spawn every command is refused.
        mMailbox = nullptr;
        mFreeSlots = nullptr;
        _ruzFree(mWaitList);
        _ruzFree(mSlots);
        _ruzFree(mFreeSlotStorage);
        mWaitList = nullptr;
        mSlots = nullptr;
        mFreeSlotStorage = nullptr;
        __atomic_add_fetch(&sSpawnFailures, 1, __ATOMIC_RELAXED);
        return -1;
    }
    // The new task reports that it is up and then stops at the gate. This keeps Task from running
    // before mTask is set, and uses up the signal on mReplySem, which the first command would
    // otherwise take for its acknowledgement.
    ZIV_semaphore_wait(ruzSemaphore(mReplySem));
    ZIV_semaphore_signal(ruzSemaphore(mStartGate));
    return 0;
}

void CIOObject::TaskWrapper() {
    auto* self = static_cast<CIOObject*>(CTaskPool::instance->InqTaskArg(nullptr));
    ZIV_semaphore_signal(ruzSemaphore(self->mReplySem));
    ZIV_semaphore_wait(ruzSemaphore(self->mStartGate));
    CSemaphorePool::instance->Return(self->mStartGate);
    self->Task();
    // After TaskExit's last signal the object may already be destroyed, so self must not be
    // touched here.
    CTaskPool::instance->Terminate(nullptr);
}

// -1 means the semaphore is one of the extra ones.
int CIOObject::InputOf(_ziv_semaphore* s) const {
    for (unsigned long i = 0; i < mInputs; ++i)
        if (ruzSemaphore(mInputSems[i]) == s) return static_cast<int>(i);
    return -1;
}

void CIOObject::Task() {
    mRunning = true;
    while (mRunning) {
        _ziv_semaphore* s = nullptr;
        if (ZIV_semaphore_wait_multiple(&s, mWaitList) != ZIV_ST_OK || !s) continue;
        if (s == ruzSemaphore(mCmdSem)) {
            CmdProcess();
            continue;
        }
        const int input = InputOf(s);
        auto* sem = reinterpret_cast<volatile unsigned long*>(s);
        // Messages for a stopped object or a switched-off input are drained and counted as
        // dropped, not kept for later.
        if (input >= 0 && (mStopped || !mInputEnabled[input])) {
            InputPipeDrop(input);
        } else if (input >= 0) {
            DispatchInput(static_cast<unsigned long>(input));
        } else if (!mStopped || mSignalsWhileStopped) {
            // While stopped, a signal gets here only if the stop's acknowledgement is still
            // deferred, so the object can finish its work. Otherwise the wait has already consumed
            // the signal and it is lost.
            SignalProcessor(sem);
            ++mCount.signals;
        }
    }
    TaskExit();
}

void CIOObject::DispatchInput(unsigned long input) {
    CPipe* pipe = mInputPipes[input];
    ruzMsg msg;
    // A time-out of 0, because blocking here would hold up commands and the other inputs. A signal
    // with no message behind it is simply ignored.
    if (!pipe || pipe->Pend(&msg, 0) != 0) return;
    ++mCount.messages;
    const unsigned long length = msg.Length();
    switch (msg.Kind()) {
        case eRuzMsgData:
            DataProcessor(input, length, msg.body);
            ++mCount.dataMessages;
            break;
        case eRuzMsgCommand:
            // The first 4 bytes are the command type, so a length of 12 leaves 8 of payload. The
            // type is widened through long to keep its sign. The 0 is what CmdProcess passes too
            // when no sender waits for a reply.
            CmdProcessor(static_cast<unsigned long>(static_cast<long>(msg.CmdType())), length >= 4 ? length - 4 : 0, 0,
                         msg.CmdPayload());
            ++mCount.inlineCommands;
            break;
        case eRuzMsgBuffers: {
            // Taken before the handler gets the message, so the total counts the buffers handed
            // over.
            const unsigned long count = msg.BufferCount();
            BufferProcessor(input, count, msg.Buffers(), length > kRuzMsgExtraOffset ? length - kRuzMsgExtraOffset : 0,
                            msg.Extra());
            mCount.buffers += count;
            break;
        }
        default: break;
    }
}

void CIOObject::TaskExit() {
    CSemaphorePool& sems = *CSemaphorePool::instance;
    for (unsigned long i = 0; i < mExtraCount; ++i) {
        // Entry 0 is the command semaphore, so the extra ones start at 1.
        auto* extra = reinterpret_cast<volatile unsigned long*>(mWaitList[1 + i]);
        sems.Return(extra);  // takes a pending signal first
        if (CSignalPool::instance) CSignalPool::instance->Return();
    }
    // The exit command has already unbound every input, so no pipe still signals these.
    for (unsigned long i = 0; i < mInputs; ++i) sems.Return(mInputSems[i]);
    _ruzFree(mWaitList);
    mWaitList = nullptr;
    // Holds until the destructor's exit command has returned, as that sender was still using the
    // mailbox and its slot.
    ZIV_semaphore_wait(ruzSemaphore(mExitSem));
    // Cut before the mailbox goes back, or its next user would signal mCmdSem, which returns to
    // the pool just below.
    mMailbox->notify = nullptr;
    CMailboxPool::instance->Return(mMailbox);
    sems.Return(mCmdSem);
    sems.Return(mExitSem);
    ZIV_semaphore_signal(ruzSemaphore(mReplySem));
}

// ---- commands ----

void CIOObject::WarnSecondSender() {
    if (!kRuzBuild.multiSenderWarning) return;
    _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    if (!mCommandingTask) {
        // The first sender's name as it sends: by the second one's command it
        // may have ended (its slot gone or another task's), and when it did
        // was a matter of timing on two CPUs.
        mCommandingTask = self;
        const char* name = CTaskPool::instance->AbsoluteLabelGet(self);
        snprintf(mCommandingName, sizeof mCommandingName, "%s", name ? name : "?");
        return;
    }
    // Warns once per object, however many senders follow.
    if (self == mCommandingTask || !mMultiSenderWarning) return;
    mMultiSenderWarning = false;
    const char* second = CTaskPool::instance->AbsoluteLabelGet(self);
    CLogger::Print("\x1b[31m\">>>>>>> Tasks sending cmd to CIOObject %s task1 name %s task2 name %s\"\x1b[39m\n",
                   Name(), mCommandingName, second ? second : "?");
}

// Only the slot's sole owner may call this: once it is queued another sender can take it at once.
// caller is cleared because it points at a command of the sender's.
void CIOObject::FreeSlot(sSlot* slot) {
    slot->state = eSlotFree;
    slot->caller = nullptr;
    ruzQueueEnqueue(mFreeSlots, &slot);
}

// The object's reply semaphore serves one waiting sender at a time: a
// binary semaphore shared by two would hand one's acknowledgement to the
// other, who waits on, and the first would never wake. A sender that finds
// it taken waits on a pooled one of its own (the shared one again only
// when the pool is empty).
CIOObject::sReplyWait CIOObject::ReplyWaitClaim() {
    ruzSLockTake();
    const bool free = !mReplyWaited;
    mReplyWaited = true;
    ruzSLockGive();
    if (free) return {mReplySem, eReplyShared};
    volatile unsigned long* own = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
    return own ? sReplyWait{own, eReplyOwn} : sReplyWait{mReplySem, eReplyBorrowed};
}

void CIOObject::ReplyWaitRelease(sReplyWait& wait) {
    // A borrowed or caller's semaphore needs nothing here. In particular a borrower must not clear
    // mReplyWaited, since the sender that holds the shared semaphore may still be waiting.
    if (wait.kind == eReplyOwn) CSemaphorePool::instance->Return(wait.sem);
    if (wait.kind == eReplyShared) {
        ruzSLockTake();
        mReplyWaited = false;
        ruzSLockGive();
    }
}

// Waited commands (a time-out other than 0, or an acknowledgement
// semaphore of the sender's) wait on `ack`; the slot decides under ruzSLock
// whether the acknowledgement or the sender's time-out came first.
int CIOObject::Post(sCIOObjectCmd* cmd, int timeout, volatile unsigned long* ack) {
    // Null until a spawn succeeds.
    if (!mMailbox || !cmd) return -1;
    WarnSecondSender();
    // A timeout of 0 without ack posts and returns; 50 waits for that many units; a negative one,
    // or any ack, waits without limit.
    const bool waited = timeout != 0 || ack;
    const bool forever = timeout < 0 || ack;
    const int64_t timeoutUs = int64_t{timeout} * kRuzBuild.timeoutUnitUs;
    // The video encoder's time-out covers only the acknowledgement.
    const bool roomWait = kRuzBuild.build != eRuzBuildVideoEncoder || forever;
    // Taken before the wait for a slot, so outside the video encoder build that wait counts
    // against the same time-out as the acknowledgement.
    const uint64_t start = nowUs();
    sSlot* slot = nullptr;
    // Without a wait for room, a sender that finds every slot in use fails at once.
    const ziv_status_t got = !waited || !roomWait ? ruzQueueDequeue(mFreeSlots, &slot)
                             : forever            ? ruzQueueDequeuew(mFreeSlots, &slot)
                                                  : ruzQueueDequeuet(mFreeSlots, &slot, timeout);
    if (got != ZIV_ST_OK || !slot) return -1;
    sReplyWait wait = ack ? sReplyWait{ack, eReplyCallers} : waited ? ReplyWaitClaim() : sReplyWait{};
    slot->cmd.msg = cmd->msg;
    const uint32_t sequence = static_cast<uint32_t>(__atomic_add_fetch(&mCmdCounter, 1, __ATOMIC_RELAXED));
    slot->cmd.msg.SetHeader(eRuzMsgCommand, sequence, cmd->msg.Length());
    slot->cmd.msg.sender = waited ? reinterpret_cast<uintptr_t>(_ziv_thread_get_current_thread_pointer()) : 0;
    // cmd must live until Post returns. It is written back only from eSlotWaiting, so an unwaited
    // command's pointer is never used.
    slot->caller = cmd;
    slot->ack = wait.sem;
    // Must be set before the send, as the task may handle the command before os_mailbox_queue_send
    // returns.
    slot->state = waited ? eSlotWaiting : eSlotQueued;
    if (os_mailbox_queue_send(mMailbox, slot, reinterpret_cast<uintptr_t>(wait.sem)) != ZIV_ST_OK) {
        // The task never saw this slot, so it is still the sender's to free.
        FreeSlot(slot);
        ReplyWaitRelease(wait);
        return -1;
    }
    // The slot is the task's from here on and may already be in use for another command.
    if (!waited) return 0;
    const uint64_t waitStart = kRuzBuild.build == eRuzBuildVideoEncoder ? nowUs() : start;
    const int result = AwaitAcknowledgement(slot, wait, forever, timeoutUs, waitStart);
    ReplyWaitRelease(wait);
    return result;
}

int CIOObject::AwaitAcknowledgement(sSlot* slot, const sReplyWait& wait, bool forever, int64_t timeoutUs,
                                    uint64_t waitStart) {
    _ziv_semaphore* s = ruzSemaphore(wait.sem);
    for (;;) {
        ziv_status_t st;
        if (forever) {
            st = ZIV_semaphore_wait(s);
        } else {
            // Only what is left is waited for, so stray signals cannot stretch the time-out: of
            // 100000 us with 30000 spent, 70000 remain.
            const int64_t spent = static_cast<int64_t>(nowUs() - waitStart);
            st = ZIV_semaphore_wait_timeout(s, timeoutUs > spent ? timeoutUs - spent : 0);
        }
        ruzSLockTake();
        const uint32_t state = slot->state;
        if (state == eSlotAcked) {
            ruzSLockGive();
            // Acknowledged as the wait ended: its signal comes (or came) and is
            // spent here; a semaphore of its own goes back with none pending.
            if (st != ZIV_ST_OK) {
                // The shared semaphore's other waiter may have taken this signal, so waiting for
                // it could hang. An own or caller's semaphore is sure to get its signal, and
                // taking it leaves none pending.
                if (wait.kind == eReplyBorrowed) ZIV_semaphore_try(s);
                else ZIV_semaphore_wait(s);
            }
            FreeSlot(slot);
            return 0;
        }
        if (st == ZIV_ST_TIMEOUT) {
            // Marked under the lock, so the task will not write a reply into a command that goes
            // away when the sender returns. The task frees the slot when it gets to it.
            slot->state = eSlotAbandoned;
            ruzSLockGive();
            return -1;
        }
        ruzSLockGive();  // a signal that was not ours: wait on
    }
}

int CIOObject::Cmd(sCIOObjectCmd* cmd, int timeout) { return Post(cmd, timeout, nullptr); }

int CIOObject::Cmd(sCIOObjectCmd* cmd, volatile unsigned long* sem) {
    if (!kRuzBuild.cmdSlot || !sem) return -1;
    // Waits without limit on the caller's own semaphore, which no ReplyWaitClaim is needed for and
    // which stays the caller's.
    return Post(cmd, -1, sem);
}

int CIOObject::Command(int32_t type, const void* payload, size_t length, int timeout) {
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, type, length, payload)) return -1;
    return Cmd(&cmd, timeout);
}

// These four wait without limit for the object's task, so calling them from that task would wait
// for itself for ever. A 0 says that the command was processed.
int CIOObject::Setup() { return Command(eCIOCmdSetup, nullptr, 0, -1); }
int CIOObject::TearDown() { return Command(eCIOCmdTearDown, nullptr, 0, -1); }
int CIOObject::Start() { return Command(eCIOCmdStart, nullptr, 0, -1); }
int CIOObject::Stop() { return Command(eCIOCmdStop, nullptr, 0, -1); }

// For use while a command is being handled: CmdProcess then leaves the acknowledgement to a later
// CmdAcknowledge. It has no effect when nobody waits or the command is already acknowledged.
void CIOObject::CmdDeferringRequest() {
    if (mCurrent && mCurrent->ack && !mAcknowledged) mAckDeferred = true;
}

void CIOObject::CmdAcknowledge() {
    sSlot* slot = mCurrent;
    // A repeated call does nothing, so a handler may acknowledge early and CmdProcess can still
    // call this at the end.
    if (!slot || mAcknowledged) return;
    mAcknowledged = true;
    mAckDeferred = false;
    mSignalsWhileStopped = false;
    mCurrent = nullptr;
    ruzSLockTake();
    // State and semaphore are copied under the lock. Once the slot is acked and the lock given
    // back, its sender may free it and another may refill it.
    const uint32_t state = slot->state;
    volatile unsigned long* const ack = slot->ack;
    if (state == eSlotWaiting) {
        slot->caller->msg = slot->cmd.msg;  // the reply, while its sender still waits for it
        slot->state = eSlotAcked;
    }
    ruzSLockGive();
    // Signalled with the lock given back: a sender of higher priority runs
    // at once, which may not happen with interrupts masked. A sender whose
    // wait ended meanwhile finds the slot acknowledged and takes the signal
    // as a stray one on its next wait.
    if (state == eSlotWaiting) ZIV_semaphore_signal(ruzSemaphore(ack));
    // Nobody waits for these, so the task is their last user. An acked slot is left to its sender.
    if (state == eSlotQueued || state == eSlotAbandoned) FreeSlot(slot);
}

void CIOObject::MarkChannels(unsigned long first, unsigned long count, bool on) {
    // i - first < count rather than i < first + count, which could wrap. With 8 inputs, first 6
    // and count 4 mark just 6 and 7.
    for (unsigned long i = first; i < mInputs && i - first < count; ++i) mInputEnabled[i] = on;
}

void CIOObject::CmdProcess() {
    void* p = nullptr;
    if (ZIV_queue_try_remove(&mMailbox->queue, &p) != ZIV_ST_OK || !p) return;
    // One signal for several commands: say again that more are waiting.
    if (ZIV_queue_count(&mMailbox->queue)) ZIV_semaphore_signal(ruzSemaphore(mCmdSem));
    if (mCurrent && !mAcknowledged) {
        // A deferred acknowledgement is owed before the next command.
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: command acknowledged late", Name());
        CmdAcknowledge();
    }
    mInCmd = true;
    auto* slot = static_cast<sSlot*>(p);
    mCurrent = slot;
    mAcknowledged = false;
    mAckDeferred = false;
    ruzMsg& msg = slot->cmd.msg;
    const int32_t type = msg.CmdType();
    // The type takes the first 4 bytes of the length.
    const unsigned long length = msg.Length() >= 4 ? msg.Length() - 4 : 0;
    uint8_t* payload = msg.CmdPayload();
    // A ring of the latest types: command n sits at n % kCIOCommandLog, where Info looks for it.
    mCmdLog[mCmdsProcessed % kCIOCommandLog] = static_cast<uint32_t>(type);
    switch (type) {
        case eCIOCmdExit:
            // Unbinds the pipes while the input semaphores still exist, as TaskExit returns those
            // to the pool.
            for (unsigned long i = 0; i < mInputs; ++i) Sources(i, nullptr);
            mRunning = false;
            break;
        case eCIOCmdTearDown: TearDownExecute(); break;
        case eCIOCmdSetup: SetupExecute(); break;
        case eCIOCmdStart:
            // Starting a started object or stopping a stopped one calls no hook, but is still
            // acknowledged.
            if (mStopped) {
                mStopped = false;
                Started();
            }
            break;
        case eCIOCmdStop:
            if (!mStopped) {
                mStopped = true;
                Stopped();
                // Stopped() put off the acknowledgement, so signals keep reaching SignalProcessor
                // until CmdAcknowledge clears this.
                if (mAckDeferred) mSignalsWhileStopped = true;
            }
            break;
        case eCIOCmdBindInput: Sources(word(payload, 0), reinterpret_cast<CPipe*>(word(payload, 1))); break;
        case eCIOCmdBindBufferPool:
            BufferPool(word(payload, 0), reinterpret_cast<CBufferPool*>(word(payload, 1)));
            break;
        case eCIOCmdBindOutput: Consumers(word(payload, 0), reinterpret_cast<CPipe*>(word(payload, 1))); break;
        case eCIOCmdChannelStart:
        case eCIOCmdChannelStop: {
            const bool on = type == eCIOCmdChannelStart;
            const unsigned long channel = word(payload, 0);
            // The inputs are switched before the hook runs, so ChannelStarted and ChannelStopped
            // see the new state.
            MarkChannels(word(payload, 1), word(payload, 2), on);
            // Null in an object without channels; a channel out of range leaves the table alone
            // but still reaches the hook.
            if (mChannelActive && channel < mChannelCount) mChannelActive[channel] = on;
            if (on) ChannelStarted(channel);
            else ChannelStopped(channel);
            break;
        }
        default:
            // Negative types are the framework's own. Of those not handled above only the trigger
            // reaches the object; the others are ignored, yet still acknowledged.
            if (type == eCIOCmdTrigger || type >= 0)
                CmdProcessor(static_cast<unsigned long>(static_cast<long>(type)), length,
                             slot->ack ? kRuzMsgCmdPayloadBytes : 0, payload);
            break;
    }
    // Counted before the acknowledgement, so a sender it wakes sees its own
    // command among the processed ones.
    ++mCmdsProcessed;
    mInCmd = false;
    if (!mAckDeferred) CmdAcknowledge();
}

// Recognises a payload of two 64-bit words, the first being 0xfffffffc, and answers in place: the
// magic overwrites the first 4 bytes of the second word. For a waited command the acknowledgement
// carries that back to the sender.
bool CIOObject::IsTrigger(unsigned long length, void* payload) {
    if (length != 16 || !payload) return false;
    if (word(static_cast<uint8_t*>(payload), 0) != 0xfffffffcull) return false;
    const uint32_t magic = kRuzMagic;
    memcpy(static_cast<uint8_t*>(payload) + 8, &magic, sizeof magic);
    return true;
}

// ---- binding and draining ----

int CIOObject::Sources(unsigned long index, CPipe* pipe) {
    if (index >= mInputs) return -1;
    // The old pipe is detached before its pending signal is taken and its messages are drained, so
    // nothing new can signal this input in between.
    if (CPipe* old = mInputPipes[index]) {
        --mInputsBound;
        old->AttachFilter(nullptr);
        old->AttachSemaphore(nullptr);
        if (mInputSems[index]) ZIV_semaphore_try(ruzSemaphore(mInputSems[index]));
        old->Drain(&mCount.droppedMessages, &mCount.droppedBuffers);
    }
    mInputPipes[index] = pipe;
    if (pipe) {
        pipe->AttachSemaphore(mInputSems[index]);
        pipe->AttachFilter(this);
        ++mInputsBound;
    }
    return 0;
}

int CIOObject::Consumers(unsigned long index, CPipe* pipe) {
    if (index >= mOutputs) return -1;
    // The count moves only between null and not null: replacing one pipe with another leaves it
    // unchanged.
    if (!mOutputPipes[index] && pipe) ++mOutputsBound;
    if (mOutputPipes[index] && !pipe) --mOutputsBound;
    mOutputPipes[index] = pipe;
    return 0;
}

int CIOObject::BufferPool(unsigned long index, CBufferPool* pool) {
    if (index >= mPools) return -1;
    if (!mBufferPools[index] && pool) ++mPoolsBound;
    if (mBufferPools[index] && !pool) --mPoolsBound;
    mBufferPools[index] = pool;
    return 0;
}

void CIOObject::InputPipeDrop(int input) {
    if (input < 0 || static_cast<unsigned long>(input) >= mInputs || !mInputPipes[input]) return;
    mInputPipes[input]->Drain(&mCount.droppedMessages, &mCount.droppedBuffers);
}

void CIOObject::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    // The default handler releases every buffer it is handed. An override takes over that duty, or
    // the buffers never return to their pools.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

int CIOObject::Deliver(unsigned long index, ruzMsg* msg, int timeout) {
    CPipe* pipe = OutputPipe(index);
    if (!pipe || !msg) return -1;
    // The header is renumbered on each attempt, so the counter also moves when the post below
    // fails. An output with no pipe uses up no number.
    msg->SetHeader(msg->Kind(), static_cast<uint32_t>(mDeliveredCounter++), msg->Length());
    return pipe->Post(msg, timeout);
}

// ---- Info ----

namespace {
const char* semaText(volatile unsigned long* s) {
    const char* t = s ? CSemaphorePool::SemaStatus(s) : nullptr;
    return t ? t : "<NONE>";
}
unsigned semaWord(volatile unsigned long* s) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)); }
}  // namespace

void CIOObject::Info() const {
    CObject::Info();
    RuzOutputter out = Out();
    if (mTask) {
        const uint64_t kernel = CTaskPool::instance->PriorityGet(mTask);
        // The framework scale runs the other way, two steps to one of the kernel's: kernel 10
        // shows as 106. Above 63 it wraps within 256, so 70 shows as 242.
        const int priority =
            kRuzBuild.frameworkPriorities ? static_cast<int>((126 - 2 * kernel) % 256) : static_cast<int>(kernel);
        out("  Thread = %#x, priority = %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mTask)), priority);
        out("  Command Mailbox semaphore = %#04x [%s]\n", semaWord(mCmdSem), semaText(mCmdSem));
        out("  Command reply semaphore = %#04x [%s]\n", semaWord(mReplySem), semaText(mReplySem));
        out("  Semaphores\n");
        // From 1, as the command semaphore is printed above. The list is null once the task has
        // cleaned up.
        for (unsigned long i = 1; mWaitList && i < mWaitLength; ++i) {
            auto* s = reinterpret_cast<volatile unsigned long*>(mWaitList[i]);
            out("    %#04x [%s]\n", semaWord(s), semaText(s));
        }
        out("  Started = %s\n", mStopped ? "NO" : "YES");
        out("  Commands issued = %zu, processed = %zu %s\n", static_cast<size_t>(mCmdCounter),
            static_cast<size_t>(mCmdsProcessed), mInCmd ? " [currently processing one]" : "");
        out("  Command log [Last issued first]:\n");
        if (!mCmdsProcessed) out("    No commands issued so far.\n");
        for (uint64_t k = 0; k < mCmdsProcessed && k < kCIOCommandLog; ++k) {
            // Newest first: after 3 commands the entries are 2, 1 and 0. Once the ring has
            // wrapped, only the last kCIOCommandLog types are still there to show.
            const uint64_t n = mCmdsProcessed - 1 - k;
            out("    [%08u] -> %#08x\n", static_cast<unsigned>(n), mCmdLog[n % kCIOCommandLog]);
        }
        out("  Processed signals = %zu\n", static_cast<size_t>(mCount.signals));
        out("  Processed messages = %zu\n", static_cast<size_t>(mCount.messages));
        out("  Processed buffers = %zu\n", static_cast<size_t>(mCount.buffers));
        out("  Processed data messages = %zu\n", static_cast<size_t>(mCount.dataMessages));
        out("  Processed in-line commands = %zu\n", static_cast<size_t>(mCount.inlineCommands));
        out("  Dropped messages = %zu\n", static_cast<size_t>(mCount.droppedMessages));
        out("  Dropped buffers = %zu\n", static_cast<size_t>(mCount.droppedBuffers));
        if (mOutputs) out("  Delivered Messages = %zu\n", static_cast<size_t>(mDeliveredCounter));
    }
    // Outside the test above, so an object that has no task still lists its bindings.
    InfoPorts();
}

void CIOObject::InfoPorts() const {
    RuzOutputter out = Out();
    out("  inputs = %zu, max = %zu\n", static_cast<size_t>(mInputsBound), static_cast<size_t>(mInputs));
    for (unsigned long i = 0; i < mInputs; ++i)
        out("    pin [%02d] - pipe = %p (%s)\n", static_cast<int>(i), static_cast<void*>(mInputPipes[i]),
            mInputPipes[i] ? mInputPipes[i]->Name() : "<NONE>");
    out("  outputs = %zu, max = %zu\n", static_cast<size_t>(mOutputsBound), static_cast<size_t>(mOutputs));
    for (unsigned long i = 0; i < mOutputs; ++i)
        out("    pin [%02d] - pipe = %p (%s)\n", static_cast<int>(i), static_cast<void*>(mOutputPipes[i]),
            mOutputPipes[i] ? mOutputPipes[i]->Name() : "<NONE>");
    out("  buffer pools = %zu, max = %zu\n", static_cast<size_t>(mPoolsBound), static_cast<size_t>(mPools));
    for (unsigned long i = 0; i < mPools; ++i)
        out("    pin [%02d] - pool = %p (%s)\n", static_cast<int>(i), static_cast<void*>(mBufferPools[i]),
            mBufferPools[i] ? static_cast<const CObject*>(mBufferPools[i])->Name() : "<NONE>");
}
