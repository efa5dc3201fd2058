#include "camera/algorithms/neural_vision/vekt/vekt_client.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

CVektClient* CVektClient::instance = nullptr;
uint8_t CVektClient::inited[CVektClient::kEndpoints] = {};

namespace {

constexpr unsigned long kStackWords = 4096;
constexpr unsigned long kPipeDepth = 10;
constexpr unsigned long kPoolBuffers = 4;
constexpr unsigned long kBusTransactions = 80;
constexpr uint32_t kRecordBytes = sizeof(sCDMediaBusManagerRecvBufMsg);
static_assert(kRecordBytes + kVektMaxPayloadBytes == CVektClient::kPoolBufferBytes);

void timeoutFired(void* semaphore) {
    ZIV_semaphore_signal(ruzSemaphore(static_cast<volatile unsigned long*>(semaphore)));
}

}  // namespace

// The command record after the framework's channel and immediate words.
struct CVektClient::sCommand {
    uint64_t channel;
    uint32_t immediate;
    uint32_t id, value;
    uint32_t userId, sapId, builtinProgramId;
    uint64_t address, size;
    uint32_t handle;
    int32_t status;
    uint32_t second;  // the facade's post after its wait: never sends
    RecvCb recvCb;
    DownCb downCb;
    void* context;
    void* pointer;
};

CVektClient::CVektClient(const char* name, CObject* parent, int priority) : CFilter(name, parent, priority, 1, 1, 1) {
    if (CResourcePool::instance) mLock = CResourcePool::instance->Acquire();
    if (CTimerPool::instance) mTimer = CTimerPool::instance->Acquire();
    mTimeoutSem = ruzPooledSemaphoreTake();
    mSignalTaken = CSignalPool::instance && CSignalPool::instance->Acquire();
    for (uint32_t i = 0; i < kVektPrograms; ++i) mPrograms[i].semaphore = ruzPooledSemaphoreTake();
    volatile unsigned long* sems[1] = {mTimeoutSem};
    // The task owns the time-out semaphore from here: it gives it back as it ends.
    Spawn(kStackWords, mTimeoutSem ? 1 : 0, sems, true);
    Setup();
    mBus = new CDMediaBusManager("DMBusManager", this, priority, kBusTransactions, false, true);
    if (mBus) mBus->Start();
    const unsigned long sizes[1] = {kPoolBufferBytes};
    const unsigned long alignments[1] = {64};
    mPool = new CBufferPoolStatic("CVektClientCmdPool", this, kPoolBuffers, 1, sizes, alignments, nullptr);
    mPipe = new CPipe("CVektClientPipe", this, static_cast<int>(kPipeDepth));
    if (mPipe) BindInput(0, mPipe);
    instance = this;
    memset(inited, 0, sizeof inited);
}

CVektClient::~CVektClient() {
    for (unsigned e = 0; e < kEndpoints; ++e)
        if (inited[e]) IpcEndpointUnset(e);
    if (mTimerRunning) TimerStop();
    TearDown();
    delete mBus;
    mBus = nullptr;
    if (mPipe) BindInput(0, nullptr);
    delete mPipe;
    delete mPool;
    if (mTimer && CTimerPool::instance) CTimerPool::instance->Return(mTimer);
    for (BuiltinProgramItem& p : mPrograms) ruzPooledSemaphoreGive(p.semaphore);
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
    if (CIpcSharedBufferSource::instance == this) CIpcSharedBufferSource::instance = nullptr;
    mBypass = 0;
    if (instance == this) instance = nullptr;
}

