#include "neural/controller/rpc_client.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/boot/handshake.h"
#include "framework/controller/controller.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/timer/timer_manager.h"
#include "neural/controller/trace_buffer.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"
#include "ziv/semaphore.h"
#include "neural/bytes.h"

CRPCClient* CRPCClient::instance;

namespace {

using namespace neural_bytes;

constexpr uint32_t kTagRpcc = 0x52504343u, kTagMisc = 0x4D495343u;
constexpr uint16_t kIdError = 0x100, kIdPowerControl = 0x101, kIdSignpost = 0x102, kIdTraceGroup = 0x103,
                   kIdReset = 0x104, kIdProgramEvent = 0x300, kIdDbgEvent = 0x302, kIdFileOp = 0x7000;
constexpr uint32_t kFileOpBytes = 196, kFunctionBlockBytes = 140, kMaxNameLen = 128;

void give(volatile unsigned long* s) { ZIV_semaphore_signal(ruzSemaphore(s)); }
void take(volatile unsigned long* s) { ZIV_semaphore_wait(ruzSemaphore(s)); }

// Payload of the file-operation command.
struct sFileCmd {
    uint32_t op;
    uint32_t nameLen;
    uint32_t size;
    uint32_t arg;  // read offset or write flag
    uint64_t data;
    uint64_t result;
    uint64_t waiter;
    uint64_t name;  // the caller's text; it waits until the message is built
};
static_assert(sizeof(sFileCmd) <= kRuzMsgCmdPayloadBytes);

}  // namespace

CRPCClient::CRPCClient(const char* name, CObject* parent, int priority, CChannelManager* t2h, unsigned long t2hIndex,
                       int)
    : CFilter(name, parent, priority, 0, 0, 0),
      mT2hManager(t2h),
      mT2hIndex(t2hIndex),
      mT2h(nullptr),
      mSlotBlock(nullptr),
      mSlotFree{},
      mPending(nullptr),
      mPendingRing{},
      mPendingHead(0),
      mPendingCount(0),
      mPendingUsed{},
      mMap(nullptr),
      mTraceMask(0),
      mFlushTime(10),
      mMisc(nullptr),
      mMiscFree(true),
      mBatches(nullptr),
      mBatchUsed{},
      mFull{},
      mFullHead(0),
      mFullCount(0),
      mCurrent(-1),
      mFlushTimer{},
      mFlushArmed(false),
      mChannelSem(nullptr),
      mFlushSem(nullptr),
      mFileSem(nullptr),
      mResetSem(nullptr),
      mPowerSem(nullptr),
      mNorm(false),
      mIgnoredReturns(0),
      mReady(false),
      mSpawned(false) {
    if (instance) return;
    ruzMutexInit(&mTraceMutex);
    ruzMutexInit(&mFileMutex);
    ruzMutexInit(&mResetMutex);
    CSharedMemory* shm = CSharedMemory::instance;
    if (shm) {
        mSlotBlock = static_cast<uint8_t*>(
            shm->Malloc(kRpcSlots * kRpcSlotBytes, kTagRpcc, this, nullptr, 0, __FILE_NAME__, __LINE__));
        mMisc =
            static_cast<uint8_t*>(shm->Malloc(kTraceGroupBytes, kTagMisc, this, nullptr, 0, __FILE_NAME__, __LINE__));
    }
    for (bool& f : mSlotFree) f = mSlotBlock != nullptr;
    mPending = static_cast<sPending*>(_ruzCalloc(kRpcOverflow, sizeof(sPending)));
    mMap = static_cast<CRpcEventMap*>(_ruzCalloc(1, sizeof(CRpcEventMap)));
    mBatches = static_cast<sBatch*>(_ruzCalloc(kTraceBatches, sizeof(sBatch)));
    if (mMap) mMap->Reset();
    CSemaphorePool* pool = CSemaphorePool::instance;
    mChannelSem = pool->Acquire();
    mFlushSem = pool->Acquire();
    mFileSem = pool->Acquire();
    mResetSem = pool->Acquire();
    mPowerSem = pool->Acquire();
    mFlushTimer.callback = &FlushTimerFired;
    mFlushTimer.argument = this;
    if (!mSlotBlock || !mMisc || !mPending || !mMap || !mBatches || !mChannelSem || !mFlushSem || !mFileSem ||
        !mResetSem || !mPowerSem) {
        RUZ_ERR(__FILE_NAME__, "%s: resources missing, back channel not up", Name());
        return;
    }
    // The task owns its two extra semaphores and a signal for each.
    if (!CSignalPool::instance || !CSignalPool::instance->Acquire()) return;
    if (!CSignalPool::instance->Acquire()) {
        CSignalPool::instance->Return();
        return;
    }
    volatile unsigned long* extras[] = {mChannelSem, mFlushSem};
    if (Spawn(4096, 2, extras, true) != 0) return;
    mSpawned = true;
    Setup();
    Start();
    if (mT2hManager)
        mT2h = mT2hManager->RegisterByIndex(static_cast<uint32_t>(mT2hIndex), &CController::Signal,
                                            const_cast<unsigned long*>(mChannelSem));
    mReady = true;
    instance = this;
}

