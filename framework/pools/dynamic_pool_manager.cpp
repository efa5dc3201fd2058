/*
 * Moves lent buffers between the host and the dynamic pools on one task, which waits on three
 * semaphores: host lendings, packets handed back, and commands from other threads. A lending goes
 * through ProcessH2T into a pool's Add. A release arrives at Return, which recycles the memory,
 * sends it to the host in a packet or, in the synchronous manager, counts it against a pending
 * delivery. Packets come from a fixed set in shared memory and circulate from the free queue to a
 * sender, to the host and back, so a sender waits while all are out. The pool table changes
 * through commands on the task, and the channels are served only after Ready().
 */
#include "framework/pools/dynamic_pool_manager.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "ziv/thread.h"
#include "ziv/log_format.h"

namespace {
// Null when there is no semaphore pool or it has none left; post, wait and give all accept that
// null, so the constructor can take four in a row and test them together.
volatile unsigned long* take() { return CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr; }
// Clears the caller's pointer too, and passes over null, so the destructor also works after a
// constructor that stopped halfway.
void give(volatile unsigned long*& s) {
    if (s) CSemaphorePool::instance->Return(s);
    s = nullptr;
}
void post(volatile unsigned long* s) {
    if (s) ZIV_semaphore_signal(ruzSemaphore(s));
}
void wait(volatile unsigned long* s) {
    if (s) ZIV_semaphore_wait(ruzSemaphore(s));
}
// Pause between two tries when a ring is full or, on the manager's own task, no packet is free.
constexpr int64_t kRetryUs = 1000;
}  // namespace

// Gathers tables, packets and kernel objects, starts the task and waits until it has registered
// both channels. When an object is missing it returns early with mTask null: Execute then refuses
// commands, and the destructor gives back whatever was obtained.
CBufferPoolDynamicManager::CBufferPoolDynamicManager(const char* name, CObject* parent, int priority,
                                                     CChannelManager* h2tManager, unsigned long h2tIndex,
                                                     CChannelManager* t2hManager, unsigned long t2hIndex,
                                                     unsigned long poolCapacity, bool allowEmpty)
    : CObject(name, parent),
      mAttached(0),
      mProcessedCommands(0),
      mBufferMessages(0),
      mRefused(0),
      mAllowEmpty(allowEmpty),
      mPoolCapacity(poolCapacity),
      mPriority(priority),
      mTask(nullptr),
      mMailbox(nullptr),
      mWaitList{},
      mCommandLock(nullptr),
      mRunning(false),
      mH2tManager(h2tManager),
      mH2tIndex(h2tIndex),
      mH2t(nullptr),
      mT2hManager(t2hManager),
      mT2hIndex(t2hIndex),
      mT2h(nullptr),
      mPacketMemory(nullptr),
      mFreeStorage(nullptr),
      mFreePackets(nullptr) {
    // A capacity of 0 still allocates one entry, so a null table below can only mean that memory
    // ran out. Ids are checked against mPoolCapacity, so the spare entry is not used.
    const unsigned long ids = poolCapacity ? poolCapacity : 1;
    mRecycleModes = static_cast<uint32_t*>(_ruzCalloc(ids, sizeof(uint32_t)));
    mPools = static_cast<CBufferPoolDynamic**>(_ruzCalloc(ids, sizeof(CBufferPoolDynamic*)));
    mReceived = static_cast<uint64_t*>(_ruzCalloc(ids, sizeof(uint64_t)));
    mReturned = static_cast<uint64_t*>(_ruzCalloc(ids, sizeof(uint64_t)));
    // A Size() of 8 makes 9 packets. Without a channel manager there is still one, so the divisor
    // in SentPush and SentPop is not zero.
    mPacketCount = (t2hManager ? t2hManager->Size(static_cast<uint32_t>(t2hIndex)) : 0) + 1;
    // The packets lie in shared memory because the host reads them in place. Without them the
    // manager still runs and takes lendings, but TakePacket gives null and returns and deliveries
    // are refused.
    if (CSharedMemory::instance)
        mPacketMemory = static_cast<ruzInterProcBuffPacket*>(CSharedMemory::instance->Malloc(
            mPacketCount * kBufPacketBytes, kBufPacketTag, nullptr, nullptr, 0, __FILE__, __LINE__));
    if (!mPacketMemory)
        RUZ_ERR(__FILE__, "%s: no shared memory for %lu packets: nothing goes to the host\n", Name(), mPacketCount);
    mPacketSlots = static_cast<ruzInterProcBuffPacket**>(_ruzCalloc(mPacketCount, sizeof(void*)));
    mAtHost = static_cast<bool*>(_ruzCalloc(mPacketCount, sizeof(bool)));
    // A ring of packet indexes, oldest at mSentFirst and mSentCount long, in the order the packets
    // went out.
    mSentOrder = static_cast<unsigned long*>(_ruzCalloc(mPacketCount, sizeof(unsigned long)));
    mSendLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mFreeStorage = _ruzCalloc(mPacketCount, sizeof(void*));
    mFreePackets = CQueuePool::instance ? CQueuePool::instance->Acquire() : nullptr;
    if (mFreePackets && mFreeStorage) {
        ruzQueueInit(mFreePackets, sizeof(void*), static_cast<uint32_t>(mPacketCount), mFreeStorage, 0);
        // The queue carries packet pointers, while mPacketSlots keeps the same pointers by
        // position; that is how PacketIndex gets from an address back to an entry of mAtHost.
        for (unsigned long i = 0; mPacketMemory && mPacketSlots && i < mPacketCount; ++i) {
            mPacketSlots[i] = &mPacketMemory[i];
            ruzQueueEnqueue(mFreePackets, &mPacketSlots[i]);
        }
    }
    mCommandSem = take();
    mDoneSem = take();
    mH2tSem = take();
    mT2hSem = take();
    if (CResourcePool::instance) mCommandLock = CResourcePool::instance->Acquire();
    if (CMailboxPool::instance) mMailbox = CMailboxPool::instance->Acquire();
    // Packet memory is not part of this test, since lendings can be taken without it.
    if (!mCommandSem || !mDoneSem || !mH2tSem || !mT2hSem || !mMailbox || !mRecycleModes || !mPools || !mReceived ||
        !mReturned || !CTaskPool::instance) {
        RUZ_ERR(__FILE__, "%s: not started: out of kernel objects\n", Name());
        return;
    }
    os_mailbox_queue_init(mMailbox, 32);
    // Ties the mailbox to the command semaphore, so a command wakes the same multiple wait as the
    // two channels do.
    os_mailbox_defsema(mMailbox, ruzSemaphore(mCommandSem));
    // Run tells the sources apart by these positions: 0 lendings, 1 packets handed back, 2
    // commands. The null ends the list.
    mWaitList[0] = ruzSemaphore(mH2tSem);
    mWaitList[1] = ruzSemaphore(mT2hSem);
    mWaitList[2] = ruzSemaphore(mCommandSem);
    mWaitList[3] = nullptr;
    mTask = CTaskPool::instance->Spawn(Name(), static_cast<unsigned long>(priority),
                                       CTaskPool::BuildStack(kBufManagerStackWords), &Task, this, true);
    // Uses up the post Run makes after registering. Left in mDoneSem, it would make the first
    // command look finished before it was processed.
    if (mTask) wait(mDoneSem);  // channels registered
}