void CVektClient::Info() const {
    CIOObject::Info();
    RuzOutputter out = Out();
    if (!out) return;
    out("  total request GetDescription = %d\n", static_cast<int>(mRequests[0]));
    out("  total request LoadProgram = %d\n", static_cast<int>(mRequests[1]));
    out("  total request UnloadProgram = %d\n", static_cast<int>(mRequests[2]));
    out("  total request CallProc = %d\n", static_cast<int>(mRequests[3]));
    out("  total receive GetDescription = %d\n", static_cast<int>(mAnswers[0]));
    out("  total receive LoadProgram = %d\n", static_cast<int>(mAnswers[1]));
    out("  total receive UnloadProgram = %d\n", static_cast<int>(mAnswers[2]));
    out("  total receive CallProc = %d\n", static_cast<int>(mAnswers[3]));
    for (unsigned e = 0; e < kEndpoints; ++e)
        if (inited[e]) {
            uint64_t bytes = 0;
            unsigned blocks = 0;
            for (const BuiltinProgramItem& p : mPrograms)
                if (p.address) ++blocks, bytes = p.size;
            out("  endpoint %u: SAP 0, %u program blocks of %llu bytes\n", e, blocks,
                static_cast<unsigned long long>(bytes));
        }
    if (!inited[0] && !inited[1] && !inited[2] && !inited[3]) out("  idle: no endpoint set\n");
}

// ---- endpoints (the camera controller's task, under the client lock) ----

long CVektClient::IpcEndpointSet(unsigned endpoint, unsigned long readRing, unsigned readLength,
                                 unsigned long writeRing, unsigned writeLength, unsigned long notifierAddress,
                                 unsigned notifierValue, unsigned line, unsigned long doorbell,
                                 unsigned doorbellValue) {
    if (endpoint >= kEndpoints) {
        RUZ_ERR(__FILE__, "%s: endpoint %u is outside the tables\n", Name(), endpoint);
        return -1;
    }
    if (inited[endpoint]) return 0;
    if (!mBus) return -1;
    CScopedLock lock(mLock);
    const int rc = mBus->IpcEndpointSet(endpoint, readRing, readLength, writeRing, writeLength, notifierAddress,
                                        notifierValue, line, doorbell, doorbellValue);
    if (rc != 0) return rc;
    Initialize(endpoint);
    Start();
    inited[endpoint] = 1;
    return rc;
}

long CVektClient::IpcEndpointUnset(unsigned endpoint) {
    if (endpoint >= kEndpoints) {
        RUZ_ERR(__FILE__, "%s: endpoint %u is outside the tables\n", Name(), endpoint);
        return -1;
    }
    if (!inited[endpoint]) return 0;
    ZIV_scheduler_pause(static_cast<int64_t>(kUnsetPauseUs));
    CScopedLock lock(mLock);
    DeInitialize(endpoint);
    inited[endpoint] = 0;
    const int rc = mBus ? mBus->IpcEndpointUnset(endpoint) : -1;
    Stop();
    return rc;
}

void CVektClient::Initialize(unsigned endpoint) {
    mBus->RegSAP(endpoint, 0, &SAPServiceCallBackFunc, this);
    for (uint32_t i = 0; i < kVektPrograms; ++i) {
        BuiltinProgramItem& p = mPrograms[i];
        unsigned item = 0, handle = 0;
        void* address = nullptr;
        p.size = kVektBlockBytes;
        if (mBus->IpcSharedMemoryMalloc(endpoint, kVektBlockBytes, item, handle, address) == 0 && address) {
            p.address = reinterpret_cast<uintptr_t>(address);
            p.handle = item;
        } else {
            p.address = 0;
            p.handle = 0;
            RUZ_ERR(__FILE__, "%s: no shared block for built-in program %u\n", Name(), i);
        }
        p.state = 0;
        p.sapId = 0;
        p.builtinProgramId = i;
        p.waiters = 0;
    }
    CIpcSharedBufferSource::instance = this;
}

void CVektClient::DeInitialize(unsigned endpoint) {
    mBus->UnRegSAP(endpoint, 0);
    for (const SapInfo& u : mUsers)
        if (u.valid && u.downCb) u.downCb(u.context);
    memset(mUsers, 0, sizeof mUsers);
    for (SharedMemItem& s : mShared) {
        if (s.address) mBus->IpcSharedMemoryFree(endpoint, reinterpret_cast<void*>(s.address), s.handle);
        s = {};
    }
    for (BuiltinProgramItem& p : mPrograms) {
        if (p.address) mBus->IpcSharedMemoryFree(endpoint, reinterpret_cast<void*>(p.address), p.handle);
        // Whoever still waits is told the program went away.
        p.state = kDescFailed | kLoadFailed;
        ReleaseWaiters(p);
        p.state = 0;
        p.sapId = p.builtinProgramId = 0;
        p.address = 0;
        p.handle = 0;
        p.size = 0;
    }
    memset(mCalls, 0, sizeof mCalls);
    if (mTimerRunning) TimerStop();
    mOutstanding = 0;
    if (CIpcSharedBufferSource::instance == this) CIpcSharedBufferSource::instance = nullptr;
}

