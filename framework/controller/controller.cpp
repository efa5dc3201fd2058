#include "framework/controller/controller.h"

#include "framework/boot/handshake.h"
#include "framework/config/build.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/cache.h"

namespace {
volatile unsigned long* take() { return CSemaphorePool::instance->Acquire(); }
void give(volatile unsigned long*& s) {
    if (s) CSemaphorePool::instance->Return(s);
    s = nullptr;
}
void post(volatile unsigned long* s) { ZIV_semaphore_signal(ruzSemaphore(s)); }
void wait(volatile unsigned long* s) { ZIV_semaphore_wait(ruzSemaphore(s)); }
}  // namespace

CController::CController(const char* name, CObject* parent, int priority, bool waitForFirstInternal,
                         CChannelManager* requestManager, unsigned long requestIndex, CChannelManager* t2hManager,
                         unsigned long t2hIndex)
    : CObject(name, parent),
      mRequestManager(requestManager),
      mRequestIndex(requestIndex),
      mRequestRing(nullptr),
      mT2hManager(t2hManager),
      mT2hIndex(t2hIndex),
      mT2hRing(nullptr),
      mExtraCount(0),
      mWaitLength(0),
      mInternalSem(nullptr),
      mDoneSem(nullptr),
      mRequestSem(nullptr),
      mT2hSem(nullptr),
      mWaitList(nullptr),
      mExtras(nullptr),
      mCommand(0),
      mWaitForFirst(waitForFirstInternal),
      mPriority(priority),
      mTask(nullptr),
      mProcessedRequests(0),
      mProcessedSignals(0) {}

CController::~CController() {
    EndTask();
    for (uint64_t i = 0; i < mExtraCount; ++i) {
        give(mExtras[i]);
        if (CSignalPool::instance) CSignalPool::instance->Return();
    }
    give(mInternalSem);
    give(mDoneSem);
    give(mRequestSem);
    give(mT2hSem);
    _ruzFree(mWaitList);
    _ruzFree(mExtras);
}

void CController::EndTask() {
    if (!mTask) return;
    mCommand = kRuzCmdEnd;
    post(mInternalSem);
    wait(mDoneSem);
    mTask = nullptr;
}

int CController::Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extras,
                       bool) {
    return SpawnInternal(stackWords, extraCount, extras, -1, false);
}

int CController::SpawnInternal(unsigned long stackWords, unsigned long extraCount,
                               volatile unsigned long* const* extras, int cpu, bool pinned) {
    ZIV_semaphore_init(&mRunning);
    mExtraCount = extras ? extraCount : 0;
    mWaitLength = mExtraCount + 4;
    mInternalSem = take();
    mDoneSem = take();
    mRequestSem = take();
    mT2hSem = take();
    mWaitList = static_cast<_ziv_semaphore**>(_ruzCalloc(mWaitLength, sizeof(_ziv_semaphore*)));
    mExtras = static_cast<volatile unsigned long**>(_ruzCalloc(mExtraCount ? mExtraCount : 1, sizeof(void*)));
    if (!mInternalSem || !mDoneSem || !mRequestSem || !mT2hSem || !mWaitList || !mExtras) return -1;
    mWaitList[0] = ruzSemaphore(mInternalSem);
    mWaitList[1] = ruzSemaphore(mRequestSem);
    mWaitList[2] = ruzSemaphore(mT2hSem);
    for (uint64_t i = 0; i < mExtraCount; ++i) {
        mExtras[i] = extras[i];
        mWaitList[3 + i] = ruzSemaphore(extras[i]);
    }
    for (uint64_t i = 0; i + 1 < mWaitLength; ++i) ZIV_semaphore_try(mWaitList[i]);
    mTask = pinned ? CTaskPool::instance->SpawnWithOpts(Name(), static_cast<unsigned long>(mPriority), stackWords,
                                                        &TaskWrapper, this, cpu)
                   : CTaskPool::instance->Spawn(Name(), static_cast<unsigned long>(mPriority), stackWords, &TaskWrapper,
                                                this, true);
    if (!mTask) return -1;
    wait(mInternalSem);  // channels registered
    post(mDoneSem);      // run
    // The done semaphore also answers internal commands: until the task has
    // taken its go, a CmdInternal from a task of higher priority would take
    // it as its answer and leave the task waiting for good.
    ZIV_semaphore_wait(&mRunning);
    return 0;
}

void CController::Signal(void* semaphore) { post(static_cast<volatile unsigned long*>(semaphore)); }

void CController::TaskWrapper() {
    auto* self = static_cast<CController*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (self->mRequestManager)
        self->mRequestRing = self->mRequestManager->RegisterByIndex(static_cast<uint32_t>(self->mRequestIndex), &Signal,
                                                                    const_cast<unsigned long*>(self->mRequestSem));
    if (self->mT2hManager)
        self->mT2hRing = self->mT2hManager->RegisterByIndex(static_cast<uint32_t>(self->mT2hIndex), &Signal,
                                                            const_cast<unsigned long*>(self->mT2hSem));
    post(self->mInternalSem);
    wait(self->mDoneSem);
    ZIV_semaphore_signal(&self->mRunning);
    self->Task();
    if (self->mRequestManager) self->mRequestManager->Unregister(self->mRequestRing);
    if (self->mT2hManager) self->mT2hManager->Unregister(self->mT2hRing);
    post(self->mDoneSem);  // the destructor's end command is done
    CTaskPool::instance->Terminate(nullptr);
}

