#include "encoder/flow/flow_controller.h"

#include <string.h>

#include <initializer_list>

#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/chip_config.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/pipe_managers.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"

using namespace orvo_cmd;

namespace {

constexpr uint32_t kNotificationTag = 0x4D495343u;  // 'MISC'
constexpr int kPipeDepth = 10;
constexpr unsigned long kFsmQueue = 10;
constexpr int kFsmDebugLevel = kDbgLevelError;
constexpr unsigned long kStitchingPriority = 1, kStitchingStack = 4096;

volatile unsigned long* takeSemaphore() {
    if (CSignalPool::instance) CSignalPool::instance->Acquire();
    return CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
}
void giveSemaphore(volatile unsigned long*& s) {
    if (!s) return;
    ZIV_semaphore_try(ruzSemaphore(s));
    CSemaphorePool::instance->Return(s);
    if (CSignalPool::instance) CSignalPool::instance->Return();
}

}  // namespace

extern const sCFSMElem kOrvoFsmLrme[], kOrvoFsmPipe[], kOrvoFsmTranscode[];

CFlowControllerBase::CFlowControllerBase(const char* name, CObject* parent, int priority, unsigned long stack,
                                         CChannelManager* io, unsigned long ioIndex, CChannelManager* t2h,
                                         unsigned long t2hIndex)
    : CController(name, parent, priority, false, io, ioIndex, t2h, t2hIndex),
      mIo(io),
      mIoIndex(ioIndex),
      mT2h(t2h),
      mT2hIndex(t2hIndex),
      mControllerPriority(priority) {
    if (mDebugPrint)
        CLogger::Print(" + CFlowControllerBase::CFlowControllerBase: uCOrvoCmd:%lu, %d, uCOrvoNotification:%lu, %d\n",
                       0x20000ul, 0x20000, 256ul, 256);
    for (ClientSlot& s : mSlots) s.lrmeIdle = s.pipeIdle = s.transcodeIdle = 1;
    for (EncCmdBufPool& p : mPools) p.top = -1;
    mCmdBuffers = static_cast<uint8_t(*)[kPoolBuffers][kCmdBufferBytes]>(
        _ruzCalloc(kClients, sizeof(uint8_t[kPoolBuffers][kCmdBufferBytes])));
    if (CSharedMemory::instance)
        mNotifications = static_cast<uint8_t*>(CSharedMemory::instance->Malloc(
            orvo_notify::kBlockBytes, kNotificationTag, nullptr, nullptr, 0, __FILE__, __LINE__));
    const sCFSMElem* tables[3] = {kOrvoFsmLrme, kOrvoFsmPipe, kOrvoFsmTranscode};
    const char* names[3] = {"FSMLRME", "FSMPIPE", "FSMTRANSCODE"};
    for (int i = 0; i < 3; ++i) {
        char label[32];
        mMachines[i] = CFSM::instance ? CFSM::instance->Create(tables[i], NameAppend(label, names[i]), this, kStageIdle,
                                                               kFsmQueue, 0, kFsmDebugLevel)
                                      : nullptr;
    }
    mConfig = CConfigOrvo::Create(ChipIDGet(), this);
    mTunables = TunableManager::Create(ChipIDGet(), this);
    for (uint32_t i = 0; i < kClients; ++i) {
        char label[32];
        mPipes[i].index = i;
        mPipes[i].semaphore = takeSemaphore();
        mPipes[i].pipe = new CPipe(NameAppend(label, "NotifCh", static_cast<int>(i)), this, kPipeDepth);
        if (mPipes[i].pipe) {
            mPipes[i].pipe->AttachSemaphore(mPipes[i].semaphore);
            mPipes[i].pipe->AttachFilter(this);
        }
        mWait[i] = mPipes[i].semaphore;
    }
    for (uint32_t i = kClients; i < kWaitList; ++i) mWait[i] = takeSemaphore();
    mStitchingSems[0] = takeSemaphore();
    mStitchingSems[1] = takeSemaphore();
    mStitchingJob.semaphores[0] = mStitchingSems[0];
    mStitchingJob.semaphores[1] = mStitchingSems[1];
    mStitchingJob.flags = &mStitchingFlags;
    if (CSignalPool::instance) CSignalPool::instance->Acquire();
    mStitchingLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mStitchingJob.lock = mStitchingLock;
    if (CTaskPool::instance && mStitchingSems[0] && mStitchingSems[1])
        mStitchingTask = CTaskPool::instance->Spawn("StitchingTask", kStitchingPriority, kStitchingStack,
                                                    &stitchingTask, &mStitchingJob, true);
    mQueue = new CORVOPriorityQueue(mDebugPrint);
    const bool ready = mCmdBuffers && mNotifications && mQueue && mMachines[0] && mMachines[1] && mMachines[2];
    if (!ready) CLogger::Print("ORVO ERROR: %s: construction incomplete\n", name);
    // Once asked to spawn, the base holds the wait list (a spawn that fails
    // late has copied it too), and returns it to its pools at the end.
    mWaitListHanded = ready;
    mConstructed = ready && Spawn(stack, kWaitList, mWait, true) == 0;
    if (mDebugPrint) CLogger::Print("- CFlowControllerBase::CFlowControllerBase\n");
}