// ---- the public requests ----

int CVektClient::Post(eCommand command, sCommand& c, bool wait) {
    static_assert(sizeof(sCommand) <= kRuzMsgCmdPayloadBytes);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, command, sizeof c, &c)) return -1;
    if (Cmd(&cmd, wait ? -1 : 0) != 0) return -1;
    if (wait) memcpy(&c, cmd.msg.CmdPayload(), sizeof c);
    return 0;
}

// The properties are posted under the lock too: the framework's waited
// commands share one reply semaphore, so waited posts go one at a time.
int CVektClient::PropertyWrite(unsigned id, unsigned value) {
    CScopedLock lock(mLock);
    sCommand c{};
    c.immediate = 1;
    c.id = id;
    c.value = value;
    if (Post(eCmdPropertyWrite, c) != 0) return -1;
    return c.status;
}

int CVektClient::PropertyRead(unsigned id, unsigned* value) {
    if (!value) return -1;
    if (id == kPropertyIdle) {
        *value = 0;
        return 0;
    }
    CScopedLock lock(mLock);
    sCommand c{};
    c.immediate = 1;
    c.id = id;
    if (Post(eCmdPropertyRead, c) != 0) return -1;
    *value = c.value;
    return c.status;
}

void* CVektClient::GetIpcSharedBuffer(uint64_t size, uint32_t& handle) {
    CScopedLock lock(mLock);
    sCommand c{};
    c.size = size;
    if (Post(eCmdGetIpcSharedBuffer, c) != 0 || c.status != 0) return nullptr;
    handle = c.handle;
    return reinterpret_cast<void*>(c.address);
}

void CVektClient::ReturnIpcSharedBuffer(void* address, uint32_t handle) {
    ReturnIpcSharedBufferStatus(address, handle);
}

int CVektClient::ReturnIpcSharedBufferStatus(void* address, uint32_t handle) {
    CScopedLock lock(mLock);
    sCommand c{};
    c.address = reinterpret_cast<uintptr_t>(address);
    c.handle = handle;
    if (Post(eCmdReturnIpcSharedBuffer, c) != 0) return -1;
    return c.status;
}

int CVektClient::RegIpcSapCallBack(unsigned userId, unsigned sapId, RecvCb recvCb, void* context, DownCb downCb) {
    CScopedLock lock(mLock);
    sCommand c{};
    c.userId = userId;
    c.sapId = sapId;
    c.recvCb = recvCb;
    c.downCb = downCb;
    c.context = context;
    if (Post(eCmdRegIpcSap, c) != 0) return -1;
    return c.status;
}

int CVektClient::UnRegIpcSapCallBack(unsigned userId, unsigned sapId, void* context) {
    CScopedLock lock(mLock);
    sCommand c{};
    c.userId = userId;
    c.sapId = sapId;
    c.context = context;
    if (Post(eCmdUnRegIpcSap, c) != 0) return -1;
    return c.status;
}

// A first post that finds the request pending (or sends it) names the
// entry in its upper 16 bits; the facade waits on the entry without the
// lock, and its second post reads what the answer (or the time-out) left.
int CVektClient::ProgramRequest(eCommand command, unsigned userId, unsigned sapId, unsigned id, void* out) {
    sCommand c{};
    c.userId = userId;
    c.sapId = sapId;
    c.builtinProgramId = id;
    c.pointer = out;
    {
        CScopedLock lock(mLock);
        if (Post(command, c) != 0) return -1;
    }
    const uint32_t first = static_cast<uint32_t>(c.status);
    if (first < 1 || first > 0x10FFFF) return c.status;
    const uint32_t entry = first >> 16;
    if (entry >= kVektPrograms || (first & 0xFFFF) != 1) return static_cast<int>(first & 0xFFFF);
    ZIV_semaphore_wait(ruzSemaphore(mPrograms[entry].semaphore));
    CScopedLock lock(mLock);
    c.status = 0;
    c.second = 1;
    if (Post(command, c) != 0) return -1;
    return c.status;
}

