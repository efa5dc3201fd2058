#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace {

constexpr unsigned long kStackWords = 4096;

// The arguments record the filters read: channel at 0, id at 16, value at 20.
struct sPropertyCommand {
    uint64_t channel;
    uint64_t immediate;
    uint32_t id;
    uint32_t value;
};

bool ready() {
    if (CVektClient::Ready()) return true;
    RUZ_ERR(__FILE__, "vektclient not ready\n");
    return false;
}

// Up to the bound: a refused, failed or timed-out request is tried again
// after 3 ms.
template <typename Request>
bool retried(Request request, const CVektModelInfo& model, const char* what) {
    for (unsigned tries = 0; tries < kNetInitTries; ++tries) {
        if (request() == 0) return true;
        if (CVektClient::instance && CVektClient::instance->DbgLevel() >= kDbgLevelTrace)
            CLogger::Print("%s Model %d, waiting for 3ms\n", what, static_cast<int>(model.builtinProgramId));
        ZIV_scheduler_pause(kNetInitPauseUs);
    }
    RUZ_ERR(__FILE__, "Net %d: %s failed %u times\n", static_cast<int>(model.builtinProgramId), what, kNetInitTries);
    return false;
}

}  // namespace

namespace dcn_runner {

int NetInitialize(CVektModelInfo& model, RecvCb recvCb, void* context, DownCb downCb, const char* versionPrefix,
                  bool registerUser) {
    if (!ready()) return -1;
    CVektClient* client = CVektClient::instance;
    const uint32_t id = model.builtinProgramId;
    if (id >= kVektPrograms) {
        RUZ_ERR(__FILE__, "Net %u: no such built-in program\n", id);
        return -1;
    }
    if (registerUser && client->RegIpcSapCallBack(model.userId, 0, recvCb, context, downCb) != 0) return -1;
    memset(&model.description, 0, sizeof model.description);
    if (!retried([&] { return client->GetProgramDescription(model.userId, 0, id, &model.description); }, model,
                 "GetProgramDescription"))
        return -1;
    const uint32_t version = model.description.version;
    if (version != kVektModelContracts::versions[id])
        CLogger::Print("%sNet %d Ver. mismatch 0x%x (need) vs. 0x%x (get)\n", versionPrefix, static_cast<int>(id),
                       kVektModelContracts::versions[id], version);
    if (!retried([&] { return client->LoadProgram(model.userId, 0, id, &model.context); }, model, "LoadProgram"))
        return -1;
    InfoProgramDesc(model.description, model, 0);
    return 0;
}

int NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model, const CVektSharedMemoryHandle& shared,
                 unsigned index) {
    if (!ready()) return -1;
    if (index >= kNetCalls || model.builtinProgramId >= kVektPrograms) {
        RUZ_ERR(__FILE__, "Net %u: call index %u outside the tables\n", model.builtinProgramId, index);
        return -1;
    }
    const uint32_t payload[2] = {static_cast<uint32_t>(key), frame.frameTag};
    frame.postProc.SetData(0, sizeof payload, payload);
    frame.callTimeCode = IspTimeCodeGet();
    sVektIpcProgramCallParam& call = frame.callParam[index];
    memset(&call, 0, sizeof call);
    uint32_t n = VektIoBufferCount(model.description);
    if (n > kNetIoBuffersSent) n = kNetIoBuffersSent;
    call.bufNbr = 1 + n;
    const sVektProcedureDesc& proc = model.description.procedures[0];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t type = proc.buffers[i].type;
        uint64_t address = 0;
        if (type == 2) address = frame.sharedAddress;
        else if (type == 1 && index < kNetNetworks) address = frame.outputAddress[index];
        else if (type == 0 && index < kNetNetworks) address = frame.inputAddress[index];
        call.address[1 + i] = address;
        call.size[1 + i] = proc.buffers[i].size;
        call.handle[1 + i] = shared.handle;
    }
    call.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    call.message.userId = model.userId;
    call.message.size = kVektMessageBytes;
    call.message.builtinProgramId = model.builtinProgramId;
    call.message.callTag = CallTag(key, frame.frameTag);
    CVektClient::instance->CallProcedure(model.userId, 0, model.builtinProgramId, &call);
    return 0;
}

}  // namespace dcn_runner

// ---- the bases ----

CDcnProc::CDcnProc(const char* name, CObject* parent, int priority, unsigned long word, unsigned long channels,
                   unsigned long inputs, unsigned long outputs, unsigned long pools)
    : CMultiFilter(name, parent, priority, channels, 1, inputs, channels, 1, outputs, pools), mWord(word) {}

int CDcnProc::PropertyWrite(unsigned long channel, unsigned id, unsigned value) {
    sPropertyCommand p{channel, 1, id, value};
    return Command(PropertyCommand(), &p, sizeof p, -1);
}