CRPCClient::~CRPCClient() {
    if (instance == this) instance = nullptr;
    if (mFlushArmed) ZIV_timer_cancel(&mFlushTimer);
    TearDown();
    if (mT2hManager && mT2h) mT2hManager->Unregister(mT2h);
    for (uint32_t i = 0; mMap && i < kRpcMapSize; ++i)
        if (mMap->Entry(i).dirty)
            CLogger::Print("RPCEventMap[%d] is dirty. (No ack from driver) : cmd[%d]\n", int(i),
                           int(mMap->Entry(i).cmdId));
    CSemaphorePool* pool = CSemaphorePool::instance;
    // A task that ran gave back its two extra semaphores itself.
    volatile unsigned long** sems[] = {&mFileSem, &mResetSem, &mPowerSem, mSpawned ? nullptr : &mChannelSem,
                                       mSpawned ? nullptr : &mFlushSem};
    for (auto* s : sems)
        if (s && *s) pool->Return(*s);
    if (CSharedMemory::instance) {
        if (mSlotBlock) CSharedMemory::instance->Free(mSlotBlock);
        if (mMisc) CSharedMemory::instance->Free(mMisc);
    }
    _ruzFree(mPending);
    _ruzFree(mMap);
    _ruzFree(mBatches);
}

int CRPCClient::PostCmd(void* message, uint32_t length, uint32_t room) {
    if (!mT2h) {
        if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "t2hchIOMan is NULL");
        return -1;
    }
    ZIV_cache_clean(message, room);
    return IOProcessorChannelSend(mT2h, reinterpret_cast<uintptr_t>(message), length, room);
}

// A message in a free slot, or in an overflow element queued as pending.
uint8_t* CRPCClient::Build(uint16_t id, uint32_t length, volatile unsigned long* waiter, uint32_t* result,
                           bool* pending) {
    uint8_t* msg = nullptr;
    *pending = false;
    for (uint32_t i = 0; i < kRpcSlots && !msg; ++i)
        if (mSlotFree[i] && mPendingCount == 0) {
            mSlotFree[i] = false;
            msg = mSlotBlock + i * kRpcSlotBytes;
        }
    if (!msg) {
        uint32_t e = 0;
        while (e < kRpcOverflow && mPendingUsed[e]) ++e;
        if (e == kRpcOverflow || length > kRpcOverflowBytes) {
            RUZ_ERR(__FILE_NAME__, "out of command cache!\n");
            return nullptr;
        }
        mPendingUsed[e] = true;
        mPending[e].length = length;
        mPendingRing[(mPendingHead + mPendingCount) % kRpcOverflow] = e;
        ++mPendingCount;
        msg = mPending[e].bytes;
        *pending = true;
    }
    memset(msg, 0, length);
    // Fewer messages than map entries can be in flight: a key is always free.
    put32(msg, mMap->Take(id, waiter, result, IspTimeCodeGet()));
    put16(msg + 4, id);
    return msg;
}

void CRPCClient::Send(uint8_t* message, uint32_t length, bool pending) {
    if (!pending) PostCmd(message, length, kRpcSlotBytes);
}