int CVektClient::GetProgramDescription(unsigned userId, unsigned sapId, unsigned builtinProgramId,
                                       sVektProgramDescription2* description) {
    if (!description) return -1;
    return ProgramRequest(eCmdGetProgramDescription, userId, sapId, builtinProgramId, description);
}

int CVektClient::LoadProgram(unsigned userId, unsigned sapId, unsigned builtinProgramId, sVektProgramContext* context) {
    if (!context) return -1;
    return ProgramRequest(eCmdLoadProgram, userId, sapId, builtinProgramId, context);
}

int CVektClient::CallProcedure(unsigned userId, unsigned sapId, unsigned builtinProgramId,
                               sVektIpcProgramCallParam* call) {
    if (!call) return -1;
    CScopedLock lock(mLock);
    sCommand c{};
    c.userId = userId;
    c.sapId = sapId;
    c.builtinProgramId = builtinProgramId;
    c.pointer = call;
    const bool wait = !(mBypass & 1);
    if (Post(eCmdCallProcedure, c, wait) != 0) return -1;
    return wait ? c.status : 0;
}

// ---- the client's task ----

CVektClient::BuiltinProgramItem* CVektClient::FindProgram(uint32_t id, uint32_t sapId) {
    for (BuiltinProgramItem& p : mPrograms)
        if (p.builtinProgramId == id && p.sapId == sapId && p.address) return &p;
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("Couldn't find builtinProgramId %d !!!\n", static_cast<int>(id));
    return nullptr;
}

CVektClient::SapInfo* CVektClient::FindUser(uint32_t userId, uint32_t sapId) {
    for (SapInfo& u : mUsers)
        if (u.valid && u.userId == userId && u.sapId == sapId) return &u;
    return nullptr;
}

bool CVektClient::UserRegistered(unsigned userId, unsigned sapId, RecvCb recvCb) const {
    for (const SapInfo& u : mUsers)
        if (u.valid && u.userId == userId && u.sapId == sapId && u.recvCb == recvCb) return true;
    return false;
}

int CVektClient::CmdProcessor(unsigned long code, unsigned long length, unsigned long, void* payload) {
    if (!payload || length < sizeof(sCommand)) {
        CLogger::Print("Got an unknown Command\n");
        return -1;
    }
    sCommand c;
    memcpy(&c, payload, sizeof c);
    c.status = 0;
    switch (static_cast<int32_t>(code)) {
        case eCmdPropertyWrite:
            CLogger::Print("CVektClient Property Operation(%s): id %d \n", "W", static_cast<int>(c.id));
            if (c.id == kPropertyBypass) {
                mBypass = (mBypass & ~1u) | (c.value != 0 ? 1u : 0u);
                CLogger::Print("\t [VektClient] bypassFlagBits = 0x%x\n", mBypass);
            }
            break;
        case eCmdPropertyRead:
            CLogger::Print("CVektClient Property Operation(%s): id %d \n", "R", static_cast<int>(c.id));
            if (c.id == kPropertyBypass) {
                c.value = mBypass & 1;
                CLogger::Print("\t [VektClient] bypassFlagBits = 0x%x\n", mBypass);
            }
            break;
        case eCmdGetIpcSharedBuffer: CmdGetIpcSharedBuffer(c); break;
        case eCmdReturnIpcSharedBuffer: CmdReturnIpcSharedBuffer(c); break;
        case eCmdRegIpcSap: CmdRegIpcSap(c); break;
        case eCmdUnRegIpcSap: CmdUnRegIpcSap(c); break;
        case eCmdGetProgramDescription:
        case eCmdLoadProgram: CmdProgram(static_cast<eCommand>(code), c); break;
        case eCmdUnloadProgram: CmdUnloadProgram(c); break;
        case eCmdCallProcedure: CmdCallProcedure(c); break;
        default: CLogger::Print("Got an unknown Command\n"); return -1;
    }
    memcpy(payload, &c, sizeof c);
    return 0;
}