// The stop command goes first: Execute comes back only after Run has left both channels, so the
// task no longer uses the semaphores and tables released below.
CBufferPoolDynamicManager::~CBufferPoolDynamicManager() {
    if (mTask) {
        Execute(eCmdStop, 0, 0, nullptr);
        mTask = nullptr;
    }
    if (mMailbox) {
        // Unhooked before the mailbox goes back to its pool, because the semaphore it signals is
        // given back as well.
        mMailbox->notify = nullptr;
        CMailboxPool::instance->Return(mMailbox);
    }
    give(mCommandSem);
    give(mDoneSem);
    give(mH2tSem);
    give(mT2hSem);
    if (mCommandLock) CResourcePool::instance->Return(mCommandLock);
    if (mFreePackets) CQueuePool::instance->Return(mFreePackets);
    if (mPacketMemory && CSharedMemory::instance) CSharedMemory::instance->Free(mPacketMemory);
    if (mSendLock) CResourcePool::instance->Return(mSendLock);
    _ruzFree(mFreeStorage);
    _ruzFree(mSentOrder);
    _ruzFree(mAtHost);
    _ruzFree(mPacketSlots);
    _ruzFree(mReturned);
    _ruzFree(mReceived);
    _ruzFree(mPools);
    _ruzFree(mRecycleModes);
}

// The callback registered with both channels. It just posts the semaphore it was given; the
// receiving is done on the manager's task.
void CBufferPoolDynamicManager::Signal(void* semaphore) { post(static_cast<volatile unsigned long*>(semaphore)); }

// Lets the run loop serve the channels. It is called once the derived object is built, because
// ServeH2T calls the virtual ProcessH2T. Run has swallowed any earlier signal, so both semaphores
// are posted again, and after the flag: the other way round, the loop could swallow these too.
void CBufferPoolDynamicManager::Ready() {
    mReady = true;
    post(mH2tSem);
    post(mT2hSem);
}

// Sets the task apart from its callers: it must not sleep for things it supplies itself, such as
// the end of a command or packets handed back.
bool CBufferPoolDynamicManager::OnOwnTask() const { return mTask && _ziv_thread_get_current_thread_pointer() == mTask; }

void CBufferPoolDynamicManager::Refuse(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    ZIV_vformat(text, sizeof text, format, args);
    va_end(args);
    ++mRefused;
    RUZ_ERR(__FILE__, "%s: %s\n", Name(), text);
}

// ---- the task ----

void CBufferPoolDynamicManager::Task() {
    // The entry function takes no parameter, so the object passed to Spawn is fetched back from
    // the task pool.
    auto* self = static_cast<CBufferPoolDynamicManager*>(CTaskPool::instance->InqTaskArg(nullptr));
    self->Run();
    CTaskPool::instance->Terminate(nullptr);
}

// Lives from the registration of the channels to the stop command. The first post of mDoneSem
// releases the constructor, the last one the destructor waiting in Execute.
void CBufferPoolDynamicManager::Run() {
    if (mH2tManager)
        mH2t = mH2tManager->RegisterByIndex(static_cast<uint32_t>(mH2tIndex), &Signal,
                                            const_cast<unsigned long*>(mH2tSem));
    if (mT2hManager)
        mT2h = mT2hManager->RegisterByIndex(static_cast<uint32_t>(mT2hIndex), &Signal,
                                            const_cast<unsigned long*>(mT2hSem));
    mRunning = true;
    post(mDoneSem);
    while (mRunning) {
        _ziv_semaphore* got = nullptr;
        // A wait that fails or names no semaphore simply starts over.
        if (ZIV_semaphore_wait_multiple(&got, mWaitList) != ZIV_ST_OK || !got) continue;
        // Commands are not held back by mReady, so pools can attach before the channels open.
        if (got == mWaitList[2]) Command();
        else if (!mReady) continue;  // Ready() signals both channels again
        else if (got == mWaitList[0]) ServeH2T();
        else ServeT2H();
    }
    if (mH2tManager && mH2t) mH2tManager->Unregister(mH2t);
    if (mT2hManager && mT2h) mT2hManager->Unregister(mT2h);
    mH2t = mT2h = nullptr;
    post(mDoneSem);  // the stop command is done
}

void CBufferPoolDynamicManager::Command() {
    void* message = nullptr;
    if (os_mailbox_queue_receivew(mMailbox, &message) != ZIV_ST_OK || !message) return;
    // The command sits on the stack of the thread waiting in Execute, so it may be touched only
    // until mDoneSem is posted.
    Process(static_cast<sCommand*>(message));
    ++mProcessedCommands;
    if (mRunning) post(mDoneSem);  // the stop is answered once the channels are left
}

