#include "neural/exeloop/exe_loop.h"

#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

CVektEngineExeLoop* CVektEngineExeLoop::mInstance;
bool CVektEngineExeLoop::dbgEventPrintOn;
CVektGraphEngine* CVektGraphEngine::instance;

CVektEngineExeLoop* CVektEngineExeLoop::CreateVektEngine(const char* name, CObject* parent, int priority,
                                                         CVektHWState&) {
    DEVICE_ASSERT(mInstance == nullptr);
    mInstance = LoadVektEngine(name, parent, priority, kMaxPriorityNbr, kMaxJobNbr, kMaxClientNbr, kMaxQueueDepth,
                               kMaxUserRequest);
    return mInstance;
}

CVektEngineExeLoop::CVektEngineExeLoop(const char* name, CObject* parent, int priority, uint32_t maxPriorityNbrIn,
                                       uint32_t maxJobNbrIn, uint32_t maxClinetNbrIn, uint32_t avgQueueDepthIn,
                                       uint32_t maxUserRequestIn)
    : CFilter(name, parent, priority, 1, 1, 0),
      maxUserRequest(maxUserRequestIn),
      maxPriorityNbr(maxPriorityNbrIn),
      maxJobNbr(maxJobNbrIn),
      maxClinetNbr(maxClinetNbrIn),
      avgQueueDepth(avgQueueDepthIn),
      priorityQCount(maxPriorityNbrIn * maxClinetNbrIn),
      jobQCount(maxJobNbrIn * maxClinetNbrIn),
      clientInfo(nullptr),
      clientPool(nullptr) {
    DEVICE_ASSERT(maxPriorityNbr <= 8);
    DEVICE_ASSERT(maxJobNbr <= 512);
    DEVICE_ASSERT(maxClinetNbr <= 2);
    DEVICE_ASSERT(avgQueueDepth <= 32);
    DEVICE_ASSERT(maxUserRequest <= (8 * 32 * 2));
    clientInfo = static_cast<sClientInfo*>(_ruzCalloc(maxClinetNbr ? maxClinetNbr : 1, sizeof(sClientInfo)));
    DEVICE_ASSERT(clientInfo);
    clientPool = new CIndexPool(maxClinetNbr);
    DEVICE_ASSERT(clientPool);
    ruzMutexInit(&clientMutex);
}

CVektEngineExeLoop::~CVektEngineExeLoop() {
    delete clientPool;
    _ruzFree(clientInfo);
    if (mInstance == this) mInstance = nullptr;
}

int CVektEngineExeLoop::SendHWRequest(uint32_t, _sEngineRequest*, uint32_t, uint32_t) {
    DEVICE_ASSERT(0);
    return -1;
}
int CVektEngineExeLoop::SendAbortRequest(uint32_t, uint32_t) {
    DEVICE_ASSERT(0);
    return -1;
}
int CVektEngineExeLoop::SendSecureModeRequest(uint32_t) {
    DEVICE_ASSERT(0);
    return -1;
}

uint32_t CVektEngineExeLoop::RegisterClient(uint32_t jobCount, uint32_t priorityCount, VektEngineCallback callback) {
    if (jobCount > maxJobNbr) {
        CLogger::Print("jobCount(%d) should <= maxJobNbr(%d)\n", jobCount, maxJobNbr);
        DEVICE_ASSERT(jobCount <= maxJobNbr);
    }
    DEVICE_ASSERT(priorityCount <= maxPriorityNbr);
    if (clientPool->Count() == 0) {
        CLogger::Print("exceed max client count %d\n", maxClinetNbr);
        DEVICE_ASSERT(clientPool->Count() != 0);
    }
    CScopedLock lock(&clientMutex);
    const unsigned long id = clientPool->Get();
    DEVICE_ASSERT(id != CIndexPool::kNone);
    DEVICE_ASSERT(!clientInfo[id].valid);
    clientInfo[id] = {1, jobCount, priorityCount, callback};
    return static_cast<uint32_t>(id);
}