void CVektClient::CmdGetIpcSharedBuffer(sCommand& c) {
    (void)IspTimeCodeGet();
    c.address = 0;
    SharedMemItem* free = nullptr;
    for (SharedMemItem& s : mShared)
        if (!s.address) {
            free = &s;
            break;
        }
    if (!free) {
        RUZ_ERR(__FILE__, "%s: all %u shared-memory entries are taken\n", Name(), kSharedItems);
        c.status = -1;
        return;
    }
    unsigned item = 0, handle = 0;
    void* address = nullptr;
    c.status = mBus ? mBus->IpcSharedMemoryMalloc(0, c.size, item, handle, address) : -1;
    if (c.status != 0 || !address) {
        RUZ_ERR(__FILE__, "%s: no shared memory of %llu bytes\n", Name(), static_cast<unsigned long long>(c.size));
        if (c.status == 0) c.status = -1;
        return;
    }
    *free = {c.size, item, static_cast<uint32_t>(c.size), reinterpret_cast<uintptr_t>(address)};
    c.address = free->address;
    c.handle = item;
}

void CVektClient::CmdReturnIpcSharedBuffer(sCommand& c) {
    SharedMemItem* found = nullptr;
    for (SharedMemItem& s : mShared)
        if (s.address && s.address == c.address && s.handle == c.handle) found = &s;
    if (!found) {
        RUZ_ERR(__FILE__, "%s: shared memory 0x%llx (%u) was not handed out here\n", Name(),
                static_cast<unsigned long long>(c.address), c.handle);
        c.status = -1;
        return;
    }
    c.status = mBus->IpcSharedMemoryFree(0, reinterpret_cast<void*>(c.address), c.handle);
    if (c.status == 0) *found = {};
}

void CVektClient::CmdRegIpcSap(sCommand& c) {
    for (SapInfo& u : mUsers)
        if (!u.valid) {
            u = {c.userId, c.sapId, c.recvCb, c.downCb, c.context, 1};
            return;
        }
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("Couldn't find spare SapInfo !!!\n");
    c.status = -1;
}

void CVektClient::CmdUnRegIpcSap(sCommand& c) {
    for (SapInfo& u : mUsers)
        if (u.valid && u.userId == c.userId && u.sapId == c.sapId && u.context == c.context) u = {};
}

void CVektClient::CmdProgram(eCommand command, sCommand& c) {
    const bool load = command == eCmdLoadProgram;
    BuiltinProgramItem* p = FindProgram(c.builtinProgramId, c.sapId);
    if (!p) {
        c.status = -1;
        return;
    }
    const uint32_t entry = static_cast<uint32_t>(p - mPrograms);
    const uint32_t done = load ? kLoaded : kValid, pending = load ? kLoadPending : kDescPending;
    const uint32_t failed = load ? kLoadFailed : kDescFailed;
    if (p->state & done) {
        if (load)
            memcpy(c.pointer, reinterpret_cast<const uint8_t*>(p->address) + sizeof(sVektProgramDescription2),
                   sizeof(sVektProgramContext));
        else memcpy(c.pointer, reinterpret_cast<const void*>(p->address), sizeof(sVektProgramDescription2));
        c.status = 0;
        if (c.second && p->waiters) --p->waiters;
        return;
    }
    if (c.second) {
        // The answer failed the request, or the time-out did.
        if (p->waiters) --p->waiters;
        if (!p->waiters) p->state &= ~failed;
        c.status = -1;
        return;
    }
    if (p->state & pending) {
        ++p->waiters;
        c.status = static_cast<int32_t>(1u | (entry << 16));
        return;
    }
    sVektSubPacket m{};
    m.cmd = load ? CVEKT_SUB_PACKET_LOAD_PROGRAM : CVEKT_SUB_PACKET_GET_DESCRIPTION;
    m.userId = c.userId;
    m.size = kVektShortMessageBytes;
    m.builtinProgramId = c.builtinProgramId;
    void* address = reinterpret_cast<void*>(p->address);
    unsigned long size = p->size;
    unsigned handle = p->handle;
    SetIpcCmdTimeout();
    const int rc = mBus->SendBufMsg(0, c.sapId, &m, kVektShortMessageBytes, 1, &address, &size, &handle);
    uint32_t result = static_cast<uint32_t>(rc);
    if (rc == 0) {
        p->state = (p->state & ~(done | pending | failed)) | pending;
        while (ZIV_semaphore_try(ruzSemaphore(p->semaphore)) == ZIV_ST_OK) {}
        p->waiters = 1;
        result = 1;
    } else {
        Answered();  // nothing went out: nothing to wait for
    }
    ++mRequests[load ? 1 : 0];
    c.status = static_cast<int32_t>(result | (entry << 16));
}