CFlowControllerBase::~CFlowControllerBase() {
    EndTask();  // its task serves with the members freed below
    for (NotifPipe& p : mPipes) {
        if (p.pipe) {
            p.pipe->AttachFilter(nullptr);
            p.pipe->AttachSemaphore(nullptr);
            delete p.pipe;
        }
        p.pipe = nullptr;
    }
    // The wait list is drained; a list the base holds goes back to its
    // pools with the base, so only one never handed is returned here.
    for (volatile unsigned long*& s : mWait) {
        if (s && mWaitListHanded) ZIV_semaphore_try(ruzSemaphore(s));
        else giveSemaphore(s);
    }
    for (NotifPipe& p : mPipes) p.semaphore = nullptr;
    if (mStitchingTask) {
        CTaskPool::instance->Terminate(mStitchingTask);
        ZIV_semaphore_signal(ruzSemaphore(mStitchingSems[0]));
    }
    if (mStitchingLock) {
        CResourcePool::instance->Return(mStitchingLock);
        if (CSignalPool::instance) CSignalPool::instance->Return();
    }
    giveSemaphore(mStitchingSems[0]);
    giveSemaphore(mStitchingSems[1]);
    for (void*& m : mMachines)
        if (m && CFSM::instance) CFSM::instance->Delete(m);
    if (mNotifications && CSharedMemory::instance) CSharedMemory::instance->Free(mNotifications);
    // What the configurations made goes too: the interrupt manager gives its
    // lines back, and the micro-CPU controller is freed even when a later
    // configuration turned the micro-CPUs off.
    delete mIsr;
    mIsr = nullptr;
    delete mMcpu;
    mMcpu = nullptr;
    delete mQueue;
    delete mConfig;
    delete mTunables;
    _ruzFree(mCmdBuffers);
}

const char* CFlowControllerBase::CmdStringGet(uint32_t id) {
    const char* name = GetString_eCOrvoCmdID(id);
    if (name) return name;
    if (DbgLevel() >= kDbgLevelError)
        CLogger::Error("ERR: ", "CFlowControllerStrings", 29, "ID 0x%x not supported!", id);
    return "UNKNOWN CMD";
}

CORVOControllerBase* CFlowControllerBase::ClientController(uint32_t clientId) const {
    const int i = mQueue ? mQueue->GetClientIndexFromID(clientId) : -1;
    return i < 0 ? nullptr : mSlots[i].controller;
}

// ---- commands ----

// Everything a command's later steps read is taken before the command
// goes back to the host: the header and the small payloads, and an
// encode's copy into its client's pool.
void CFlowControllerBase::Take(const uint8_t* message, uint32_t length) {
    memset(&mTaken, 0, sizeof mTaken);
    mTaken.length = length;
    memcpy(mTaken.head, message, length < sizeof mTaken.head ? length : sizeof mTaken.head);
    const uint32_t need = OrvoCommandMinBytes(mCurrentId);
    mTaken.refused = need && length < need;
    if (mTaken.refused)
        CLogger::Print("ORVO ERROR: %s of %u bytes is shorter than its %u\n", CmdStringGet(mCurrentId), length, need);
    if (!mTaken.refused && (mCurrentId == CORVO_CMD_AVC_ENCODE || mCurrentId == CORVO_CMD_HEVC_ENCODE))
        mTaken.poolCopy = TakeEncode(mCurrentId, message, length);
}