int CRPCClient::CmdProcessor(unsigned long command, unsigned long, unsigned long, void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    bool pending = false;
    uint8_t* m = nullptr;
    switch (command) {
        case eRpcErrorNotification:
            VektTrace(this, "Error Notification (%d) ch %d being sent to the host.", int(kIdError), int(get32(p)));
            if ((m = Build(kIdError, 20, nullptr, nullptr, &pending))) {
                memcpy(m + 8, p, 12);
                Send(m, 20, pending);
            }
            break;
        case eRpcPowerControl:
            VektTrace(this, "Power Control Notification (0x%x) being sent to the host with Norm %d",
                      unsigned(kIdPowerControl), int(get32(p) & 1));
            if ((m = Build(kIdPowerControl, 16, mPowerSem, nullptr, &pending))) {
                put32(m + 12, get32(p) & 1);
                Send(m, 16, pending);
            }
            break;
        case eRpcTracePost: TraceSend(); break;
        case eRpcResetNotification:
            VektTrace(this, "Reset Notification (%d) being sent to the host. start=%d, end=%d", int(kIdReset),
                      int(get32(p) & 1), int((get32(p) >> 1) & 1));
            if ((m = Build(kIdReset, 52, mResetSem, nullptr, &pending))) {
                put32(m + 12, get32(p));
                uint16_t n = 0;
                for (int i = 0; i < 16; ++i) {
                    uint16_t v;
                    memcpy(&v, p + 4 + 2 * i, 2);
                    if (v != 0xFFFF) put16(m + 18 + 2 * n++, v);
                }
                put16(m + 16, n);
                Send(m, 52, pending);
            }
            break;
        case eRpcProgramEvent:
            VektTrace(this, "Program Event (0x%x) (0x%x 0x%x 0x%x 0x%llx)\n", get32(p + 12), get32(p + 8), get32(p + 4),
                      get32(p), static_cast<unsigned long long>(get64(p + 16)));
            if ((m = Build(kIdProgramEvent, 32, reinterpret_cast<volatile unsigned long*>(get64(p + 24)), nullptr,
                           &pending))) {
                put64(m + 8, get64(p + 16));
                memcpy(m + 16, p, 12);
                put32(m + 28, get32(p + 12));
                Send(m, 32, pending);
            }
            break;
        case eRpcDbgEvent:
            VektTrace(this, "Dbg Event (0x%x) (0x%x 0x%x 0x%x 0x%x 0x%llx)", get32(p + 16), get32(p + 8), get32(p + 4),
                      get32(p), get32(p + 12), static_cast<unsigned long long>(get64(p + 24)));
            if ((m = Build(kIdDbgEvent, 40, reinterpret_cast<volatile unsigned long*>(get64(p + 32)), nullptr,
                           &pending))) {
                put64(m + 8, get64(p + 24));
                memcpy(m + 16, p, 16);
                put32(m + 32, get32(p + 16));
                Send(m, 40, pending);
            }
            break;
        case eRpcFileOperation: SendFileOperation(p); break;
        default: break;
    }
    return 0;
}

void CRPCClient::SendFileOperation(const uint8_t* payload) {
    sFileCmd c;
    memcpy(&c, payload, sizeof c);
    bool pending = false;
    uint8_t* m = Build(kIdFileOp, kFileOpBytes + kFunctionBlockBytes,
                       reinterpret_cast<volatile unsigned long*>(static_cast<uintptr_t>(c.waiter)),
                       reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(c.result)), &pending);
    if (!m) return;
    static constexpr uint32_t kFunction[] = {4, 5, 6};
    put32(m + 8, 1);
    put32(m + 12, kFunction[c.op < 3 ? c.op : 0]);
    put32(m + 64, c.op == 0 ? 1 : 2);
    // The function block's address is where it will lie once in its slot;
    // a pending message gets it when it moves there.
    put64(m + 68, reinterpret_cast<uintptr_t>(m) + kFileOpBytes);
    put32(m + 76, kFunctionBlockBytes);
    if (c.op != 0) {
        put64(m + 84, c.data);
        put32(m + 92, c.size);
    }
    uint8_t* f = m + kFileOpBytes;
    memcpy(f, reinterpret_cast<const char*>(static_cast<uintptr_t>(c.name)), c.nameLen);
    put32(f + 128, c.nameLen);
    if (c.op == 1) {
        put32(f + 132, c.arg);
        put32(f + 136, c.size);
    } else if (c.op == 2) {
        put32(f + 132, c.size);
        put32(f + 136, c.arg);
    }
    Send(m, kFileOpBytes, pending);
}