void CVektClient::CmdUnloadProgram(sCommand& c) {
    BuiltinProgramItem* p = FindProgram(c.builtinProgramId, c.sapId);
    if (!p) {
        c.status = -1;
        return;
    }
    if (!(p->state & kLoaded)) return;
    sVektSubPacket m{};
    m.cmd = CVEKT_SUB_PACKET_UNLOAD_PROGRAM;
    m.userId = c.userId;
    m.size = kVektShortMessageBytes;
    m.builtinProgramId = c.builtinProgramId;
    void* address = reinterpret_cast<void*>(p->address);
    unsigned long size = p->size;
    unsigned handle = p->handle;
    SetIpcCmdTimeout();
    c.status = mBus->SendBufMsg(0, c.sapId, &m, kVektShortMessageBytes, 1, &address, &size, &handle);
    if (c.status != 0) Answered();
    else p->state |= kUnloadPending;
    p->state &= ~kLoaded;
    ++mRequests[2];
}

void CVektClient::CmdCallProcedure(sCommand& c) {
    BuiltinProgramItem* p = FindProgram(c.builtinProgramId, c.sapId);
    if (!p) {
        c.status = -1;
        return;
    }
    auto* call = static_cast<sVektIpcProgramCallParam*>(c.pointer);
    if (!(p->state & kValid) || !(p->state & kLoaded)) {
        CLogger::Print("%s(%p) : CallProc userId = 0x%x\n", Name(), static_cast<void*>(this), c.userId);
        CLogger::Print("sapId = 0x%x\n", c.sapId);
        CLogger::Print("builtinProgramId = %d\n", static_cast<int>(c.builtinProgramId));
        if (!(p->state & kValid)) CLogger::Print("pItem->valid = %d\n", 0);
        if (!(p->state & kLoaded)) {
            CLogger::Print("pItem->loaded = %d\n", 0);
            CLogger::Print("Program %d not loaded yet\n", static_cast<int>(c.builtinProgramId));
            c.status = 0;
            return;
        }
    }
    const uint32_t count = call->bufNbr;
    if (count < 1 || count > kVektCallBuffers) {
        RUZ_ERR(__FILE__, "%s: a call of %u buffers (1 to %u)\n", Name(), count, kVektCallBuffers);
        c.status = -1;
        return;
    }
    call->message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    call->message.userId = c.userId;
    call->address[0] = p->address;
    call->size[0] = p->size;
    call->handle[0] = p->handle;
    ++mRequests[3];
    if (mBypass & 1) {
        SapInfo* u = FindUser(c.userId, c.sapId);
        if (u && u->recvCb) u->recvCb(call, sizeof *call, u->context);
        c.status = 0;
        return;
    }
    if (call->message.size > kVektMaxPayloadBytes) {
        RUZ_ERR(__FILE__, "%s: a message of %u bytes (at most %u)\n", Name(), call->message.size, kVektMaxPayloadBytes);
        c.status = -1;
        return;
    }
    bool room = false;
    for (const PendingCall& pc : mCalls) room = room || !pc.used;
    if (!room) {
        RUZ_ERR(__FILE__, "%s: %u calls are already outstanding\n", Name(), kPendingCalls);
        c.status = -1;
        return;
    }
    void* addresses[kVektCallBuffers];
    unsigned long sizes[kVektCallBuffers];
    unsigned handles[kVektCallBuffers];
    for (uint32_t i = 0; i < count; ++i) {
        addresses[i] = reinterpret_cast<void*>(call->address[i]);
        sizes[i] = call->size[i];
        handles[i] = call->handle[i];
    }
    sVektSubPacket message = call->message;
    SetIpcCmdTimeout();
    c.status = mBus->SendBufMsg(0, c.sapId, &message, kVektMessageBytes, count, addresses, sizes, handles);
    if (c.status == 0) TrackCall(*call, c.sapId);
    else Answered();
}