// Runs on the manager's task alone, either from Command or in place from Execute, so two commands
// never change the tables at once. The id is not checked here; the public methods do that before
// they queue the command.
void CBufferPoolDynamicManager::Process(sCommand* c) {
    const unsigned long id = static_cast<unsigned long>(c->argument);
    switch (c->code) {
        case eCmdStop: mRunning = false; break;
        case eCmdAttach: {
            // The answer field doubles as the second operand: here it brings the pool pointer in,
            // for eCmdRecycle the mode.
            auto* pool = reinterpret_cast<CBufferPoolDynamic*>(static_cast<uintptr_t>(c->answer));
            // Attaching over a pool already in the slot replaces it without counting it twice.
            if (!mPools[id]) ++mAttached;
            mPools[id] = pool;
            // A mode may have been set before the pool came. A mismatch is only logged, and the
            // pool stays attached.
            if (mRecycleModes[id] != eRecycleNever && pool && !pool->IsRecycleModeSupported())
                CLogger::Error("WRN: ", __FILE__, __LINE__, "pool %zu did not support recycle mode\n",
                               static_cast<size_t>(id));
            break;
        }
        case eCmdDetach:
            // Detaching an empty slot changes nothing, so a second detach cannot push mAttached
            // below zero.
            if (mPools[id]) {
                mPools[id] = nullptr;
                --mAttached;
            }
            break;
        case eCmdRecycle: {
            const uint32_t mode = static_cast<uint32_t>(c->answer);
            // An empty slot accepts any mode, and eRecycleNever suits any pool. Otherwise a pool
            // with special dispatch keeps its old mode; Recycle() still returns 0, so the log line
            // is the only sign.
            if (mode == eRecycleNever || !mPools[id] || mPools[id]->IsRecycleModeSupported()) mRecycleModes[id] = mode;
            else
                CLogger::Error("WRN: ", __FILE__, __LINE__, "pool %zu did not support recycle mode\n",
                               static_cast<size_t>(id));
            break;
        }
        // With 10 received and 7 returned the answer is 3. A recycled buffer changes neither count
        // and so stays in flight.
        case eCmdInFlight: c->answer = mReceived[id] - mReturned[id]; break;
        default: break;
    }
}

// One command at a time: every caller waits on the one done semaphore. On
// the manager's own task (a pool made or dropped from a callback) the
// command runs in place. False when the manager has no task.
bool CBufferPoolDynamicManager::Execute(uint32_t code, uint64_t argument, uint64_t second, uint64_t* answer) {
    sCommand c{0, code, argument, second};
    // Waiting for mDoneSem here would block the very task that has to post it.
    if (OnOwnTask()) {
        Process(&c);
        ++mProcessedCommands;
    } else {
        if (!mTask) {
            if (code != eCmdStop) Refuse("command %u refused: the manager's task is not running", code);
            return false;
        }
        CScopedLock lock(mCommandLock);
        if (os_mailbox_queue_sendw(mMailbox, &c, ruzSemaphore(mDoneSem)) != ZIV_ST_OK) return false;
    }
    // Only eCmdInFlight writes an answer; after the other commands the field still holds the
    // operand that went in.
    if (answer) *answer = c.answer;
    return true;
}

// Checks the id on the caller's side because Process indexes the tables with it directly: with a
// capacity of 4, ids 0 to 3 pass.
int CBufferPoolDynamicManager::Attach(unsigned long id, CBufferPoolDynamic* pool) {
    if (id >= mPoolCapacity) {
        Refuse("pool id %lu past the %lu this manager holds: not attached", id, mPoolCapacity);
        return -1;
    }
    return Execute(eCmdAttach, id, reinterpret_cast<uintptr_t>(pool), nullptr) ? 0 : -1;
}

// An id out of range gives -1 without a log line or a count, unlike in Attach.
int CBufferPoolDynamicManager::Detach(unsigned long id) {
    if (id >= mPoolCapacity) return -1;
    return Execute(eCmdDetach, id, 0, nullptr) ? 0 : -1;
}

// eRecycleAlways is taken as the highest mode, here and again in Return(); a mode added above it
// would be refused in both places.
int CBufferPoolDynamicManager::Recycle(unsigned long id, eRecycleMode mode) {
    if (id >= mPoolCapacity || mode > eRecycleAlways) {
        Refuse("recycle mode %u for pool id %lu refused", static_cast<unsigned>(mode), id);
        return -1;
    }
    return Execute(eCmdRecycle, id, mode, nullptr) ? 0 : -1;
}

// 0 means no buffers out, but also a bad id or a task that is not running, so it does not prove
// that the pool has everything back.
unsigned long CBufferPoolDynamicManager::InFlight(unsigned long id) {
    uint64_t answer = 0;
    if (id >= mPoolCapacity || !Execute(eCmdInFlight, id, 0, &answer)) return 0;
    return static_cast<unsigned long>(answer);
}

// "BUF_H2T": host lendings, each answered in place and in order.
void CBufferPoolDynamicManager::ServeH2T() {
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    // Reads until the channel is empty, since one wake-up may stand for several entries.
    while (mH2t && IOProcessorChannelReceive(mH2t, &address, &length, &argument) == 0) {
        ProcessH2T(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), length, argument);
        // A lending made by packet is answered with the packet's address, any other with 0. The
        // answer follows ProcessH2T, which has copied the packet by then, so the host may reuse
        // it. While the ring is full the next lending stays unread, which keeps the answers in
        // order.
        const uint64_t answer = (argument & kBufArgPacket) ? address : 0;
        while (IOProcessorChannelSend(mH2t, answer, 0, kBufArgAnswer) != 0) ZIV_scheduler_pause(kRetryUs);
    }
}

// Compares low 32 bits, the form in which addresses travel, so the caller must cut the address
// first: a packet at 0x120000040 is found as 0x20000040. An address that is no packet's gives -1.
int CBufferPoolDynamicManager::PacketIndex(uint64_t address) const {
    for (unsigned long i = 0; mPacketSlots && i < mPacketCount; ++i)
        if (mPacketSlots[i] && (reinterpret_cast<uintptr_t>(mPacketSlots[i]) & 0xFFFFFFFFu) == address)
            return static_cast<int>(i);
    return -1;
}