namespace {
int postCommand(CRPCClient* c, uint32_t command, const void* payload, size_t length, int timeout) {
    return c->Command(static_cast<int32_t>(command), payload, length, timeout);
}
}  // namespace

int CRPCClient::ProgramEvent(uint32_t progId, uint32_t procId, uint32_t thirdId, uint64_t uuid, uint32_t type,
                             volatile unsigned long* waiter) {
    uint8_t p[32] = {};
    put32(p, progId);
    put32(p + 4, procId);
    put32(p + 8, thirdId);
    put32(p + 12, type);
    put64(p + 16, uuid);
    put64(p + 24, reinterpret_cast<uintptr_t>(waiter));
    return postCommand(this, eRpcProgramEvent, p, sizeof p, -1);
}

int CRPCClient::DbgEvent(uint32_t id1, uint32_t id2, uint32_t id3, uint32_t id4, uint64_t uuid, uint32_t kind,
                         volatile unsigned long* waiter) {
    uint8_t p[40] = {};
    put32(p, id1);
    put32(p + 4, id2);
    put32(p + 8, id3);
    put32(p + 12, id4);
    put32(p + 16, kind);
    put64(p + 24, uuid);
    put64(p + 32, reinterpret_cast<uintptr_t>(waiter));
    return postCommand(this, eRpcDbgEvent, p, sizeof p, -1);
}

int CRPCClient::signalResetNotification(bool start, bool end, const uint16_t* ids) {
    CScopedLock lock(&mResetMutex);
    uint8_t p[36];
    put32(p, (start ? 1u : 0u) | (end ? 2u : 0u));
    for (int i = 0; i < 16; ++i) put16(p + 4 + 2 * i, ids ? ids[i] : 0xFFFF);
    ZIV_semaphore_try(ruzSemaphore(mResetSem));
    if (postCommand(this, eRpcResetNotification, p, sizeof p, -1) != 0) return -1;
    take(mResetSem);
    return 0;
}

namespace {
int fileOp(CRPCClient* c, _ruz_mutex* mutex, volatile unsigned long* fileSem, uint32_t op, const char* name,
           uint32_t nameLen, const void* data, uint32_t size, uint32_t arg, uint32_t* result,
           volatile unsigned long* waiter) {
    if (!name || nameLen > kMaxNameLen) return -1;
    sFileCmd cmd{};
    cmd.op = op;
    cmd.nameLen = nameLen;
    cmd.size = size;
    cmd.arg = arg;
    cmd.data = reinterpret_cast<uintptr_t>(data);
    cmd.result = reinterpret_cast<uintptr_t>(result);
    cmd.name = reinterpret_cast<uintptr_t>(name);
    if (waiter) {
        cmd.waiter = reinterpret_cast<uintptr_t>(waiter);
        return postCommand(c, eRpcFileOperation, &cmd, sizeof cmd, -1);
    }
    CScopedLock lock(mutex);
    cmd.waiter = reinterpret_cast<uintptr_t>(fileSem);
    ZIV_semaphore_try(ruzSemaphore(fileSem));
    if (postCommand(c, eRpcFileOperation, &cmd, sizeof cmd, -1) != 0) return -1;
    take(fileSem);
    return 0;
}
}  // namespace

int CRPCClient::FileInfo(const char* name, uint32_t nameLen, uint32_t* size, volatile unsigned long* waiter) {
    return fileOp(this, &mFileMutex, mFileSem, 0, name, nameLen, nullptr, 0, 0, size, waiter);
}
int CRPCClient::FileRead(const char* name, uint32_t nameLen, void* data, uint32_t size, uint32_t offset,
                         volatile unsigned long* waiter) {
    return fileOp(this, &mFileMutex, mFileSem, 1, name, nameLen, data, size, offset, nullptr, waiter);
}
int CRPCClient::FileWrite(const char* name, uint32_t nameLen, const void* data, uint32_t size, uint32_t flag,
                          volatile unsigned long* waiter) {
    return fileOp(this, &mFileMutex, mFileSem, 2, name, nameLen, data, size, flag, nullptr, waiter);
}

