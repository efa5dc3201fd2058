/*
 * Runs a work task's handlers on a thread of its own. sendMsg and sendInt put a record in a queue
 * and post a small request into the core's pipe; DataProcessor takes that request on the core's
 * side and drains both queues into the handlers. Records given to interrupt take a shorter path,
 * through a buffer and a semaphore to SignalProcessor. The queues must exist before the core and
 * outlive it.
 */
#include "neural/oslayer/work_task.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "neural/oslayer/oslayer.h"
#include "ziv/thread.h"

CWorkThreadInfo* CWorkThreadInfo::pInstance;

namespace {
// The two widths must equal the sizes of _sMessage and _sIntInfo, since sends and receives pass
// the sizeof of those structs to queues made with these widths.
constexpr uint32_t kMsgWidth = 144, kIntWidth = 16, kIntDepth = 25, kRecords = 100;
constexpr unsigned long kCoreStack = 0x4000;
constexpr int kTraceBit = 0x40000000;
// Time code ticks per millisecond: a reading of 12,000,000 is printed as 2000 ms.
constexpr double kTimeCodePerMs = 6000.0;
void* thisThread() {
    void* t = nullptr;
    ZIV_thread_get_attribute(nullptr, 0, &t);
    return t;
}

// An active object's acknowledgement of a waited command wakes its
// commander from inside a masked section, which stops the core when the
// commander runs at or above the object's task. The core's set-up and
// tear-down commands are sent with the caller stepped down below the core.
class CStepDown {
public:
    // Lowers the calling thread to one below the core's kernel priority, not under 1, and only
    // when that is a real step down. With a core at 50, a caller at 60 drops to 49, while a caller
    // at 40 stays at 40 and mChanged stays false.
    explicit CStepDown(int frameworkPriority) : mOld(0), mChanged(false) {
        const int core = CTaskPool::KernelPriority(static_cast<unsigned long>(frameworkPriority));
        const int target = core > 1 ? core - 1 : 1;
        uint64_t base = 0;
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &base);
        mOld = base;
        if (target > 0 && static_cast<uint64_t>(target) < base)
            mChanged = ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(target)) == 0;
    }
    // Restores the old priority when the scope ends, early returns included, and only if the
    // constructor's change succeeded.
    ~CStepDown() {
        if (mChanged) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(mOld));
    }

private:
    uint64_t mOld;
    bool mChanged;
};

}  // namespace

// ---- Registry of work threads ----
CWorkThreadInfo::CWorkThreadInfo(CObject* parent) : CObject("MyThread", parent), mEntries{} {
    ruzMutexInit(&mLock);
    // The first registry made becomes the shared one; later ones leave it in place.
    if (!pInstance) pInstance = this;
}
CWorkThreadInfo::~CWorkThreadInfo() {
    if (pInstance == this) pInstance = nullptr;
}

// The table holds one entry per thread, so a second call from the same thread adds nothing, even
// for another core. Slots freed by DeleteCurrThread are used again.
int CWorkThreadInfo::AddWorkThread(CWorkTaskCore* core, uint32_t id) {
    CScopedLock lock(&mLock);
    void* me = thisThread();
    for (const sEntry& e : mEntries)
        if (e.used && e.thread == me) return 0;
    for (sEntry& e : mEntries)
        if (!e.used) {
            e = {me, core, id, true};
            return 1;
        }
    return 0;
}

// A thread has at most one entry, so the first match settles the result.
int CWorkThreadInfo::DeleteCurrThread(CWorkTaskCore* core) {
    CScopedLock lock(&mLock);
    void* me = thisThread();
    for (sEntry& e : mEntries)
        if (e.used && e.thread == me) {
            if (e.core != core) return 0;
            e = {};
            return 1;
        }
    return 0;
}

uint32_t CWorkThreadInfo::Count() const {
    uint32_t n = 0;
    for (const sEntry& e : mEntries) n += e.used;
    return n;
}

// ---- Core ----
CWorkTaskCore::CWorkTaskCore(CWorkTask* owner, int priority)
    : CMultiFilter("myWork", nullptr, priority, 1, 1, 1, 0, 0, 0, 0),
      mOwner(owner),
      mPipe(nullptr),
      mProcDone(nullptr),
      mRecords(nullptr),
      mStarted(false),
      mPriority(priority) {
    // Has to come before Spawn, because DataProcessor locks this mutex on the core's task.
    ruzMutexInit(&mMutex);
    if (Tracing()) CLogger::Print("%s: Start the initialization! (%p)\n", Name(), static_cast<void*>(this));
    mRecords = new CEispInterruptBuffer("EispIntBuf", this, kRecords);
    if (Tracing()) CLogger::Print("%s: Created! (%p)\n", Name(), static_cast<void*>(this));
    // The task owns its extra semaphore and the signal that comes with it.
    mProcDone = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
    // An early return here or after Spawn leaves mPipe null; notify and call then answer -1
    // instead of posting.
    if (!OVK_CHECK(mProcDone != nullptr && CSignalPool::instance && CSignalPool::instance->Acquire())) return;
    volatile unsigned long* extras[] = {mProcDone};
    CStepDown down(priority);
    if (!OVK_CHECK(Spawn(kCoreStack, 1, extras, true) == 0)) return;
    Setup();
    CIOObject::Start();
    ChannelStart(0);
    mPipe = new CPipe("DCNPipeIn", this, 10);
    BindInput(0, 0, 0, mPipe);
}

