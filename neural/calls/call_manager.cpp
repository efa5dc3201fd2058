#include "neural/calls/call_manager.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

CVektCallManagerKusk* CVektCallManagerKusk::instance;

namespace {
constexpr unsigned long kStackWords = 0x3800;
constexpr uint32_t kPipeDepth = 10;
constexpr uint32_t kKindCall = 1, kKindFlush = 2;
}  // namespace

CVektCallManagerKusk::CVektCallManagerKusk(const char* name, CObject* parent, int priority, uint32_t depth,
                                           CVektProgramManagerKusk* programManager)
    : CFilter(name, parent, priority, 1, 1, 0),
      mProgramManager(programManager),
      mPipe(nullptr),
      mRepeatSem(nullptr),
      mFlushSem(nullptr),
      mPool(nullptr),
      mDepth(depth),
      mQueued(0),
      mSequence(0),
      mFirstBatch(true),
      mBatch(kCallManagerBatch),
      mRepeat(1),
      mReady(false) {
    ruzMutexInit(&mMutex);
    if (instance || !programManager) {
        RUZ_ERR(__FILE_NAME__, instance ? "__null == instance" : "__null != pProgManager");
        return;
    }
    mPool = new CPool(static_cast<int>(depth), sizeof(sItem), 8);
    mRepeatSem = ruzPooledSemaphoreTake();
    mFlushSem = ruzPooledSemaphoreTake();
    if (!mRepeatSem || !mFlushSem || Spawn(kStackWords, 0, nullptr, true) != 0) {
        RUZ_ERR(__FILE_NAME__, "%s: resources missing, calls are refused", Name());
        return;
    }
    Setup();
    Start();
    mPipe = new CPipe("CVektCallManagerKuskPipe", this, kPipeDepth);
    BindInput(0, mPipe);
    mReady = true;
    instance = this;
}

CVektCallManagerKusk::~CVektCallManagerKusk() {
    if (instance == this) instance = nullptr;
    if (mReady) {
        Stop();
        TearDown();
    }
    if (mPipe) {
        BindInput(0, nullptr);
        delete mPipe;
    }
    ruzPooledSemaphoreGive(mRepeatSem);
    ruzPooledSemaphoreGive(mFlushSem);
    delete mPool;
}

int CVektCallManagerKusk::post(uint32_t kind, sItem* item) {
    sPipeCmd cmd{kind, 0, item};
    ruzMsg msg;
    if (!msg.SetData(mSequence++, sizeof cmd, &cmd)) return -1;
    return mPipe->Post(&msg, -1);
}

int CVektCallManagerKusk::SendCall(const sCTrevCmdProcedureCall* call, VektCallCallback callback, void* context,
                                   unsigned long arg) {
    if (!call || !mReady) return -1;
    sItem* item;
    {
        CScopedLock lock(&mMutex);
        item = static_cast<sItem*>(mPool->Get());
        if (!item) {
            RUZ_ERR(__FILE_NAME__, "%s: all %u call requests in use: call refused", Name(), mDepth);
            return -1;
        }
        ++mQueued;
    }
    memset(item, 0, sizeof *item);
    memcpy(&item->call, call, sizeof item->call);
    item->callback = callback;
    item->context = context;
    item->arg = arg;
    if (post(kKindCall, item) == 0) return 0;
    CScopedLock lock(&mMutex);
    mPool->Return(item);
    --mQueued;
    return -1;
}

int CVektCallManagerKusk::flushRequest() {
    if (!mReady || post(kKindFlush, nullptr) != 0) return -1;
    ruzPooledSemaphoreWait(mFlushSem);
    return 0;
}

int CVektCallManagerKusk::propertyWrite(uint32_t id, uint32_t value) {
    CScopedLock lock(&mMutex);
    if (id == 0x1101) {
        mRepeat = value;
        return 0;
    }
    if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "Unknown property");
    return -1;
}

void CVektCallManagerKusk::Info() const {
    CFilter::Info();
    CLogger::Print("  out = %zu, avail = %zu\n", size_t(mQueued), size_t(mDepth - mQueued));
}

void CVektCallManagerKusk::DataProcessor(unsigned long, unsigned long size, void* message) {
    if (size != sizeof(sPipeCmd) || !message) {
        RUZ_ERR(__FILE_NAME__, "size == sizeof(*pCmd)");
        return;
    }
    sPipeCmd cmd;
    memcpy(&cmd, message, sizeof cmd);
    if (cmd.kind == kKindFlush) {
        ruzPooledSemaphoreSignal(mFlushSem);
        return;
    }
    if (cmd.kind != kKindCall || !cmd.item) {
        RUZ_ERR(__FILE_NAME__, "call manager message of kind %u", cmd.kind);
        return;
    }
    run(*cmd.item);
    CScopedLock lock(&mMutex);
    mPool->Return(cmd.item);
    --mQueued;
}

void CVektCallManagerKusk::run(sItem& item) {
    uint32_t times;
    {
        CScopedLock lock(&mMutex);
        times = mRepeat;
    }
    if (item.callback) mProgramManager->RunProc2(&item.call, item.callback, item.context, item.arg);
    else if (times < 2) mProgramManager->RunProc(&item.call, 1, 1);
    else repeat(item, times);
}

// n runs of one call: the host hears the first start and the last end.
// Batches of eight go in; every batch's last run signals its end, and the
// waits run one batch behind, so at most two batches are in the engine.
void CVektCallManagerKusk::repeat(sItem& item, uint32_t n) {
    if (mProgramManager->RunProc(&item.call, 1, 0) != 0) return;  // the host has its failure event
    for (uint32_t done = 0; done < n;) {
        const uint32_t batch = n - done < mBatch ? n - done : mBatch;
        for (uint32_t i = 0; i < batch; ++i) {
            const unsigned long last = i + 1 == batch;
            // A refused last run signals for itself, so no wait hangs on it.
            if (mProgramManager->RunProc2(&item.call, &myRuncProc2_Callback, this, last) != 0 && last)
                ruzPooledSemaphoreSignal(mRepeatSem);
        }
        if (mFirstBatch) {
            mFirstBatch = false;
        } else {
            ruzPooledSemaphoreWait(mRepeatSem);
            CLogger::Print("Waited out one batch done %u\n", done);
        }
        done += batch;
    }
    mProgramManager->RunProc(&item.call, 0, 1);
}

void CVektCallManagerKusk::myRuncProc2_Callback(uint32_t programId, uint32_t processId, uint32_t procedureId, uint64_t,
                                                uint32_t event, void* context, unsigned long last) {
    CLogger::Print("Got an event from the VEKTEngine : %u %u %u %u \n", programId, processId, procedureId, event);
    // Any end of a batch's last run ends the batch: the repeat loop waits
    // for it, and an aborted or reset run would leave it waiting for good.
    if (!context || event == eVektRequestCallBackEvent_pushed || last != 1) return;
    ruzPooledSemaphoreSignal(static_cast<CVektCallManagerKusk*>(context)->mRepeatSem);
    CLogger::Print("Signal one batch done : %u %u %u %u \n", programId, processId, procedureId, 1u);
}