int CRPCClient::PropertyWrite(uint32_t property, uint32_t value) {
    switch (property) {
        case 0x1601: {
            uint32_t norm = value != 0;
            ZIV_semaphore_try(ruzSemaphore(mPowerSem));
            if (postCommand(this, eRpcPowerControl, &norm, sizeof norm, -1) == 0) take(mPowerSem);
            mNorm = norm != 0;
            return 0;
        }
        case 0x1602: mTraceMask = value; return 0;
        case 0x1603:
            if (value < 30) mFlushTime = value;
            VektTrace(this, "VEKT_PROPERTY_PRCDAEMON_KTRACE_FLUSH_TIME %d", int(value));
            return 0;
        case 0x1604: return 0;
        default: return -1;
    }
}

// ---- Trace records ----
void CRPCClient::FlushTimerFired(void* self) { give(static_cast<CRPCClient*>(self)->mFlushSem); }

// The flush time is in the framework's timer unit, milliseconds; the kernel's
// timer call takes microseconds.
void CRPCClient::FlushTimerArm() {
    mFlushArmed = true;
    ZIV_timer_call_after(&mFlushTimer, uint64_t{mFlushTime} * 1000);
}

void CRPCClient::FlushTimerStop() {
    if (mFlushArmed) ZIV_timer_cancel(&mFlushTimer);
    mFlushArmed = false;
}

// A record's stop of the flush timer: one that is not armed is reported,
// with the thread that recorded.
void CRPCClient::FlushTimerStopForRecord() {
    if (!mFlushArmed) RuzTimerStopWithoutStart();
    FlushTimerStop();
}

void CRPCClient::TracePost2Host(uint32_t cls, uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) {
    VektTrace(this, "trace type %zu code %d  %d %d %d %d", size_t(cls), int(code), int(v1), int(v2), int(v3), int(v4));
    if (!mReady || !(mTraceMask & (1u << (cls % 32)))) return;
    bool moved = false;
    {
        CScopedLock lock(&mTraceMutex);
        FlushTimerStopForRecord();
        if (mCurrent >= 0 && mBatches[mCurrent].count == kTraceRecordsPerGroup) {
            if (mFullCount < kTraceBatches) {
                mFull[(mFullHead + mFullCount++) % kTraceBatches] = mCurrent;
                mCurrent = -1;
                moved = true;
            }
        }
        if (mCurrent < 0) {
            for (int i = 0; i < int(kTraceBatches) && mCurrent < 0; ++i)
                if (!mBatchUsed[i]) {
                    mBatchUsed[i] = true;
                    mBatches[i].count = 0;
                    mCurrent = i;
                }
        }
        if (mCurrent < 0) {
            RUZ_ERR(__FILE_NAME__, "All %d of trace buffer cache is used. (trace point drops)", int(kTraceBatches));
        } else {
            sBatch& b = mBatches[mCurrent];
            uint8_t* r = b.records + b.count++ * kTraceRecordBytes;
            memset(r, 0, kTraceRecordBytes);
            put16(r + 4, kIdSignpost);
            put32(r + 12, (code & 0xFF) | (cls & 0xFF) << 8);
            put32(r + 16, v1);
            put32(r + 20, v2);
            put32(r + 24, v3);
            put32(r + 28, v4);
            put64(r + 32, IspTimeCodeGet());
            put64(r + 40, CTimerManager::CountGet() / 24);
        }
        if (!moved) {
            // A partial batch leaves one flush time after the last record.
            FlushTimerArm();
        }
    }
    if (moved && postCommand(this, eRpcTracePost, nullptr, 0, 0) != 0 && DbgLevel() >= 20)
        CLogger::Print("WRN: %s: KTrace lost\n", Name());
}