// The order of the packets at the host changes under ruzSLock: sends and
// hand-backs run on different tasks.
void CBufferPoolDynamicManager::SentPush(unsigned long index) {
    const bool took = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK;
    // With 4 packets, mSentFirst 3 and mSentCount 2, the index goes to entry (3 + 2) % 4 = 1 and
    // the count becomes 3.
    if (mSentOrder && mSentCount < mPacketCount) mSentOrder[(mSentFirst + mSentCount++) % mPacketCount] = index;
    if (took) ZIV_spinlock_unlock(&ruzSLock);
}

// The oldest packet out (or, undoing a send that failed, the newest); -1
// when none is.
int CBufferPoolDynamicManager::SentPop(bool newest) {
    const bool took = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK;
    int index = -1;
    if (mSentOrder && mSentCount) {
        // Undoes the latest SentPush: with mSentFirst 3 and a count of 3 among 4 packets, the
        // count drops to 2 and entry (3 + 2) % 4 = 1 is read, the one just written.
        if (newest) {
            index = static_cast<int>(mSentOrder[(mSentFirst + --mSentCount) % mPacketCount]);
        } else {
            index = static_cast<int>(mSentOrder[mSentFirst]);
            mSentFirst = (mSentFirst + 1) % mPacketCount;
            --mSentCount;
        }
    }
    if (took) ZIV_spinlock_unlock(&ruzSLock);
    return index;
}

// "BUF_T2H": the host hands back the packets it is done with, in ring
// order. An answer naming another address is refused, but the packet of
// its ring entry still comes back: otherwise a host that wrote one wrong
// address would keep a packet for good, and once all were gone every
// delivery would wait for ever.
void CBufferPoolDynamicManager::ServeT2H() {
    // Besides the run loop, TakePacket and SendPacket call this when they have to wait on the
    // manager's own task.
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    while (mT2h && IOProcessorChannelReceive(mT2h, &address, &length, &argument) == 0) {
        // The order of sending decides which packet is back; the address is merely compared with
        // it. An answer that comes while no packet is out is dropped.
        const int sent = SentPop(false);
        if (sent < 0) continue;
        const uint64_t expected = reinterpret_cast<uintptr_t>(mPacketSlots[sent]) & 0xFFFFFFFFu;
        if (address != expected)
            Refuse("packet 0x%llx handed back in the entry of packet 0x%llx: that one taken back",
                   static_cast<unsigned long long>(address), static_cast<unsigned long long>(expected));
        // The flag keeps a packet from entering the free queue twice, which would hand the same
        // memory to two senders.
        if (!mAtHost[sent]) continue;
        mAtHost[sent] = false;
        ruzQueueEnqueue(mFreePackets, &mPacketSlots[sent]);
    }
}

unsigned long CBufferPoolDynamicManager::FreePackets() const { return mFreePackets ? ruzQueueCount(mFreePackets) : 0; }

// Waits until a packet is free. Null comes at once when shared memory or the queue is missing, so
// callers still have to test for it.
ruzInterProcBuffPacket* CBufferPoolDynamicManager::TakePacket() {
    if (!mPacketMemory || !mFreePackets) return nullptr;
    ruzInterProcBuffPacket* p = nullptr;
    // Another thread can sleep on the queue, because the manager's task goes on refilling it from
    // the hand-back channel.
    if (!OnOwnTask()) {
        ruzQueueDequeuew(mFreePackets, &p);
        return p;
    }
    // The packets come back through this very task.
    while (ruzQueueDequeue(mFreePackets, &p) != ZIV_ST_OK || !p) {
        ServeT2H();
        // ServeT2H may just have freed a packet, so the queue is tried again before pausing.
        if (ruzQueueDequeue(mFreePackets, &p) == ZIV_ST_OK && p) break;
        ZIV_scheduler_pause(kRetryUs);
    }
    return p;
}

// For a packet that was taken but never sent: mAtHost is not set for it, so it goes straight back
// to the free queue.
void CBufferPoolDynamicManager::GivePacket(ruzInterProcBuffPacket* packet) {
    if (packet && mFreePackets) ruzQueueEnqueue(mFreePackets, &packet);
}

// Sends are serialised, so the order noted is the ring's; the packet is
// noted before the send (the host may answer at once) and taken off again
// when the ring had no room.
void CBufferPoolDynamicManager::SendPacket(ruzInterProcBuffPacket* packet, uint32_t argument) {
    // Comes back only when the ring has accepted the packet. A pointer that is not one of the
    // manager's packets is ignored.
    const int i = PacketIndex(reinterpret_cast<uintptr_t>(packet) & 0xFFFFFFFFu);
    if (i < 0) return;
    // Flag and cache clean come before the send: once the entry is in the ring the host may read
    // the packet from memory, and ServeT2H on another task may already look at the flag.
    mAtHost[i] = true;
    ZIV_cache_clean(packet, kBufPacketBytes);
    for (;;) {
        bool sent = false;
        {
            // Covers noting, sending and undoing together. If another sender could note its packet
            // in between, SentPop(true) would take off the wrong one. The lock is let go before
            // the pause, so others can try meanwhile.
            CScopedLock lock(mSendLock);
            SentPush(static_cast<unsigned long>(i));
            sent = mT2h &&
                   IOProcessorChannelSend(mT2h, reinterpret_cast<uintptr_t>(packet), kBufPacketBytes, argument) == 0;
            if (!sent) SentPop(true);
        }
        if (sent) return;
        // On its own task the manager has to empty the hand-back channel itself between tries;
        // nobody else reads it.
        if (OnOwnTask()) ServeT2H();
        ZIV_scheduler_pause(kRetryUs);
    }
}