// One timer watches every request: 200 ms from the latest send.
void CVektClient::SetIpcCmdTimeout() {
    if (mOutstanding != 0) TimerStop();
    if (mTimer && mTimeoutSem) {
        mTimer->callback = &timeoutFired;
        mTimer->argument = const_cast<unsigned long*>(mTimeoutSem);
        ZIV_timer_call_after(mTimer, kTimeoutUs);
        mTimerRunning = true;
    }
    ++mOutstanding;
}

void CVektClient::TimerStop() {
    if (!mTimer) return;
    if (!mTimerRunning) {
        const char* thread = "?";
        ZIV_thread_get_attribute(nullptr, 8, &thread);
        CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", thread ? thread : "?");
    }
    ZIV_timer_cancel(mTimer);
    if (mTimeoutSem)
        while (ZIV_semaphore_try(ruzSemaphore(mTimeoutSem)) == ZIV_ST_OK) {}
    mTimer->callback = nullptr;
    mTimer->argument = nullptr;
    mTimerRunning = false;
}

void CVektClient::Answered() {
    if (mOutstanding > 0) --mOutstanding;
    if (mOutstanding == 0 && mTimerRunning) TimerStop();
}

void CVektClient::ReleaseWaiters(BuiltinProgramItem& p) {
    for (uint32_t i = 0; i < p.waiters; ++i) ZIV_semaphore_signal(ruzSemaphore(p.semaphore));
}

void CVektClient::TrackCall(const sVektIpcProgramCallParam& call, uint32_t sapId) {
    for (PendingCall& pc : mCalls)
        if (!pc.used) {
            pc.used = 1;
            pc.sapId = sapId;
            pc.record = call;
            return;
        }
}

bool CVektClient::UntrackCall(const sVektSubPacket& m, uint32_t sapId) {
    for (PendingCall& pc : mCalls)
        if (pc.used && pc.sapId == sapId && pc.record.message.userId == m.userId &&
            pc.record.message.builtinProgramId == m.builtinProgramId && pc.record.message.callTag == m.callTag) {
            pc.used = 0;
            return true;
        }
    return false;
}

// Every pending request fails: waiters are released to read the failure,
// pending calls reach their users with the status word -1.
void CVektClient::TimedOut() {
    for (BuiltinProgramItem& p : mPrograms) {
        const bool waited = p.state & (kDescPending | kLoadPending);
        if (p.state & kDescPending) p.state = (p.state & ~kDescPending) | kDescFailed;
        if (p.state & kLoadPending) p.state = (p.state & ~kLoadPending) | kLoadFailed;
        p.state &= ~kUnloadPending;
        if (waited) ReleaseWaiters(p);
    }
    for (PendingCall& pc : mCalls) {
        if (!pc.used) continue;
        pc.used = 0;
        pc.record.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE;
        pc.record.message.status = kVektStatusTimedOut;
        SapInfo* u = FindUser(pc.record.message.userId, pc.sapId);
        if (u && u->recvCb) u->recvCb(&pc.record, sizeof pc.record, u->context);
    }
    mOutstanding = 0;
    if (mTimerRunning) TimerStop();
}

int CVektClient::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore != mTimeoutSem) return 0;
    mTimerRunning = false;
    CLogger::Log("\33[34mVEKT IPC command 200ms timeout\33[39m\n");
    TimedOut();
    return 0;
}

// ---- answers ----