void CRPCClient::TraceSend() {
    CScopedLock lock(&mTraceMutex);
    if (mFullCount == 0 && (mCurrent < 0 || mBatches[mCurrent].count == 0)) return;
    if (!mMiscFree) {
        RUZ_ERR(__FILE_NAME__, "[Can't post] Driver has trace shared buffer handle!");
        return;
    }
    int batch;
    if (mFullCount) {
        batch = mFull[mFullHead];
        mFullHead = (mFullHead + 1) % kTraceBatches;
        --mFullCount;
    } else {
        batch = mCurrent;
        mCurrent = -1;
        FlushTimerStop();
    }
    sBatch& b = mBatches[batch];
    put32(mMisc, mMap->Take(kIdTraceGroup, nullptr, nullptr, IspTimeCodeGet()));
    put16(mMisc + 4, kIdTraceGroup);
    put32(mMisc + 12, b.count);
    memcpy(mMisc + 16, b.records, size_t(b.count) * kTraceRecordBytes);
    memset(mMisc + 16 + size_t(b.count) * kTraceRecordBytes, 0,
           kTraceGroupBytes - 16 - size_t(b.count) * kTraceRecordBytes);
    mBatchUsed[batch] = false;
    mMiscFree = false;
    // Records left in the batch being filled leave one flush time later.
    if (mCurrent >= 0 && mBatches[mCurrent].count && !mFlushArmed) FlushTimerArm();
    PostCmd(mMisc, kTraceGroupBytes, kTraceGroupBytes);
}

// ---- Host returns ----
int CRPCClient::SignalProcessor(volatile unsigned long* sem) {
    if (sem == mFlushSem) {
        VektTrace(this, "%s:[%lld] traceFlushSema is up", Name(), static_cast<long long>(IspTimeCodeGet()));
        {
            CScopedLock lock(&mTraceMutex);
            FlushTimerStop();
        }
        TraceSend();
    } else if (sem == mChannelSem) {
        ReturnsProcess();
    }
    return 0;
}

void CRPCClient::ReturnsProcess() {
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    while (mT2h && IOProcessorChannelReceive(mT2h, &address, &length, &argument) == 0) {
        auto* msg = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
        const bool isMisc = msg == mMisc;
        const bool inSlots = msg >= mSlotBlock && msg < mSlotBlock + kRpcSlots * kRpcSlotBytes &&
                             (msg - mSlotBlock) % kRpcSlotBytes == 0;
        if (!isMisc && !inSlots) {
            ++mIgnoredReturns;
            RUZ_ERR(__FILE_NAME__, "%s: return of 0x%llx names no message of ours, ignored", Name(),
                    static_cast<unsigned long long>(address));
            continue;
        }
        ZIV_dcache_invalidate(msg, isMisc ? kTraceGroupBytes : kRpcSlotBytes);
        const uint32_t key = get32(msg);
        uint16_t id = 0;
        memcpy(&id, msg + 4, 2);
        volatile unsigned long* waiter = nullptr;
        uint32_t* result = nullptr;
        if (!mMap->Match(key, id, &waiter, &result)) {
            ++mIgnoredReturns;
            RUZ_ERR(__FILE_NAME__, "%s: return key 0x%x (id 0x%x) names no outstanding message, ignored", Name(), key,
                    id);
            continue;
        }
        if (isMisc) {
            mMiscFree = true;
            bool full;
            {
                CScopedLock lock(&mTraceMutex);
                full = mFullCount != 0;
            }
            if (full) TraceSend();
            continue;
        }
        if (id == kIdFileOp && result) *result = get32(msg + kFileOpBytes + 132);
        mSlotFree[(msg - mSlotBlock) / kRpcSlotBytes] = true;
        if (waiter) give(waiter);
        if (mPendingCount) {
            const uint32_t e = mPendingRing[mPendingHead];
            mPendingHead = (mPendingHead + 1) % kRpcOverflow;
            --mPendingCount;
            const uint32_t slot = static_cast<uint32_t>((msg - mSlotBlock) / kRpcSlotBytes);
            mSlotFree[slot] = false;
            uint8_t* to = mSlotBlock + slot * kRpcSlotBytes;
            memcpy(to, mPending[e].bytes, mPending[e].length);
            uint16_t pid = 0;
            memcpy(&pid, to + 4, 2);
            if (pid == kIdFileOp) put64(to + 68, reinterpret_cast<uintptr_t>(to) + kFileOpBytes);
            mPendingUsed[e] = false;
            PostCmd(to, pid == kIdFileOp ? kFileOpBytes : mPending[e].length, kRpcSlotBytes);
        }
    }
}