// One internal command; false when it asks the task to end.
bool CController::Internal() {
    const uint32_t command = mCommand;
    if (command == kRuzCmdEnd) return false;
    CmdInternalProcessor(command);
    post(mDoneSem);
    return true;
}

void CController::Task() {
    bool running = true;
    if (mWaitForFirst) {
        wait(mInternalSem);
        running = Internal();
    }
    while (running) {
        _ziv_semaphore* got = nullptr;
        if (ZIV_semaphore_wait_multiple(&got, mWaitList) != ZIV_ST_OK || !got) continue;
        if (got == mWaitList[0]) {
            running = Internal();
        } else if (got == mWaitList[1]) {
            CmdProcess();
        } else {
            for (uint64_t i = 0; i < mWaitLength - 1; ++i)
                if (mWaitList[i] == got) SignalProcessor(i == 2 ? mT2hSem : mExtras[i - 3]);
            ++mProcessedSignals;
        }
    }
    for (uint64_t i = 0; i < mExtraCount; ++i) ZIV_semaphore_try(ruzSemaphore(mExtras[i]));
}

// The end command ends the task here as the destructor would; the
// destructor then has no task to wait for (nothing would answer it).
void CController::CmdInternal(uint32_t command) {
    if (command == kRuzCmdEnd) {
        EndTask();
        return;
    }
    mCommand = command;
    post(mInternalSem);
    wait(mDoneSem);
}

int CController::CmdProcessor(void*, uint32_t, uint32_t&) { return 0; }

void CController::CmdProcess() {
    uint64_t address = 0;
    uint32_t length = 0, room = 0;
    while (IOProcessorChannelReceive(mRequestRing, &address, &length, &room) == 0) {
        ++mProcessedRequests;
        // A request outside the host-shared region, or one whose room for the
        // answer reaches past it, is answered at once with nothing: its place
        // in the ring is kept, so later answers stay in order.
        const uint64_t span = length > room ? length : room;
        if (address == 0 || !RuzInSharedRegion(address, span) || !RuzHostWire(address, span)) {
            CLogger::Print("ERR: %s: request at 0x%llx (%u bytes, room %u) refused\n", Name(),
                           static_cast<unsigned long long>(address), length, room);
            IOProcessorChannelSend(mRequestRing, address, 0, 0);
            continue;
        }
        void* message = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
        ZIV_dcache_invalidate(message, length);
        uint32_t replyLength = room;
        const int result = CmdProcessor(message, length, replyLength);
        if (result != 0 || replyLength == 0) continue;
        if (replyLength > room) replyLength = room;  // never past the room the host gave
        ZIV_cache_clean(message, replyLength);
        IOProcessorChannelSend(mRequestRing, address, replyLength, 0);
    }
}

int CController::Post(void* message, uint32_t length) {
    if (message) ZIV_cache_clean(message, length);
    return IOProcessorChannelSend(mRequestRing, reinterpret_cast<uintptr_t>(message), length, 0);
}

// The video encoder's wait for the host is bounded: 500 waits of 5000 us,
// the doorbell rung again after each one that ends unanswered.
bool CController::waitForHost() {
    if (kRuzBuild.build != eRuzBuildVideoEncoder) {
        wait(mT2hSem);
        return true;
    }
    for (int i = 0; i < kT2hWaits; ++i) {
        if (ZIV_semaphore_wait_timeout(ruzSemaphore(mT2hSem), kT2hWaitUs) == ZIV_ST_OK) return true;
        IOProcessorRingDoorbellAgain(mT2hRing);
    }
    return false;
}

int CController::PostCmdSynchronous(void* message, uint32_t length, uint32_t& inOut) {
    if (!mT2hManager || !mT2hRing) return -1;
    ZIV_cache_clean(message, length);
    ZIV_semaphore_try(ruzSemaphore(mT2hSem));
    if (IOProcessorChannelSend(mT2hRing, reinterpret_cast<uintptr_t>(message), length, inOut) != 0) return -1;
    if (!waitForHost()) return -1;
    uint64_t answer = 0;
    uint32_t answerLength = 0, argument = 0;
    const int r = IOProcessorChannelReceive(mT2hRing, &answer, &answerLength, &argument);
    inOut = answerLength;
    if (r == 0 && answerLength && RuzInSharedRegion(answer, answerLength))
        ZIV_dcache_invalidate(reinterpret_cast<void*>(static_cast<uintptr_t>(answer)), answerLength);
    return r;
}

void CController::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    if (mTask) {
        const int kernelPriority = CTaskPool::KernelPriority(mPriority);
        out("  Thread = %#x, priority = %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mTask)),
            kRuzBuild.frameworkPriorities ? 126 - 2 * kernelPriority : kernelPriority);
    }
    out("  chMan = %p, [%s], index = %zu\n", static_cast<void*>(mRequestManager),
        mRequestManager ? mRequestManager->Name() : "NULL", static_cast<size_t>(mRequestIndex));
    out("  chManT2H = %p, [%s], index = %zu\n", static_cast<void*>(mT2hManager),
        mT2hManager ? mT2hManager->Name() : "NULL", static_cast<size_t>(mT2hIndex));
    out("  Semaphores =");
    for (uint64_t i = 0; mWaitList && i < mWaitLength; ++i)
        out(" %#02lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mWaitList[i])));
    out("\n");
    out("  Processed commands = %zu\n", static_cast<size_t>(mProcessedRequests));
    out("  Processed signals = %zu\n", static_cast<size_t>(mProcessedSignals));
}