// The owner deletes the core stepped down (the object's own destructor ends
// the task with a waited command too).
CWorkTaskCore::~CWorkTaskCore() {
    ChannelStop(0, -1);
    CIOObject::Stop();
    TearDown();
    if (mPipe) {
        // Unbinds the input first, so that it never refers to a deleted pipe.
        BindInput(0, 0, 0, nullptr);
        delete mPipe;
    }
}

// The registry files entries under the calling thread, so this and Stopped must run on the core's
// own task for the entry to name it.
void CWorkTaskCore::Started() {
    mStarted = true;
    if (CWorkThreadInfo::pInstance) CWorkThreadInfo::pInstance->AddWorkThread(this, mOwner->Id());
}

void CWorkTaskCore::Stopped() {
    mStarted = false;
    if (CWorkThreadInfo::pInstance) CWorkThreadInfo::pInstance->DeleteCurrThread(this);
}

// The request carries no queue data, so surplus ones are harmless: after three sends the first
// drain may handle all three records, and the other two find both queues empty.
int CWorkTaskCore::notify() {
    sReq req{};
    ruzMsg msg;
    if (!mPipe || !msg.SetData(0, sizeof req, &req)) return -1;
    return mPipe->Post(&msg, -1);
}

// The message is copied into the request. The result is that of the post alone and says nothing
// about what the handler did.
int CWorkTaskCore::call(const _sRpcMsg& message) {
    sReq req{};
    req.kind = 1;
    req.call = message;
    ruzMsg msg;
    if (!mPipe || !msg.SetData(0, sizeof req, &req)) return -1;
    return mPipe->Post(&msg, -1);
}

bool CWorkTaskCore::interrupt(uint64_t value, uint32_t value2) {
    CInterruptBuffer::sRecord r{};
    r.stamp = value;
    r.extra = value2;
    return mRecords && mRecords->Push(r, mProcDone);
}

// Pops until the buffer is empty, so one wake can serve several pushes. A semaphore other than
// mProcDone is ignored.
int CWorkTaskCore::SignalProcessor(volatile unsigned long* sem) {
    if (sem != mProcDone) return 0;
    CInterruptBuffer::sRecord r;
    while (mRecords->Pop(&r)) {
        _sIntInfo info{r.stamp, r.extra, 0};
        mOwner->intHandler(info, sizeof info);
    }
    return 0;
}

void CWorkTaskCore::DataProcessor(unsigned long input, unsigned long size, void* request) {
    if (input != 0) return;
    if (!OVK_CHECK(request != nullptr && size == sizeof(sReq))) return;
    sReq req;
    // Works on a copy, so the handlers do not depend on the pipe's buffer.
    memcpy(&req, request, sizeof req);
    CScopedLock lock(&mMutex);
    if (req.kind == 0) {
        _sMessage m;
        uint32_t n = sizeof m;
        // Waiting messages all go to the handler before the first interrupt record does, and one
        // that arrives during the loop still joins this drain. n is also the size handed to the
        // handler, so it is set back before each receive.
        while (msgQRecv(mOwner->MessageQueue(), &m, n) == 0) {
            mOwner->msgHandler(m, n);
            n = sizeof m;
        }
        _sIntInfo i;
        n = sizeof i;
        while (msgQRecv(mOwner->InterruptQueue(), &i, n) == 0) {
            mOwner->intHandler(i, n);
            n = sizeof i;
        }
    } else if (req.kind == 1 && req.call.marker[0] == '0' && req.call.marker[1] == '0') {
        _sRpcMsg reply{};
        mOwner->rpcHandler(req.call, reply);
    }
    if (Tracing())
        CLogger::Print("WorkTask Core Finished One Request @ %f ms\n", double(IspTimeCodeGet()) / kTimeCodePerMs);
}

bool CWorkTaskCore::Tracing() const { return (DbgLevel() & kTraceBit) != 0; }

int CWorkTaskCore::CmdProcessor(unsigned long command, unsigned long, unsigned long, void*) {
    OVK_CHECK(command == 0 || command == 1);
    return 0;
}

// ---- Work task ----
CWorkTask::CWorkTask(uint32_t id, uint32_t depth, uint32_t priority)
    : mId(id),
      mMsgQ(msgQCreate(kMsgWidth, depth)),
      mIntQ(msgQCreate(kIntWidth, kIntDepth)),
      mStop(false),
      mSema(semaCreate(0)),
      mCore(nullptr) {
    // Made in the body, once the id and both queues are ready, because the core's task starts
    // inside this constructor. The priority is turned round: an argument of 120 gives the core 80,
    // and a larger argument gives a smaller number.
    mCore = new CWorkTaskCore(this, static_cast<int>(200 - priority));
}

CWorkTask::~CWorkTask() {
    mStop = true;
    semaDelete(mSema);
    {
        // The inner scope restores the caller's priority as soon as the core is gone. The queues
        // are deleted only after that, since a drain may use them until the core's task has ended.
        CStepDown down(mCore->Priority());
        delete mCore;
    }
    msgQDelete(mMsgQ);
    msgQDelete(mIntQ);
}

// Queues first and notifies second, so the drain cannot run before its message is there. A 1 means
// queued; the result of notify plays no part in it.
int CWorkTask::sendMsg(_sMessage& message, bool) {
    if (msgQSend(mMsgQ, &message, sizeof message) != 0) return 0;
    mCore->notify();
    return 1;
}

int CWorkTask::sendInt(const _sIntInfo& record) {
    if (msgQSend(mIntQ, &record, sizeof record) != 0) return 0;
    mCore->notify();
    return 1;
}