int CVektClient::SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int, void* payload,
                                        unsigned int payloadLength, void* context) {
    auto* self = static_cast<CVektClient*>(context);
    if (!self || !message) return -1;
    ++self->mReceived;
    if (payloadLength > kVektMaxPayloadBytes || (payloadLength && !payload)) {
        RUZ_ERR(__FILE__, "%s: an answer of %u bytes (at most %u) dropped\n", self->Name(), payloadLength,
                kVektMaxPayloadBytes);
        return -1;
    }
    CBuffer* b = self->mPool ? self->mPool->Get(-1) : nullptr;
    if (!b) return -1;
    auto* to = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(to, 0, kPoolBufferBytes);
    memcpy(to, message, kRecordBytes);
    if (payloadLength) memcpy(to + kRecordBytes, payload, payloadLength);
    b->PayloadSet(kRecordBytes + payloadLength);
    ruzMsg msg{};
    msg.SetBuffers(0, 1, &b);
    const int rc = self->mPipe ? self->mPipe->Post(&msg, -1) : -1;
    b->Release(false, false);
    return rc;
}

void CVektClient::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    for (unsigned long n = 0; n < count; ++n) {
        CBuffer* b = buffers[n];
        if (!b) continue;
        sCDMediaBusManagerRecvBufMsg record;
        sVektSubPacket m{};
        const auto* from = static_cast<const uint8_t*>(b->BlockAddress(0));
        memcpy(&record, from, kRecordBytes);
        memcpy(&m, from + kRecordBytes, sizeof m);
        b->Release(false, false);

        SapInfo* user = FindUser(m.userId, record.sap);
        if (!user || !user->recvCb) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("ERROR: Could find VEKT user SAP service\n");
            continue;
        }
        const uint32_t type = m.cmd;
        if (type < CVEKT_SUB_PACKET_GET_DESCRIPTION_DONE || type > CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE) {
            CLogger::Print("ERROR: VektClient cmd %d not expected\n", static_cast<int>(type));
            continue;
        }
        if (type == CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE) {
            // Its user heard of the time-out already.
            if (!UntrackCall(m, record.sap)) {
                CLogger::Print("WRN: %s: call done for program %u after its time-out dropped\n", Name(),
                               m.builtinProgramId);
                continue;
            }
            Answered();
            sVektIpcProgramCallParam done{};
            done.bufNbr = record.count > kVektCallBuffers ? kVektCallBuffers : record.count;
            for (uint32_t i = 0; i < kVektCallBuffers; ++i) {
                done.address[i] = record.address[i];
                done.size[i] = record.size[i];
                done.handle[i] = record.item[i];
            }
            done.message = m;
            user->recvCb(&done, sizeof done, user->context);
            ++mAnswers[3];
            continue;
        }
        BuiltinProgramItem* p = nullptr;
        for (BuiltinProgramItem& e : mPrograms)
            if (e.builtinProgramId == m.builtinProgramId && e.sapId == record.sap && e.address) p = &e;
        const uint32_t pendingBit = type == CVEKT_SUB_PACKET_GET_DESCRIPTION_DONE ? kDescPending
                                    : type == CVEKT_SUB_PACKET_LOAD_PROGRAM_DONE  ? kLoadPending
                                                                                  : kUnloadPending;
        // A late answer (its request timed out) leaves the count to the
        // requests still out, and its waiters were released already.
        const bool wasPending = p && (p->state & pendingBit);
        if (wasPending) Answered();
        if (!p) {
            CLogger::Print("%s(%p) Couldn't find builtinProgramId %d !!!\n", Name(), static_cast<void*>(this),
                           static_cast<int>(m.builtinProgramId));
        } else {
            const bool refused = m.status != kVektStatusDone;
            uint32_t low;
            if (type == CVEKT_SUB_PACKET_LOAD_PROGRAM_DONE)
                low = refused ? ((p->state & kValid) | kLoadFailed) : (kValid | kLoaded);
            else if (type == CVEKT_SUB_PACKET_GET_DESCRIPTION_DONE) low = refused ? kDescFailed : kValid;
            else low = p->state & kValid;
            if (refused)
                CLogger::Print("WRN: %s: program %u refused request %u\n", Name(), m.builtinProgramId, type + 4);
            p->state = (p->state & ~0x7Fu) | low;
            if (wasPending) ReleaseWaiters(*p);
        }
        ++mAnswers[type - CVEKT_SUB_PACKET_GET_DESCRIPTION_DONE];
    }
}