CDcnProcKusk::CDcnProcKusk(const char* name, CObject* parent, int priority, unsigned long word, unsigned long channels)
    : CDcnProc(name, parent, priority, word, channels, 4, 2, 1) {
    mSemaphore = ruzPooledSemaphoreTake();
    if (mSemaphore && CSignalPool::instance) CSignalPool::instance->Acquire();
    volatile unsigned long* sems[1] = {mSemaphore};
    Spawn(kStackWords, mSemaphore ? 1 : 0, sems, true);
    Setup();
    mPostProcPipe = new CPipe("PostProcPipe", this, kPostProcDepth);
    if (mPostProcPipe && channels > kPipeChannel) {
        BindInput(kPipeChannel, 0, kPipeInput, mPostProcPipe);
        mPostProcInput = InputIndexGet(kPipeChannel, 0, kPipeInput);
    }
    mContexts = new CIndexPool(kContexts);
    if (mContexts) mContexts->Reset();
    memset(&mRunState, 0, sizeof mRunState);
}

CDcnProcKusk::~CDcnProcKusk() {
    delete mContexts;
    mContexts = nullptr;
    if (mPostProcPipe && BindInput(kPipeChannel, 0, kPipeInput, nullptr) < 0 && DbgLevel() >= kDbgLevelError)
        CLogger::Print("BindInput failed\n");
    TearDown();
    delete mPostProcPipe;
    mPostProcPipe = nullptr;
}

void CDcnProcKusk::DataProcessor(unsigned long, unsigned long length, void* payload) {
    if (!payload || length < sizeof(uint32_t)) return;
    uint32_t key;
    memcpy(&key, payload, sizeof key);
    if (PostProcessor(key) < 0 && DbgLevel() >= kDbgLevelError) CLogger::Print("Net post-processing failed\n");
}

int CDcnProcKusk::CmdProcessor(unsigned long type, unsigned long length, unsigned long, void* payload) {
    if (type == 1) CmdPropertyWrite(this, 1, length, payload);
    else if (type == 2) CmdAuxiliary(this, 2, length, payload);
    else CLogger::Print("DCN Unrecognized CMD\n");
    return 0;
}

void CDcnProcKusk::ChannelStarted(unsigned long channel) {
    memset(&mRunState, 0, sizeof mRunState);
    CDcnProc::ChannelStarted(channel);
}

unsigned long CDcnProcKusk::PostProcContextAcquire() { return mContexts ? mContexts->Get() : CIndexPool::kNone; }

int CDcnProcKusk::PostProcContextReturn(unsigned long index) { return mContexts ? mContexts->Return(index) : -1; }

long CDcnProcKusk::PostProcContextOutstanding() const {
    if (!mContexts) {
        CLogger::Print("DCN: context pool not init.\n");
        return -1;
    }
    return static_cast<long>(mContexts->InUse());
}

int CDcnProcKusk::NetInitialize(CVektModelInfo& model, dcn_runner::RecvCb recvCb, void* context,
                                dcn_runner::DownCb downCb) {
    return dcn_runner::NetInitialize(model, recvCb, context, downCb, "WRN: ");
}

int CDcnProcKusk::NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model,
                               const CVektSharedMemoryHandle& shared, unsigned index) {
    return dcn_runner::NetProcessor(frame, key, model, shared, index);
}

void CDcnProcKusk::NetProcDone(void* record, unsigned length, void* filter) {
    auto* self = static_cast<CDcnProcKusk*>(filter);
    if (!self || !record || length < sizeof(sVektIpcProgramCallParam)) return;
    sVektIpcProgramCallParam call;
    memcpy(&call, record, sizeof call);
    ++self->mRunState.callsDone;
    const uint32_t id = call.message.builtinProgramId;
    FrameContext* frame = self->ctxs(call.message.callTag >> 16);
    if (!frame || id >= kVektPrograms) return;
    if (call.message.status != kVektStatusDone && self->DbgLevel() >= kDbgLevelError)
        CLogger::Print("ERR: Net %u ended with status %d\n", id, static_cast<int>(call.message.status));
    frame->doneTimeCode = IspTimeCodeGet();
    frame->netDone[id] = 1;
    const uint32_t n = frame->netCount > kNetNetworks ? kNetNetworks : frame->netCount;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = frame->netProgramId[i];
        if (p >= kVektPrograms || !frame->netDone[p]) return;
    }
    if (!self->mPostProcPipe || self->mPostProcPipe->Post(&frame->postProc, -1) != 0)
        CLogger::Print("Dcn post processing pipe full\n");
}

int CDcnProcRidez::NetInitialize(CVektModelInfo& model, dcn_runner::RecvCb recvCb, void* context,
                                 dcn_runner::DownCb downCb, bool registerUser) {
    return dcn_runner::NetInitialize(model, recvCb, context, downCb, "ERR: ", registerUser);
}

int CDcnProcRidez::NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model,
                                const CVektSharedMemoryHandle& shared, unsigned index) {
    return dcn_runner::NetProcessor(frame, key, model, shared, index);
}
