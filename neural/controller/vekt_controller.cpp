/*
 * Runs the neural engine's controller: it builds the services the engine needs, drives power and
 * channels through two state-machine tables, and takes everything down again. Internal commands
 * become events of the controller's machine, whose callbacks make and delete the buffer pool
 * manager. Notifications take another path: a channel's semaphore leads SignalProcessor to the
 * pipe to read, and the message goes on to NotificationProcessor. The base constructor acquires
 * its resources in order of need and spawns the task halfway, so code the task reaches can meet
 * members that are still null. The destructor therefore ends the task before it frees anything.
 * The derived class fixes the channel count and the stack size and adds its own set-up around the
 * base.
 */
#include "neural/controller/vekt_controller.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"
#include "framework/timer/timer_manager.h"
#include "neural/calls/call_manager.h"
#include "neural/controller/commands.h"
#include "neural/exeloop/exe_loop.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/oslayer/oslayer.h"
#include "neural/power/power_control.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_manager.h"
#include "ziv/abort.h"
#include "ziv/semaphore.h"

namespace {

constexpr uint32_t kTagCcmd = 0x43434D44u;
constexpr int kFsmRing = 32, kFsmDebug = 10;

// Start-up has no recovery path: a missing resource stops the firmware
// with the condition's text.
void need(bool ok, const char* condition) {
    // The text is passed through "%s" so that a percent sign in a condition is not read as a
    // format. Some callers acquire a resource inside the condition, so the call must not be
    // compiled out.
    if (!ok) {
        CLogger::Assert("ASSERT: ", __FILE_NAME__, __LINE__, "%s", condition);
        ZIV_abort("%s", condition);
    }
}

void profile(const char* event) {
    // Events are dropped while there is no profiler; the constructor spawns the task before it
    // makes one.
    if (CTimeProfiler::instance) CTimeProfiler::instance->Profiling(event);
}

// Plain functions whose addresses the constructor hands to CTimeProfiler as its clock, its
// frequency and its conversion to microseconds.
unsigned long long timeCode() { return IspTimeCodeGet(); }
unsigned int frequency() { return IspTimestampFrequency(); }
unsigned int toUs(unsigned int ticks) { return ClockToMicroSecondConvert(ticks); }

// The environment calls its power hook with 0 going down and 1 back up.
void suspendHook(void* controller, int up) { CVEKTController::suspendWrapper(controller, up); }

}  // namespace