// A null pool gives the highest id, which fails the capacity checks of the callers. The cast is
// not checked at run time, so the pool has to be a dynamic one.
unsigned long CBufferPoolDynamicManager::IdOf(const CBufferPool* pool) const {
    return pool ? static_cast<unsigned long>(static_cast<const CBufferPoolDynamic*>(pool)->PoolId()) : ~0ul;
}

// Goes by the pool's own block count, not the sender's, so addresses must have that many entries
// and the id must be checked already. Blocks of size 0 are skipped and their addresses may be
// null.
bool CBufferPoolDynamicManager::LendingUsable(unsigned long id, const void* const* addresses) {
    const CBufferPoolDynamic* pool = mPools[id];
    for (unsigned long i = 0; i < pool->BlockCount(); ++i) {
        const uint64_t size = pool->BlockSizeGet(i);
        if (size && !RuzInSharedRegion(reinterpret_cast<uintptr_t>(addresses[i]), size)) return false;
    }
    return true;
}

// Refusals differ: with an unknown pool or memory outside the shared region nothing is sent back,
// while a buffer the pool has no room for returns to the host at once. That one goes through
// SendReturn directly, so it enters neither the received nor the returned count.
int CBufferPoolDynamicManager::AddBuffer(unsigned long id, unsigned long long tag, const void* const* addresses,
                                         unsigned long blocks) {
    if (id >= mPoolCapacity || !mPools[id]) {
        Refuse("host buffer for pool id %lu refused: no such pool", id);
        return -1;
    }
    if (!LendingUsable(id, addresses)) {
        Refuse("host buffer at 0x%llx for pool %lu refused: outside the shared region",
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addresses[0])), id);
        return -1;
    }
    if (mPools[id]->Add(tag, addresses) != 0) {
        // The pool has no room (it said so): the buffer goes back to the
        // host at once, unused, rather than being lost to it.
        ++mRefused;
        SendReturn(id, tag, blocks, const_cast<const void**>(addresses));
        return -1;
    }
    ++mReceived[id];
    return 0;
}

void CBufferPoolDynamicManager::DeliveryReturn(unsigned long id, unsigned long long tag, unsigned long n,
                                               const void** addresses) {
    // Counted only if a packet was found; a buffer that could not be given back still shows as in
    // flight.
    if (SendReturn(id, tag, n, addresses) && id < mPoolCapacity) ++mReturned[id];
}

// Sends one buffer home as a packet with a single descriptor, waiting for a free packet if need
// be. Block lengths stay 0.
bool CBufferPoolDynamicManager::SendReturn(unsigned long id, unsigned long long tag, unsigned long n,
                                           const void** addresses) {
    ruzInterProcBuffPacket* p = TakePacket();
    if (!p) {
        Refuse("no packet: pool %lu buffer with tag %#llx not given back", id, tag);
        return false;
    }
    // Packets are reused, so whatever the last use left in them has to go first.
    memset(p, 0, kBufPacketBytes);
    p->type = kBufPacketReturn;
    p->body.count = 1;
    ruzInterProcBuffDescr& d = p->body.descr[0];
    if (n > kBufMaxBlocks) n = kBufMaxBlocks;
    for (unsigned long i = 0; i < n; ++i)
        d.address[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addresses[i]));
    d.blockCount = static_cast<uint32_t>(n);
    d.poolId = static_cast<uint32_t>(id);
    d.SetTag(tag);
    SendPacket(p, kBufArgReturn);
    return true;
}

// True means the memory is back in the pool, false that it is not, including the case of an
// unknown pool, where nothing is sent. Under eRecycleWhenEmpty, a buffer returned with empty false
// goes to the host.
bool CBufferPoolDynamicManager::Return(const CBufferPool* pool, unsigned long long tag, unsigned long n,
                                       const void** addresses, bool empty) {
    const unsigned long id = IdOf(pool);
    if (id >= mPoolCapacity) return false;
    const uint32_t mode = mRecycleModes[id];
    if (mode > eRecycleAlways) return false;
    if (mode == eRecycleAlways || (mode == eRecycleWhenEmpty && empty)) {
        // The interface passes the pool as const, but Add changes it. Recycling binds the same
        // memory and tag again without the host noticing.
        auto* dynamic = const_cast<CBufferPoolDynamic*>(static_cast<const CBufferPoolDynamic*>(pool));
        if (dynamic->Add(tag, addresses) == 0) return true;
        // A pool that cannot take it back (it is going) returns it to the host.
    }
    DeliveryReturn(id, tag, n, addresses);
    return false;
}

// The base has no asynchronous delivery: it reports success and sends nothing.
// CBufferPoolDynamicManagerSynch brings its own.
int CBufferPoolDynamicManager::Async(unsigned long, CBuffer**, int) { return 0; }

bool CBufferPoolDynamicManager::BufferRefFill(ruzInterProcBuffDescr* d, CBuffer* b) {
    // Cleared before any test, so a buffer that is turned down leaves an all-zero descriptor.
    // Async relies on this, because it sends all n descriptors whatever the result.
    memset(d, 0, sizeof *d);
    const CBufferPool* pool = b ? b->Pool() : nullptr;
    const unsigned long id = IdOf(pool);
    // A null buffer, or one without a usable pool id, either holds its place as an empty
    // descriptor or is left out, depending on mAllowEmpty.
    if (!b || !pool || pool->PoolId() == ~0ull || id >= mPoolCapacity) return mAllowEmpty;
    if (CBufferPool::IPCSyncEntry(b)) return false;  // part of a pending delivery
    uint32_t flag = 0;
    // Data still in the cache is written back before the host is told the address, and each block
    // length then carries a flag saying so.
    if (b->writeBackPending) {
        b->WriteBack();
        flag = kBufLengthCleaned;
    }
    const unsigned long n = b->BlockCount() < kBufMaxBlocks ? b->BlockCount() : kBufMaxBlocks;
    for (unsigned long i = 0; i < n; ++i) {
        d->address[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->BlockAddress(i)));
        // The mask keeps the payload out of the flag bits that share this word.
        d->length[i] = (b->BlockPayload(i) & kBufLengthMask) | flag;
    }
    d->blockCount = static_cast<uint32_t>(n);
    d->poolId = static_cast<uint32_t>(id);
    d->SetTag(b->Tag());
    return true;
}