uint32_t CVektEngineExeLoop::UnregisterClient(uint32_t userId) {
    DEVICE_ASSERT(userId < maxClinetNbr);
    CScopedLock lock(&clientMutex);
    DEVICE_ASSERT(clientInfo[userId].valid);
    clientInfo[userId] = {};
    clientPool->Return(userId);
    return userId;
}

// Clients register before requests flow and unregister after they stop, so
// the entry is read without the mutex.
VektEngineCallback CVektEngineExeLoop::GetCBFunc(uint32_t userId) const {
    DEVICE_ASSERT(userId < maxClinetNbr);
    DEVICE_ASSERT(clientInfo[userId].valid);
    return clientInfo[userId].callback;
}

// ---- engine client ----
CVektEngineClient::CVektEngineClient(const char* name, CObject* parent, uint32_t jobCount, uint32_t priorityCount,
                                     VektEngineCallback callback)
    : CObject(name, parent), exeLoop(CVektEngineExeLoop::mInstance), userId(CVektEngineExeLoop::kInvalidUser) {
    DEVICE_ASSERT_TEXT(exeLoop, "mInstance");
    userId = exeLoop->RegisterClient(jobCount, priorityCount, callback);
    DEVICE_ASSERT(userId != (uint32_t)(-1));
}

CVektEngineClient::~CVektEngineClient() {
    if (exeLoop && userId != CVektEngineExeLoop::kInvalidUser) exeLoop->UnregisterClient(userId);
}

bool CVektEngineClient::Request(_sEngineRequest* request, uint32_t jobId, uint32_t priority) {
    return exeLoop->SendHWRequest(userId, request, jobId, priority) == 0;
}

int CVektEngineClient::RequestAbort(uint32_t processId) {
    exeLoop->SendAbortRequest(userId, processId);
    return 1;
}

// ---- graph engine ----
int CVektGraphEngine::sendGraphEngineReq(_sEngineRequest* request) {
    if (!instance || !request) {
        RUZ_ERR(__FILE_NAME__, "no graph engine: request refused");
        return -1;
    }
    return instance->Post(1, request, sizeof *request);
}

int CVektGraphEngine::sendGraphEngineAbort(uint32_t programId, uint32_t processId, uint32_t callType) {
    if (!instance) {
        RUZ_ERR(__FILE_NAME__, "no graph engine: abort refused");
        return -1;
    }
    const uint32_t words[3] = {programId, processId, callType};
    return instance->Post(3, words, sizeof words);
}

// ---- hardware state ----
CVektHWState::CVektHWState(const char* name, CObject* parent, uint32_t banks, uint32_t sections)
    : CObject(name, parent), nbrOfBanks(banks), nbrOfSections(sections), sectionState(nullptr), bankState(nullptr) {
    DEVICE_ASSERT_TEXT(banks, "nbrOfBanksIn");
    DEVICE_ASSERT_TEXT(sections, "nbrOfSectionsIn");
    sectionState = static_cast<sEntry*>(_ruzMalloc(sizeof(sEntry) * sections));
    DEVICE_ASSERT(__null != sectionState);
    bankState = static_cast<sEntry*>(_ruzMalloc(sizeof(sEntry) * sections * banks));
    DEVICE_ASSERT(__null != bankState);
    for (uint32_t i = 0; i < sections; ++i) sectionState[i] = {0, kUnknown};
    for (uint32_t i = 0; i < sections * banks; ++i) bankState[i] = {0, kUnknown};
    ruzMutexInit(&mutex);
}

CVektHWState::~CVektHWState() {
    _ruzFree(bankState);
    _ruzFree(sectionState);
}

void CVektHWState::Info() const {
    CObject::Info();
    for (uint32_t s = 0; s < nbrOfSections; ++s) CLogger::Print("sectionState[%d] = %d\n", s, sectionState[s].state);
    for (uint32_t s = 0; s < nbrOfSections; ++s)
        for (uint32_t b = 0; b < nbrOfBanks; ++b) CLogger::Print("bankState[%d][%d] = %d\n", s, b, Bank(s, b).state);
}