// ---- State machines ----
const sCFSMElem kVektControllerFsm[] = {
    ruzFsmHeader("VEKT"),
    ruzFsmState(0, nullptr),
    ruzFsmTransition(3, nullptr, 1, nullptr, &CVEKTController::PowerOnEvent),
    ruzFsmState(1, nullptr),
    ruzFsmTransition(2, nullptr, 1, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(1, nullptr, 1),
    ruzFsmTransition(0, nullptr, 3, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(4, nullptr, 0, nullptr, &CVEKTController::PowerOffEvent),
    ruzFsmState(3, nullptr),
    ruzFsmTransition(0, nullptr, 3, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(1, nullptr, 3, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(4, nullptr, 0, nullptr, &CVEKTController::PowerOffEvent),
    ruzFsmEnd(),
};

// In each transition the first number is the event and the third argument the next state. A
// channel leaves state 0 only by event 6, which sets it up. Events 4 and 5 are both commands and
// differ only in state 0, where 4 is refused and 5 is logged. As an example, events 6, 5, 0 and 2
// take a channel through states 1, 2, 4 and 3. Event 7 returns to state 0 from states 1 and 2;
// states 3 and 4 have no entry for it.
const sCFSMElem kVektChannelFsm[] = {
    ruzFsmHeader("VEKTCh"),
    ruzFsmState(0, nullptr),
    ruzFsmTransition(5, nullptr, 0, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(4, nullptr, 0, nullptr, &CVEKTController::ChannelCmdInvalid),
    ruzFsmTransition(1, nullptr, 0),
    ruzFsmTransition(6, nullptr, 1, nullptr, &CVEKTController::ChannelSetup),
    ruzFsmState(1, nullptr),
    ruzFsmTransition(3, nullptr, 1, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(5, nullptr, 2, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(4, nullptr, 2, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(1, nullptr, 1),
    ruzFsmTransition(0, nullptr, 4, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(7, nullptr, 0, nullptr, &CVEKTController::NoEvent),
    ruzFsmState(2, nullptr),
    ruzFsmTransition(3, nullptr, 1, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(5, nullptr, 2, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(4, nullptr, 2, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(1, nullptr, 2),
    ruzFsmTransition(0, nullptr, 4, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(7, nullptr, 0, nullptr, &CVEKTController::NoEvent),
    ruzFsmState(3, nullptr),
    ruzFsmTransition(1, nullptr, 2, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(0, nullptr, 4, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(5, nullptr, 3, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(4, nullptr, 3, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmState(4, nullptr),
    ruzFsmTransition(0, nullptr, 4),
    ruzFsmTransition(5, nullptr, 4, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(4, nullptr, 4, nullptr, &CVEKTController::ChannelCmd),
    ruzFsmTransition(2, nullptr, 3, nullptr, &CVEKTController::NoEvent),
    ruzFsmTransition(1, nullptr, 2, nullptr, &CVEKTController::NoEvent),
    ruzFsmEnd(),
};

// Runs on event 3 in state 0 of the controller's machine; the context is the controller given to
// Create.
int CVEKTController::PowerOnEvent(void* context) {
    auto* c = static_cast<CVEKTController*>(context);
    profile("POWER_ON");
    c->Print("[%s] POWERON (this=%p)\n", c->Name(), static_cast<void*>(c));
    // PowerOffEvent deletes the manager and clears the pointer, so each power-on after a power-off
    // makes a new one, and one that still exists is kept.
    if (!c->mBufferManager) {
        char name[32];
        c->mBufferManager = new CBufferPoolDynamicManagerSynch(
            c->NameAppend(name, "PoolMan"), c, c->mControllerPriority - 16, c->mH2tBuf, c->mH2tBufIndex, c->mT2hBuf,
            c->mT2hBufIndex, kVektBufferPoolsPerChannel * kVektChannels, c->mFlag2);
    }
    profile("DYNPOOL_CREATED");
    c->mStreamController = nullptr;
    // Counts to kVektChannels while the array has mCount entries, so the constructor must not be
    // given fewer channels than that. CVektControllerKusk passes exactly kVektChannels.
    for (uint32_t i = 0; i < kVektChannels; ++i) {
        c->mChDescr[i].index = i;
        c->mChDescr[i].controller = c;
        c->mChDescr[i].spare = 0;
    }
    c->Print("[%s] CTRL READY\n", c->Name());
    profile("CTRL_READY");
    // mRpc can still be null here, since the constructor makes it after spawning the task.
    if (c->mRpc) c->mRpc->TracePost2Host(0, 0);
    return 0;
}

int CVEKTController::PowerOffEvent(void* context) {
    auto* c = static_cast<CVEKTController*>(context);
    c->ControllerDelete(c->mStreamController);
    delete c->mBufferManager;
    // Cleared so that the next PowerOnEvent makes a new manager and the destructor does not delete
    // this one twice.
    c->mBufferManager = nullptr;
    return 0;
}

// Logs the command held in mCurId; the context is the channel's descriptor, which leads back to
// the controller. It does no work of the command itself.
int CVEKTController::ChannelCmd(void* d) {
    auto* ch = static_cast<sChannelDescr*>(d);
    CVEKTController* c = ch->controller;
    const uint64_t before = IspTimeCodeGet();
    // A frequency of 0 is replaced by 1 to keep the divisions below defined; the printed times are
    // then plain ticks. At 1,000,000 ticks a second, 2,500,000 ticks print as 2.500000.
    const uint32_t f = IspTimestampFrequency() ? IspTimestampFrequency() : 1;
    c->Print("[%s: %.6f] CH = %zx CMD = %#04x [%s]\n", c->Name(), double(before) / f, size_t(ch->index), c->mCurId,
             c->CmdStringGet(c->mCurId));
    // Goes straight to the trace buffer and not through Print, so it depends on the trace bit of
    // the debug level and not on mPrintFlag. The delta is the time since the reading above, in
    // microseconds: 50 ticks at 1,000,000 a second give 50.
    if ((static_cast<uint32_t>(c->DbgLevel()) & kTraceOn) && CTraceBuffer::instance)
        CTraceBuffer::instance->addItem(static_cast<uint32_t>(c->DbgLevel()),
                                        "[%s: %.6f (delta: %f us)] CMD = %#04x [%s] Executed.", c->Name(),
                                        double(before) / f, double(IspTimeCodeGet() - before) * 1000000.0 / f,
                                        c->mCurId, c->CmdStringGet(c->mCurId));
    return 0;
}

// Called for event 4 while the channel is still in state 0; it returns -1 where ChannelCmd returns
// 0.
int CVEKTController::ChannelCmdInvalid(void* d) {
    auto* ch = static_cast<sChannelDescr*>(d);
    ch->controller->Print("CH = %zx NOT READY, CMD = %#04x [%s]\n", size_t(ch->index), ch->controller->mCurId,
                          ch->controller->CmdStringGet(ch->controller->mCurId));
    return -1;
}

int CVEKTController::ChannelSetup(void* d) {
    auto* ch = static_cast<sChannelDescr*>(d);
    if (ch->controller->mRpc) ch->controller->mRpc->TracePost2Host(0, 0);
    return 0;
}

// ---- Construction ----
CVEKTController::CVEKTController(const char* name, CObject* parent, int priority, unsigned long stackWords,
                                 CChannelManager* io, unsigned long ioIndex, CChannelManager* t2h,
                                 unsigned long t2hIndex, CChannelManager* h2tBuf, unsigned long h2tBufIndex,
                                 CChannelManager* t2hBuf, unsigned long t2hBufIndex, bool flag1, bool flag2,
                                 unsigned long channels, bool)
    : CController(name, parent, priority, true, io, ioIndex, nullptr, 0),
      mCount(channels),
      mCmdLog(nullptr),
      mCmdCount(0),
      mCmdLogDepth(kVektCmdLogDepth),
      mPrintFlag(false),
      mCurId(0),
      mCurLength(0),
      mCurRoom(0),
      mCurMsg(nullptr),
      mChDescr(nullptr),
      mSemaArray(nullptr),
      mFsm(nullptr),
      mBufferManager(nullptr),
      mControllerPriority(priority),
      mH2tBuf(h2tBuf),
      mH2tBufIndex(h2tBufIndex),
      mT2hBuf(t2hBuf),
      mT2hBufIndex(t2hBufIndex),
      mT2hMan(t2h),
      mT2hIndex(t2hIndex),
      mStreamController(nullptr),
      mFlag1(flag1),
      mFlag2(flag2),
      mCcmd(nullptr),
      mRpc(nullptr),
      mRpcWaitSem(nullptr),
      mPower(nullptr),
      mHwState(nullptr),
      mExe(nullptr),
      mProgramManager(nullptr),
      mCallManager(nullptr),
      mTraceBuffer(nullptr),
      mDebugUtility(nullptr),
      mDbgEvents(nullptr),
      mProfiler(nullptr),
      mProgramLoaded(0),
      mEndpointSetDone(false),
      mPackageLoaded(false),
      mDummyResponse(false),
      mConstructed(false) {
    // The hook can be set this early because suspendWrapper ignores the controller pointer and
    // works through static instances, so it never touches a half-built object.
    if (CEnvironment::instance) CEnvironment::instance->PowerCallbackSet(&suspendHook, this);
    // A missing command block is tolerated and leaves mCcmd null, unlike the resources below that
    // go through need.
    if (CSharedMemory::instance)
        mCcmd = CSharedMemory::instance->Malloc(kCcmdBytes, kTagCcmd, this, nullptr, 0, __FILE_NAME__, __LINE__);
    mCmdLog = static_cast<sCmdLog*>(_ruzCalloc(kVektCmdLogDepth, sizeof(sCmdLog)));
    need(mCmdLog != nullptr, "cmdLog != 0");
    mSemaArray = static_cast<volatile unsigned long**>(_ruzCalloc(mCount, sizeof(void*)));
    need(mSemaArray != nullptr, "signalArray != 0");
    mChDescr = static_cast<sChannelDescr*>(_ruzCalloc(mCount, sizeof(sChannelDescr)));
    need(mChDescr != nullptr, "chDescr != 0");
    // The machine manager is shared through its instance: it is made here if there is none, and
    // the destructor leaves it in place.
    if (!CFSM::instance) new CFSM("FSMManager", nullptr);
    char fsmName[32];
    mFsm = CFSM::instance->Create(kVektControllerFsm, NameAppend(fsmName, "FSM"), this, 0, kFsmRing, 0, kFsmDebug);
    need(mFsm != nullptr, "fsm != 0");
    for (uint32_t i = 0; i < mCount; ++i) {
        sChannelDescr& ch = mChDescr[i];
        char n[32];
        ch.fsm = CFSM::instance->Create(kVektChannelFsm, NameAppend(n, "FSMCh", static_cast<int>(i)), &ch, 0, kFsmRing,
                                        0, kFsmDebug);
        need(ch.fsm != nullptr, "chDescr[i].fsm != 0");
        // Each channel takes a signal from the pool before its semaphore, as the RPC wait
        // semaphore does further down.
        need(CSignalPool::instance && CSignalPool::instance->Acquire(), "signalAvail == true");
        ch.notificationSema = CSemaphorePool::instance->Acquire();
        need(ch.notificationSema != nullptr, "chDescr[i].notificationSema != (SEMA)0");
        ch.pipe = new CPipe(NameAppend(n, "NotifCh", static_cast<int>(i)), this, 10);
        // The same semaphore goes to the pipe, the descriptor and mSemaArray. That is how
        // SignalProcessor gets from a semaphore to the pipe it must read.
        ch.pipe->AttachSemaphore(ch.notificationSema);
        ch.pipe->AttachFilter(this);
        // The channel callbacks receive only the descriptor, so these two fields must be set
        // before the task can run any of them.
        ch.index = i;
        ch.controller = this;
        mSemaArray[i] = ch.notificationSema;
    }
    // Must follow the loop, because the task is handed the filled semaphore array. Members made
    // below this line may still be null when it starts.
    need(Spawn(stackWords, mCount, mSemaArray, true) == 0, "Spawn == 0");
    mProfiler = new CTimeProfiler("TimeProfiler", this, 256, &timeCode, &frequency, &toUs);
    if (CTimeProfiler::instance) CTimeProfiler::instance->ProfilingBegin();
    mRpc = new CRPCClient("RPCDaemon", this, priority, t2h, t2hIndex, 20);
    mPower = CPowerControlService::Create(ChipIDGet(), ChipRevGet(), this);
    need(mPower != nullptr, "__null != pPowerControlService");
    need(CSignalPool::instance->Acquire(), "signalAvail == true");
    mRpcWaitSem = CSemaphorePool::instance->Acquire();
    need(mRpcWaitSem != nullptr, "rpcWaitSem != (SEMA)0");
    // Made before the engine, which is created with a reference to it.
    mHwState = new CVektHWState("hwState", this, 2, 1);
    mExe = CVektEngineExeLoop::CreateVektEngine("VektEngine", nullptr, 12, *mHwState);
    need(mExe != nullptr, "pVektExe");
    eispRuzInit();
    mProgramManager = new CVektProgramManagerKusk(0x5072676Du, 20, 100);
    // The program is loaded before the call manager is given the program manager.
    mProgramManager->loadProgram();
    mCallManager = new CVektCallManagerKusk("VektCallManager", this, 24, kCallManagerDepth, mProgramManager);
    CameraLinkCreate();
    // From here on Print also writes to the trace buffer; what it printed earlier in construction
    // went to the log alone.
    mTraceBuffer = new CTraceBuffer("VEKTTraceBuffer", this, kTraceItemsAtStart);
    mDebugUtility = new CDebugUtility("DebugUtil", this);
    mDbgEvents = new CVektDebugEventsManager("DbgEventsManager", this);
    ServerCreate();
    mProgramLoaded = 0;
    mConstructed = true;
}

CVEKTController::~CVEKTController() {
    EndTask();  // its task serves with the members freed below
    // Removes the hook registered in the constructor, which carries a pointer to this object.
    if (CEnvironment::instance) CEnvironment::instance->PowerCallbackSet(nullptr, nullptr);
    // Null after a power-off, in which case the delete does nothing.
    delete mBufferManager;
    // The call manager goes before the program manager whose pointer it was given. The program
    // manager, the eisp set-up, the engine and the power service then go in the reverse of the
    // order they were made.
    delete mCallManager;
    CameraLinkDelete();
    delete mProgramManager;
    eispRuzDeInit();
    MediaBusDelete();
    delete mExe;
    delete mPower;
    mEndpointSetDone = false;
    // Gives back the semaphore and the signal that the constructor took for RPC waits.
    if (mRpcWaitSem) CSemaphorePool::instance->Return(mRpcWaitSem);
    if (CSignalPool::instance) CSignalPool::instance->Return();
    for (uint32_t i = 0; mChDescr && i < mCount; ++i) {
        if (mChDescr[i].pipe) {
            // The pipe was given this controller as its filter and the channel's semaphore; both
            // links are cut before the descriptors are freed.
            mChDescr[i].pipe->AttachFilter(nullptr);
            mChDescr[i].pipe->AttachSemaphore(nullptr);
        }
        // Each machine was created with a pointer into mChDescr as its context, so the machines
        // must go before that array does.
        if (mChDescr[i].fsm) CFSM::instance->Delete(mChDescr[i].fsm);
    }
    if (mFsm) CFSM::instance->Delete(mFsm);
    _ruzFree(mChDescr);
    _ruzFree(mCmdLog);
    _ruzFree(mSemaArray);
    if (mCcmd && CSharedMemory::instance) CSharedMemory::instance->Free(mCcmd);
}

// Command 0 posts event 3 (power on) and command 1 posts event 4 (power off); larger values assert
// and post nothing. The controller's table has no entry for event 4 in state 0, so a power-off
// without a power-on before it matches no transition.
void CVEKTController::CmdInternalProcessor(uint32_t command) {
    if (command > 1) {
        CLogger::Assert("ASSERT: ", __FILE_NAME__, __LINE__, "0");
        return;
    }
    CFSM::instance->PostCallback(mFsm, command == 0 ? 3 : 4, nullptr);
}

void CVEKTController::Print(const char* format, ...) {
    if (!mPrintFlag) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // VPrint uses up args, so the trace buffer needs a copy made beforehand. With mPrintFlag off
    // neither gets the message.
    va_copy(copy, args);
    CLogger::VPrint(format, args);
    if (CTraceBuffer::instance) CTraceBuffer::instance->addItemV(255, format, copy);
    va_end(copy);
    va_end(args);
}

void CVEKTController::Info() const {
    CController::Info();
    CLogger::Print("  Streams = %d\n", int(mCount));
    CLogger::Print("  Controller = %p\n", mStreamController);
    CLogger::Print("  Command log [Last issued first]:\n");
    if (mCmdCount == 0) {
        CLogger::Print("    No commands issued so far.\n");
        return;
    }
    // mCmdCount keeps growing while the log holds only the last kVektCmdLogDepth commands, so the
    // smaller of the two is listed.
    const uint32_t shown = mCmdCount < kVektCmdLogDepth ? mCmdCount : kVektCmdLogDepth;
    // CmdStringGet is not const, so it cannot be called through the const this.
    auto* self = const_cast<CVEKTController*>(this);
    for (uint32_t k = 0; k < shown; ++k) {
        // Newest first: with 5 commands logged, n runs 4, 3, 2, 1, 0. The mask on the next line
        // turns n into a slot and needs the depth to be a power of two.
        const uint32_t n = mCmdCount - 1 - k;
        const sCmdLog& e = mCmdLog[n & (mCmdLogDepth - 1)];
        // A channel equal to mCount, one past the last index, marks an entry that is printed
        // without a channel.
        if (e.channel == mCount)
            CLogger::Print("    [%08d] ->        %#08x [%s]\n", int(n), e.id, self->CmdStringGet(e.id));
        else
            CLogger::Print("    [%08d] -> [CH %u] %#08x [%s]\n", int(n), unsigned(e.channel), e.id,
                           self->CmdStringGet(e.id));
    }
}

// Acts only on the way up: the power service is reset first, then the engine loop, each if it
// exists. Going down (0) does nothing.
int CVEKTController::suspendWrapper(void*, int event) {
    if (event != 1) return 0;
    if (CPowerControlService::instance) CPowerControlService::instance->Reset();
    if (CVektEngineExeLoop::mInstance) CVektEngineExeLoop::mInstance->Reset();
    return 0;
}

// Finds the channel by comparing semaphore addresses and reads one message from its pipe. It
// returns -1 for a semaphore of no channel and when the pipe gives no message; otherwise the
// result is NotificationProcessor's, which is -1 as well.
int CVEKTController::SignalProcessor(volatile unsigned long* sem) {
    for (uint32_t i = 0; i < mCount; ++i) {
        if (mChDescr[i].notificationSema != sem) continue;
        ruzMsg msg;
        if (mChDescr[i].pipe->Pend(&msg, 0) != 0) return -1;
        return NotificationProcessor(i, &msg);
    }
    return -1;
}

// A notification must be a data message with an id below 3; none has a
// handler here, so each is logged and dropped.
int CVEKTController::NotificationProcessor(uint32_t channel, const ruzMsg* message) {
    if (!message || message->Kind() != eRuzMsgData) {
        RUZ_ERR(__FILE_NAME__, "%s: ((pMsg)->hdr.data0 & 0xFF000000) == 0x01000000", Name());
        return -1;
    }
    uint32_t id = 0;
    // The id is the first four bytes of the body, copied out so that no alignment is assumed. Ids
    // 0 to 2 pass the check below.
    memcpy(&id, message->body, 4);
    if (id >= 3) {
        RUZ_ERR(__FILE_NAME__, "%s: pNotificationMsg->id < NOTIFICATION_TOT (%u)", Name(), id);
        return -1;
    }
    RUZ_ERR(__FILE_NAME__, "%s: notification %u on channel %u has no handler", Name(), id, channel);
    return -1;
}

// ---- This generation ----
CVektControllerKusk::CVektControllerKusk(const char* name, CObject* parent, int priority, CChannelManager* io,
                                         unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex,
                                         CChannelManager* h2tBuf, unsigned long h2tBufIndex, CChannelManager* t2hBuf,
                                         unsigned long t2hBufIndex, bool flag1, bool flag2, unsigned long, bool flag3)
    : CVEKTController(name, parent, priority, 0x3800, io, ioIndex, t2h, t2hIndex, h2tBuf, h2tBufIndex, t2hBuf,
                      t2hBufIndex, flag1, flag2, kVektChannels, flag3) {
    // Runs after the base constructor has finished, so the services exist and virtual calls reach
    // this class's overrides. The caller's channel count is an unnamed parameter and ignored: the
    // base gets kVektChannels and 0x3800 (14336) stack words.
    Setup();
}

// C++ runs this body before the base destructor, so TearDown still finds the base's members in
// place and comes before the base's EndTask.
CVektControllerKusk::~CVektControllerKusk() { TearDown(); }

// Searches the table from the start, and the first entry with the id wins. An unknown id yields a
// fixed text instead of null, so callers can print the result directly; the miss is logged only
// from debug level 10.
const char* CVektControllerKusk::CmdStringGet(uint32_t id) {
    for (const auto& e : kCTrevCmdNameTable)
        if (e.id == id) return e.name;
    if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "ID 0x%x not supported!", id);
    return "UNKNOWN ID";
}