// Finds the pending delivery that further buffers should join: the entry of the first buffer that
// has one decides, and null means a new delivery is needed.
void* CBufferPoolDynamicManager::FindFirstSyncEntry(unsigned long n, CBuffer** buffers) {
    for (unsigned long i = 0; i < n; ++i) {
        CBuffer* b = buffers[i];
        if (!b || !b->Pool() || b->Pool()->PoolId() == ~0ull) continue;
        if (void* e = CBufferPool::IPCSyncEntry(b)) return e;
    }
    return nullptr;
}

// Marks the buffers with their delivery record, so that a later call finds it and BufferRefFill
// does not list them twice. Pools that are not to be synced get no mark, so their buffers never
// lead to a joined delivery.
void CBufferPoolDynamicManager::SetBufferSyncEntry(unsigned long n, CBuffer** buffers, void* record) {
    for (unsigned long i = 0; i < n; ++i) {
        CBuffer* b = buffers[i];
        if (!b || !b->Pool() || b->Pool()->PoolId() == ~0ull) continue;
        if (static_cast<const CBufferPoolDynamic*>(b->Pool())->ToBeSynced()) CBufferPool::IPCSyncEntrySet(b, record);
    }
}

void CBufferPoolDynamicManager::Info() const {
    CObject::Info();
    RuzOutputter out = Out();
    out("  Thread = %#x, priority = %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mTask)), mPriority);
    out("  chManH2T = %p, [%s], index = %d\n", static_cast<void*>(mH2tManager), mH2tManager ? mH2tManager->Name() : "",
        static_cast<int>(mH2tIndex));
    out("  chManT2H = %p, [%s], index = %d\n", static_cast<void*>(mT2hManager), mT2hManager ? mT2hManager->Name() : "",
        static_cast<int>(mT2hIndex));
    out("  Semaphores = %#02x %#02x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mH2tSem)),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(mT2hSem)));
    out("  Processed commands = %zu\n", static_cast<size_t>(mProcessedCommands));
    out("  Buffer messages Received = %zu\n", static_cast<size_t>(mBufferMessages));
    out("  Managed buffer pools = %zu\n", static_cast<size_t>(mAttached));
    for (unsigned long i = 0; i < mPoolCapacity; ++i) {
        CBufferPoolDynamic* p = mPools[i];
        if (!p) continue;
        // YES stands for any mode other than 0, so the line does not tell the recycling modes
        // apart.
        out("  pool[%zu] = %p [%s] Recycling %s\n", static_cast<size_t>(i), static_cast<void*>(p), p->Name(),
            mRecycleModes[i] ? "YES" : "NO");
        out("    Buffers received %zu\n", static_cast<size_t>(mReceived[i]));
        out("    Buffers returned %zu [or pending for synchronous exchanges]\n", static_cast<size_t>(mReturned[i]));
        out("    Buffers in pool %zu\n", static_cast<size_t>(p->BufferInPoolGet()));
    }
}

// ---- CBufferPoolDynamicManagerSynch ----

CBufferPoolDynamicManagerSynch::CBufferPoolDynamicManagerSynch(const char* name, CObject* parent, int priority,
                                                               CChannelManager* h2tManager, unsigned long h2tIndex,
                                                               CChannelManager* t2hManager, unsigned long t2hIndex,
                                                               unsigned long poolCapacity, bool allowEmpty)
    : CBufferPoolDynamicManager(name, parent, priority, h2tManager, h2tIndex, t2hManager, t2hIndex, poolCapacity,
                                allowEmpty),
      mCallback(nullptr),
      mCallbackContext(nullptr),
      mDeliveryLock(nullptr),
      mRecords(nullptr),
      mFreeFirst(nullptr),
      mFreeLast(nullptr),
      mPendingFirst(nullptr) {
    // The base constructor has already started the task, but mReady keeps it off the channels, so
    // lock and records can be set up here undisturbed.
    if (CResourcePool::instance) mDeliveryLock = CResourcePool::instance->Acquire();
    // One record per pending delivery: a capacity of 4 allows 5 at a time. All of them start out
    // chained in the free list.
    const unsigned long n = poolCapacity + 1;
    mRecords = static_cast<sDelivery*>(_ruzCalloc(n, sizeof(sDelivery)));
    for (unsigned long i = 0; mRecords && i < n; ++i) mRecords[i].next = i + 1 < n ? &mRecords[i + 1] : nullptr;
    if (mRecords) {
        mFreeFirst = &mRecords[0];
        mFreeLast = &mRecords[n - 1];
    }
    // Has to stay last: from here on host lendings reach this class.
    Ready();
}

CBufferPoolDynamicManagerSynch::~CBufferPoolDynamicManagerSynch() {
    if (mDeliveryLock) CResourcePool::instance->Return(mDeliveryLock);
    _ruzFree(mRecords);
}

void CBufferPoolDynamicManagerSynch::InstallCallback(PacketCallback callback, void* context) {
    mCallback = callback;
    mCallbackContext = context;
}

void CBufferPoolDynamicManagerSynch::ProcessHostPacket(uint64_t address) {
    // The range is checked before the first read, since the address comes from the host.
    if (!RuzInSharedRegion(address, kBufPacketBytes) || !RuzHostWire(address, kBufPacketBytes)) {
        Refuse("host packet at 0x%llx refused: outside the shared region", static_cast<unsigned long long>(address));
        return;
    }
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    // Drops cached lines, which could still show what was there before the host wrote the packet.
    ZIV_dcache_invalidate(at, kBufPacketBytes);
    ruzInterProcBuffPacket p;
    memcpy(&p, at, sizeof p);  // read once: the host may write it meanwhile
    // Tests the local copy, so the count that was checked is the one the loop uses.
    if (p.body.count > kBufMaxDescriptors) {
        Refuse("host packet at 0x%llx refused: %u descriptors", static_cast<unsigned long long>(address), p.body.count);
        return;
    }
    for (uint32_t i = 0; i < p.body.count; ++i) {
        const ruzInterProcBuffDescr& d = p.body.descr[i];
        if (!d.blockCount) continue;
        // Just this descriptor is dropped; the others in the packet are still handled.
        if (d.blockCount > kBufMaxBlocks) {
            Refuse("host packet descriptor %u refused: %u blocks", i, d.blockCount);
            continue;
        }
        const void* addresses[kBufMaxBlocks];
        // All entries are filled, not just blockCount of them, because LendingUsable reads as many
        // as the pool has blocks.
        for (uint32_t k = 0; k < kBufMaxBlocks; ++k)
            addresses[k] = reinterpret_cast<const void*>(static_cast<uintptr_t>(d.address[k]));
        if (LentTooSmall(d)) {
            // The pool's users would write its whole block size into it: it
            // goes back unused.
            SendReturn(d.poolId, d.Tag(), d.blockCount, addresses);
            continue;
        }
        AddBuffer(d.poolId, d.Tag(), addresses, d.blockCount);
    }
}

// A descriptor that names a block length (0: none named) shorter than its
// pool's block.
bool CBufferPoolDynamicManagerSynch::LentTooSmall(const ruzInterProcBuffDescr& d) {
    // An unknown pool is no matter of size: false lets AddBuffer refuse it with its own message.
    if (d.poolId >= mPoolCapacity || !mPools[d.poolId]) return false;
    for (uint32_t k = 0; k < d.blockCount && k < kBufMaxBlocks; ++k) {
        // For a pool block of 4096 bytes, a named length of 1024 is too small, 4096 passes, and 0
        // passes as not named. The mask takes off the flag bits first.
        const uint64_t named = d.length[k] & kBufLengthMask, size = mPools[d.poolId]->BlockSizeGet(k);
        if (named && named < size) {
            Refuse("host buffer for pool %u refused: block %u of %llu bytes, the pool's are %llu", d.poolId, k,
                   static_cast<unsigned long long>(named), static_cast<unsigned long long>(size));
            return true;
        }
    }
    return false;
}

// Lendings come in two forms: a packet with several descriptors, or a single buffer whose address
// is the message itself. Refused ones are counted as messages too.
void CBufferPoolDynamicManagerSynch::ProcessH2T(void* message, unsigned int length, unsigned int argument) {
    const uint64_t address = reinterpret_cast<uintptr_t>(message);
    if (argument & kBufArgPacket) {
        ProcessHostPacket(address);
    } else {
        const void* addresses[kBufMaxBlocks] = {message, nullptr, nullptr, nullptr};
        // In the short form the length field carries the tag and the low bits of the argument
        // carry the pool id.
        AddBuffer(argument & kBufArgPoolMask, length, addresses);
    }
    ++mBufferMessages;
}

// Opens a delivery, or extends the pending one that a buffer is already part of. Nothing is sent
// here: with 3 buffers listed, toBeReleased is 3, each release through Return() lowers it, and the
// third lets Complete send the packet. After -1 no delivery has been opened or changed.
int CBufferPoolDynamicManagerSynch::GiveAccessToHost(unsigned long pin, unsigned long n, CBuffer** buffers,
                                                     unsigned long metadataLength, void* metadata) {
    // The pin is limited because it later shares one channel argument with the packet flag.
    if (pin > kBufMaxPin || metadataLength > kBufMaxMetadata || (metadataLength && !metadata) || !buffers ||
        n > kBufMaxDescriptors) {
        Refuse("delivery refused: pin %#lx, %lu buffers, %lu bytes of metadata", pin, n, metadataLength);
        return -1;
    }
    // The caller holds these buffers, so a delivery one of them is in stays
    // pending meanwhile.
    auto* found = static_cast<sDelivery*>(FindFirstSyncEntry(n, buffers));
    ruzInterProcBuffPacket* fresh = nullptr;
    if (!found) {
        {
            CScopedLock lock(mDeliveryLock);
            // An early test, so that the caller does not wait for a packet it could not use. The
            // lock is dropped afterwards, which is why the record is tested again below.
            if (!mFreeFirst) {
                Refuse("delivery refused: every delivery record is pending");
                return -1;
            }
        }
        fresh = TakePacket();  // may wait: outside the lock
        if (!fresh) {
            Refuse("delivery refused: no packets");
            return -1;
        }
        memset(fresh, 0, kBufPacketBytes);
        fresh->type = kBufPacketDelivery;
    }
    // The packet is filled under the lock: a release elsewhere may walk it.
    CScopedLock lock(mDeliveryLock);
    sDelivery* d = found;
    // Counts all n buffers, even those BufferRefFill may still turn down, so the loop below cannot
    // run past the descriptors.
    if (d && d->packet->body.count + n > kBufMaxDescriptors) {
        Refuse("delivery refused: %lu more buffers than its packet holds", n);
        return -1;
    }
    if (!d) {
        d = mFreeFirst;
        if (!d) {  // another caller took the last record meanwhile
            GivePacket(fresh);
            Refuse("delivery refused: every delivery record is pending");
            return -1;
        }
        mFreeFirst = d->next;
        // Complete recognises an empty free list by a null mFreeLast, so the tail must go along
        // with the last record.
        if (!mFreeFirst) mFreeLast = nullptr;
        d->next = mPendingFirst;
        mPendingFirst = d;
        // Set when the delivery is opened; a call that joins it later does not change the pin.
        d->pin = static_cast<uint32_t>(pin);
        d->toBeReleased = 0;
        d->packet = fresh;
    }
    ruzInterProcBuffPacket* p = d->packet;
    const uint32_t first = p->body.count;
    // Advances only past accepted buffers, so no gaps arise: with 2 descriptors present and the
    // middle one of 3 new buffers turned down, entries 2 and 3 are filled and the count becomes 4.
    uint32_t kept = first;
    for (unsigned long i = 0; i < n; ++i)
        if (BufferRefFill(&p->body.descr[kept], buffers[i])) ++kept;
    p->body.count = kept;
    // The latest call decides the metadata: joining a delivery replaces what was there, even with
    // nothing.
    p->body.metadataLength = static_cast<uint32_t>(metadataLength);
    memset(p->body.metadata, 0, kBufMaxMetadata);
    if (metadataLength) memcpy(p->body.metadata, metadata, metadataLength);
    // Empty descriptors have no buffer that could be released, so waiting for them would never
    // end.
    for (uint32_t i = first; i < kept; ++i)
        if (p->body.descr[i].address[0]) ++d->toBeReleased;
    // Marked after filling, because BufferRefFill turns down a buffer that already has an entry.
    SetBufferSyncEntry(n, buffers, d);
    return 0;
}

// Called with the delivery lock held; the record has left the pending list.
void CBufferPoolDynamicManagerSynch::Complete(sDelivery* d) {
    // The callback sees the finished message first; a nonzero result means it has dealt with it,
    // and the packet is not sent from here.
    const bool taken = mCallback && mCallback(mCallbackContext, &d->packet->body) != 0;
    if (!taken) SendPacket(d->packet, d->pin | kBufArgPacket);
    d->packet = nullptr;
    d->next = nullptr;
    // The record goes to the tail of the free list, which is also the head when the list was
    // empty.
    if (mFreeLast) mFreeLast->next = d;
    else mFreeFirst = d;
    mFreeLast = d;
}

// Looks for a released buffer in all pending deliveries by the low 32 bits of its first block
// address, and completes those with nothing left to wait for. True tells Return() that a delivery
// accounts for the buffer.
bool CBufferPoolDynamicManagerSynch::Match(const void* address) {
    if (!address) return false;
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    bool matched = false;
    CScopedLock lock(mDeliveryLock);
    // Points at the link that leads to the current record, so the first and later records are
    // unlinked in the same way.
    sDelivery** link = &mPendingFirst;
    while (sDelivery* d = *link) {
        ruzInterProcMsgBuff& body = d->packet->body;
        for (uint32_t i = 0; i < body.count && i < kBufMaxDescriptors; ++i) {
            if (body.descr[i].address[0] != low) continue;
            if (d->toBeReleased) --d->toBeReleased;
            // Counted as returned already now, although the host gets the buffer only with the
            // delivery.
            if (body.descr[i].poolId < mPoolCapacity) ++mReturned[body.descr[i].poolId];
            matched = true;
            // One release lowers each delivery by one at most.
            break;
        }
        if (d->toBeReleased == 0) {
            *link = d->next;
            // The record is unlinked beforehand, because Complete overwrites d->next and the rest
            // of the pending list could not be reached from it any more.
            Complete(d);
        } else {
            link = &d->next;
        }
    }
    return matched;
}

// Pending deliveries come before recycling: memory the host is about to receive must not go back
// into the pool. The caller's empty flag is not used; the base gets true, so eRecycleWhenEmpty
// acts here like eRecycleAlways.
bool CBufferPoolDynamicManagerSynch::Return(const CBufferPool* pool, unsigned long long tag, unsigned long n,
                                            const void** addresses, bool) {
    if (n && Match(addresses[0])) return false;  // accounted for by its delivery
    return CBufferPoolDynamicManager::Return(pool, tag, n, addresses, true);
}

// Sends at once, without a record and without waiting for the buffers to be released.
int CBufferPoolDynamicManagerSynch::Async(unsigned long n, CBuffer** buffers, int value) {
    if (!buffers || n > kBufMaxDescriptors) {
        Refuse("asynchronous delivery of %lu buffers refused", n);
        return -1;
    }
    ruzInterProcBuffPacket* p = TakePacket();
    if (!p) {
        Refuse("asynchronous delivery refused: no packets");
        return -1;
    }
    memset(p, 0, kBufPacketBytes);
    p->type = kBufPacketAsync;
    // The result is ignored on purpose of position: descriptor i belongs to buffers[i], and one
    // that was turned down stays all zero.
    for (unsigned long i = 0; i < n; ++i) BufferRefFill(&p->body.descr[i], buffers[i]);
    p->body.count = static_cast<uint32_t>(n);
    p->body.metadataLength = 4;
    const int32_t v = value;
    // Copied bytewise into the 4 bytes of metadata, so the field's type and alignment do not
    // matter.
    memcpy(p->body.metadata, &v, 4);
    SendPacket(p, kBufArgPacket);
    return 0;
}

// A snapshot: the number may change as soon as the lock is released.
unsigned long CBufferPoolDynamicManagerSynch::Pending() const {
    CScopedLock lock(mDeliveryLock);
    unsigned long count = 0;
    for (const sDelivery* d = mPendingFirst; d; d = d->next) ++count;
    return count;
}

void CBufferPoolDynamicManagerSynch::Info() const {
    CBufferPoolDynamicManager::Info();
    RuzOutputter out = Out();
    // Held while printing, so no listed delivery can be completed and lose its packet in the
    // middle of the walk.
    CScopedLock lock(mDeliveryLock);
    out("  Buffers waiting to be delivered:\n");
    if (!mPendingFirst) {
        out("    NONE\n");
        return;
    }
    unsigned position = 0;
    for (const sDelivery* d = mPendingFirst; d; d = d->next, ++position) {
        const ruzInterProcMsgBuff& body = d->packet->body;
        out("    [%02u] [pin = %u] Buffers %u, to be released %u\n", position, d->pin, body.count, d->toBeReleased);
        for (uint32_t i = 0; i < body.count && i < kBufMaxDescriptors; ++i) {
            const ruzInterProcBuffDescr& e = body.descr[i];
            // The pool may be null here, for example when it was detached while the delivery
            // waits; the name is then printed empty.
            CBufferPoolDynamic* pool = PoolOf(e.poolId);
            out("      [%u] pool[%u] %p [%s], tag = %#08lx\n", i, e.poolId, static_cast<void*>(pool),
                pool ? pool->Name() : "", static_cast<unsigned long>(e.Tag()));
        }
    }
}