int CFlowControllerBase::CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) {
    auto* msg = static_cast<uint8_t*>(message);
    const uint32_t room = replyLength;
    replyLength = 0;  // the acknowledgement below is the only answer on "IO"
    if (length < kCmdStatus + 2 || room < kCmdStatus + 2) {
        CLogger::Print("ORVO ERROR: command of %u bytes (room %u) has no header\n", length, room);
        Post(msg, room < length ? room : length);
        ProcessQueue();
        return 0;
    }
    mCurrentId = orvoGet16(msg, kCmdId);
    ++mCommandCount;
    orvoPut16(msg, kCmdStatus, 0);
    Take(msg, length);
    const bool known = mCurrentId >= CORVO_CMD_CONFIG && mCurrentId <= CORVO_CMD_POWERDOWN;
    if (mDebugPrint)
        CLogger::Print("#### ORVO CODEC [%d] CMD = %#04x [%s]\n", int(TakenClient()), mCurrentId,
                       CmdStringGet(mCurrentId));
    if (mDebugPrint && known && mCurrentId != CORVO_CMD_RESET && mCurrentId != CORVO_CMD_POWERDOWN)
        CLogger::Print("CMD = %#04x [%s]\n", mCurrentId, CmdStringGet(mCurrentId));
    if (!known || mTaken.refused) orvoPut16(msg, kCmdStatus, kOrvoCmdStatusRefused);
    Post(msg, room);
    if (known) Handle(mCurrentId, msg);
    ProcessQueue();
    return 0;
}

void CFlowControllerBase::Handle(uint16_t id, uint8_t* message) {
    if (mTaken.refused) {
        NotifyFailedAnswer(id, TakenClient(), TakenPlane());
        if (mTaken.poolCopy) PoolReturnFor(TakenClient(), mTaken.poolCopy);
        return;
    }
    switch (id) {
        case CORVO_CMD_CONFIG: ProcessConfig(); break;
        case CORVO_CMD_START: ProcessStart(); break;
        case CORVO_CMD_RESET: break;
        case CORVO_CMD_AVC_INIT:
        case CORVO_CMD_HEVC_INIT: ProcessInitCmd(id, message); break;
        case CORVO_CMD_AVC_ENCODE:
        case CORVO_CMD_HEVC_ENCODE: ProcessEncode(id); break;
        case CORVO_CMD_ORVO_FLUSH: ProcessFlush(); break;
        case CORVO_CMD_STOP: ProcessStop(); break;
        case CORVO_CMD_COMPLETE: ProcessComplete(); break;
        case CORVO_CMD_POWERDOWN:
            if (mDebugPrint) CLogger::Print("+ CFlowControllerBase::ProcessPowerDown thread:%d\n", 0);
            CEnvironment::instance->Shutdown();
            break;
        default: break;
    }
}

void CFlowControllerBase::ProcessConfig() {
    const uint8_t* c = mTaken.head;
    for_fastSim = c[kFastSim] != 0;
    useMcpu = c[kUseMcpu] != 0;
    pipeTranscodeOverlap = c[kPipeXcodeOverlap] != 0 && !(for_fastSim && TakenCodec() == kOrvoCodecHevc);
    lrmeOverlap = c[kLrmeOverlap] != 0;
    clockGatingBase = orvoGet32(c, kClockGatingBase);
    mOptions[0] = c[kOption1];
    mOptions[1] = c[kOption2];
    if (mIo) mIo->DoorBellCadenceSet(orvoGet32(c, kIoCadenceUs));
    if (mT2h) mT2h->DoorBellCadenceSet(orvoGet32(c, kT2hCadenceUs));
    CreateClient(TakenClient(), TakenCodec());
    if (!mQueue->Enqueue(TakenClient(), mCommandCount, CORVO_CMD_CONFIG, nullptr, nullptr, TakenPlane())) {
        CLogger::Print("Failed to enqueue CORVO_CMD_CONFIG\n");
        Notify(CORVO_CMD_CONFIG_DONE, TakenClient(), TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    // The interrupt manager and the micro-CPU controller are made once and
    // kept for every later configuration.
    if (!mIsr) mIsr = PipeISRManagerCreate("OrvoPipeISRManager", mControllerPriority + 2);
    if (!for_fastSim && useMcpu) {
        if (!mMcpu) mMcpu = McpuControllerCreate("McpuController", mControllerPriority + 2);
        if (mMcpu) mMcpu->Init(TakenCodec() == kOrvoCodecAvc);
    }
}

void CFlowControllerBase::ProcessStart() {
    if (CreateClient(TakenClient(), TakenCodec()) != 0) {
        Notify(CORVO_CMD_START_DONE, TakenClient(), TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    if (!for_fastSim && useMcpu && mMcpu) mMcpu->Init(TakenCodec() == kOrvoCodecAvc);
    Notify(CORVO_CMD_START_DONE, TakenClient(), TakenPlane(), NOTIFY_STATUS_OK);
}

// The init command stays in the host's buffer until its INIT_DONE: the
// driver keeps that buffer untouched meanwhile (docs/encovo.md).
void CFlowControllerBase::ProcessInitCmd(uint16_t id, uint8_t* message) {
    const bool avc = id == CORVO_CMD_AVC_INIT;
    const uint32_t client = TakenClient();
    const uint32_t params = avc ? kAvcClientParams : kHevcClientParams;
    mQueue->SetClientPriority(client, static_cast<int32_t>(orvoGet32(message, params)));
    ClientSlot* slot = Slot(client);
    if (!slot) {
        CLogger::Print(avc ? "Error: client is not registered: client_id: %d, CORVO_CMD_AVC_INIT!!!\n"
                           : "Error: client is not registered: client_id: %d, CORVO_CMD_HEVC_INIT!!!\n",
                       client);
        Notify(CORVO_CMD_INIT_DONE, client, TakenPlane(), NOTIFY_STATUS_NOT_REGISTERED);
        return;
    }
    if (slot->codec != (avc ? kOrvoCodecAvc : kOrvoCodecHevc)) {
        CLogger::Print("ORVO ERROR: %s for a client of the other codec: %d\n", CmdStringGet(id), client);
        Notify(CORVO_CMD_INIT_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
        return;
    }
    if (!mQueue->Enqueue(client, mCommandCount, id, message, nullptr, TakenPlane())) {
        CLogger::Print(avc ? "Error: failed to enqueue CORVO_CMD_AVC_INIT\n"
                           : "Error: failed to enqueue CORVO_CMD_HEVC_INIT\n");
        Notify(CORVO_CMD_INIT_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
    }
}

void CFlowControllerBase::ProcessStop() {
    const uint32_t client = TakenClient();
    if (!mQueue->IsClientRegistered(client)) {
        CLogger::Print("Error: client is not registered: client_id: %d, CORVO_CMD_STOP!!!\n", client);
        Notify(CORVO_CMD_STOP_DONE, client, TakenPlane(), NOTIFY_STATUS_NOT_REGISTERED);
        return;
    }
    if (!mQueue->Enqueue(client, mCommandCount, CORVO_CMD_STOP, nullptr, nullptr, TakenPlane())) {
        CLogger::Print("Error: Failed to enqueue CORVO_CMD_STOP\n");
        Notify(CORVO_CMD_STOP_DONE, client, TakenPlane(), NOTIFY_STATUS_FAILED);
    }
}

// ---- notifications ----

// The slot at the current index, cleared, with the fields every
// notification carries.
uint8_t* CFlowControllerBase::NotificationSlot(uint16_t id, uint32_t client, uint32_t plane) {
    uint8_t* n = mNotifications + mNotifyIndex * orvo_notify::kSlotBytes;
    memset(n, 0, orvo_notify::kSlotBytes);
    orvoPut16(n, orvo_notify::kId, id);
    orvoPut32(n, orvo_notify::kClientId, client);
    orvoPut32(n, orvo_notify::kPlaneNumber, plane);
    return n;
}

// Sent and waited for; the index moves on whatever the host did.
void CFlowControllerBase::SendSlot(uint8_t* n, uint32_t length) {
    uint32_t inOut = length;
    PostCmdSynchronous(n, length, inOut);
    mNotifyIndex = (mNotifyIndex + 1) % orvo_notify::kSlots;
}

void CFlowControllerBase::Notify(uint16_t id, uint32_t client, uint32_t plane, uint32_t status, uint32_t slice) {
    if (!mNotifications) return;
    uint8_t* n = NotificationSlot(id, client, plane);
    orvoPut32(n, orvo_notify::kStatus, status);
    uint32_t length = orvo_notify::kPlainBytes;
    if (id == CORVO_CMD_SLICE_DONE) {
        orvoPut32(n, orvo_notify::kSliceNumber, slice);
        length = orvo_notify::kSliceBytes;
    }
    if (mDebugPrint)
        CLogger::Print("Notify Driver for command completion: client: %d, command: %s, ERROR: 0x%08x\n", int(client),
                       CmdStringGet(id), status == NOTIFY_STATUS_OK ? 0 : status);
    SendSlot(n, length);
}

void CFlowControllerBase::NotifyComplete(uint32_t client, uint32_t plane, uint32_t frame, uint32_t queue,
                                         uint32_t status) {
    if (!mNotifications) return;
    uint8_t* n = NotificationSlot(CORVO_CMD_COMPLETE_DONE, client, plane);
    orvoPut32(n, orvo_notify::kCompleteFrame, frame);
    orvoPut32(n, orvo_notify::kCompleteQueue, queue);
    orvoPut32(n, orvo_notify::kCompleteStatus, status);
    SendSlot(n, orvo_notify::kCompleteBytes);
}

// The failed answer of a command that will never run.
void CFlowControllerBase::NotifyFailedAnswer(uint32_t cmdId, uint32_t client, uint32_t plane) {
    switch (cmdId) {
        case CORVO_CMD_CONFIG: Notify(CORVO_CMD_CONFIG_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_START: Notify(CORVO_CMD_START_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_AVC_INIT:
        case CORVO_CMD_HEVC_INIT: Notify(CORVO_CMD_INIT_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_AVC_ENCODE:
        case CORVO_CMD_HEVC_ENCODE: Notify(CORVO_CMD_ENCODE_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_ORVO_FLUSH: Notify(CORVO_CMD_FLUSH_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_STOP: Notify(CORVO_CMD_STOP_DONE, client, plane, NOTIFY_STATUS_FAILED); break;
        case CORVO_CMD_COMPLETE:
            NotifyComplete(client, plane, orvoGet32(mTaken.head, kCompleteFrame),
                           orvoGet32(mTaken.head, kCompleteQueue), NOTIFY_STATUS_FAILED);
            break;
        default: break;
    }
}

// ---- CFlowController ----

CFlowController::CFlowController(const char* name, CObject* parent, int priority, CChannelManager* io,
                                 unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex)
    : CFlowControllerBase(name, parent, priority, 0x30000, io, ioIndex, t2h, t2hIndex) {}

CORVOControllerBase* CFlowController::ControllerCreate(const char* name, int priority, uint32_t codec) {
    if (codec == kOrvoCodecHevc) return new CHEVCController(name, this, priority, 0x3000, mDebugPrint);
    if (codec == kOrvoCodecAvc) return new CAVCController(name, this, priority, 0x3000, mDebugPrint);
    CLogger::Print("[ERROR] Wrong CODEC Type!!\n");
    return nullptr;
}

void CFlowController::ControllerDelete(CORVOControllerBase* controller) { delete controller; }

CORVOPipeISRManager* CFlowController::PipeISRManagerCreate(const char* name, int priority) {
    return new CORVOPipeISRManager(name, this, priority, mDebugPrint, &mWait[12], &mStitchingFlags);
}

CORVOPipeMcpuController* CFlowController::McpuControllerCreate(const char* name, int priority) {
    return new CORVOPipeMcpuController(name, this, priority, mDebugPrint);
}

void CFlowController::PipeISRManagerDelete() {
    delete mIsr;
    mIsr = nullptr;
}

void CFlowController::McpuControllerDelete() {
    delete mMcpu;
    mMcpu = nullptr;
}

void CFlowController::SetPipeClockGating(uint32_t base, bool gate) {
    if (!mClockGatingSwitch) return;
    const uint32_t p = base;  // the pipe clock registers lie in the encoder window's bus range
    if (gate && !mClockGated) {
        for (uint32_t off : {16u, 24u, 0u, 8u}) orvo::Write32(p - orvo::kWindowBusBase + off, 0x304);
        CLogger::Print("CFlowController::SetPipeClockGating 0x304\n");
        mClockGated = true;
    } else if (!gate && mClockGated) {
        for (uint32_t off : {0u, 8u, 16u, 24u}) orvo::Write32(p - orvo::kWindowBusBase + off, 0x3FF);
        CLogger::Print("CFlowController::SetPipeClockGating 0x3FF\n");
        mClockGated = false;
    }
}
