// The server object: construction, the controller's waited commands, the
// two inputs and the teardown.
#include "neural/builtin/vekt_server.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/timer/timer_manager.h"
#include "neural/controller/rpc_client.h"
#include "neural/programs/program_manager.h"
#include "neural/swengine/step_down.h"

CVektServer* CVektServer::instance = nullptr;

struct CVektServer::sCmdPayload {
    int32_t result;
    uint32_t id, value;
    sCTrevBufferDescriptor package;
};

namespace {
constexpr unsigned long kServerStackWords = 4096;
constexpr unsigned long kPoolBuffers = 4, kPoolBufferBytes = 256;
constexpr int kPipeDepth = 10;
}  // namespace

CVektServer::CVektServer(const char* name, CObject* parent, int priority)
    : CFilter(name, parent, priority, 2, 0, 0),
      serialPollTimer(nullptr),
      signalAvail(false),
      serialPortPoolTimeOut(nullptr),
      mCmdPool(nullptr),
      mCallParaPool(nullptr),
      mPipe(nullptr),
      mPipeCb(nullptr),
      mBus(nullptr),
      mPriority(priority) {
    ClearTables();
    VFPPLoaded = programSetupDone = sapRegistered = false;
    VFPPBuf = {};
    mCounters = {};
    if (instance) {
        RUZ_ERR(__FILE_NAME__, "%s: a second server (__null == instance)\n", Name());
        return;
    }
    instance = this;
    Trace(0);
    if (CTimerPool::instance) serialPollTimer = CTimerPool::instance->Acquire();
    if (CSignalPool::instance) signalAvail = CSignalPool::instance->Acquire();
    if (CSemaphorePool::instance) serialPortPoolTimeOut = CSemaphorePool::instance->Acquire();
    const unsigned long sizes[1] = {kPoolBufferBytes}, alignments[1] = {0};
    mCmdPool = new CBufferPoolStatic("CVektServerCmdPool", this, kPoolBuffers, 1, sizes, alignments, nullptr);
    mCallParaPool = new CBufferPoolStatic("CVektServerCallParaPool", this, kPoolBuffers, 1, sizes, alignments, nullptr);
    mPipe = new CPipe("CVektServerPipe", this, kPipeDepth);
    mPipeCb = new CPipe("CVektServerPipeCb", this, kPipeDepth);
    CPriorityStepDown down(priority);
    Spawn(kServerStackWords, 0, nullptr, false);
    Setup();
    BindInput(0, mPipe);
    BindInput(1, mPipeCb);
    if (DbgLevel() & 0x40000000) CLogger::Print("%s: Created! (%p)\n", Name(), static_cast<void*>(this));
}

CVektServer::~CVektServer() {
    if (instance != this) return;
    Trace(1);
    {
        CPriorityStepDown down(mPriority);
        Stop();
        if (sapRegistered && mBus) mBus->UnRegSAP(0, 0);
        sapRegistered = false;
        BindInput(0, nullptr);
        BindInput(1, nullptr);
        TearDown();
    }
    CVektProgramManagerKusk* pm = CVektProgramManagerKusk::instance;
    for (uint32_t i = 0; i < VEKT_NET_TOT; ++i) {
        if (!progProcInfo[i].valid || !pm) continue;
        pm->TerminateProcess(progProcInfo[i].progId, progProcInfo[i].procId);
        pm->DeleteProgram(progProcInfo[i].progId);
    }
    delete mPipe;
    delete mPipeCb;
    delete mCmdPool;
    delete mCallParaPool;
    if (serialPollTimer) {
        RuzTimerStopWithoutStart();  // nothing in the server starts it
        if (CTimerPool::instance) CTimerPool::instance->Return(serialPollTimer);
    }
    if (signalAvail && CSignalPool::instance) CSignalPool::instance->Return();
    if (serialPortPoolTimeOut && CSemaphorePool::instance) CSemaphorePool::instance->Return(serialPortPoolTimeOut);
    ClearTables();
    VFPPLoaded = programSetupDone = false;
    instance = nullptr;
}

void CVektServer::ClearTables() {
    memset(progIn, 0, sizeof progIn);
    for (uint32_t i = 0; i < VEKT_NET_TOT; ++i) {
        progIn[i].programId = ECTrevCmdId_Invalid;
        progProcInfo[i] = {ECTrevCmdId_Invalid, ECTrevCmdId_Invalid, false};
        programVer[i] = compilerVer[i] = 0;
        procedureCallCmds[i] = 0;
        procedureCallCmdsNum[i] = 0;
    }
    mProgramsLoaded = mProcessesCreated = 0;
}

void CVektServer::Trace(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(3, code, a, b, c, d);
}

void CVektServer::Info() const {
    CIOObject::Info();
    CLogger::Print("  total request GetDescription = %d\n", int(mCounters.descriptions));
    CLogger::Print("  total request LoadProgram = %d\n", int(mCounters.loads));
    CLogger::Print("  total request UnloadProgram = %d\n", int(mCounters.unloads));
    CLogger::Print("  total request CallProc = %d\n", int(mCounters.callsStarted));
    CLogger::Print("  total process CallProc = %d\n", int(mCounters.callsDone));
}

int CVektServer::Post(int32_t code, sCmdPayload& payload) {
    payload.result = -1;
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, code, sizeof payload, &payload)) return -1;
    CPriorityStepDown down(mPriority);
    if (Cmd(&cmd, -1) != 0) return -1;
    memcpy(&payload, cmd.msg.CmdPayload(), sizeof payload);
    return payload.result;
}

int CVektServer::PropertyWrite(uint32_t id, uint32_t value) {
    sCmdPayload p{};
    p.id = id;
    p.value = value;
    return Post(eCmdPropertyWrite, p);
}
int CVektServer::PropertyRead(uint32_t id) {
    sCmdPayload p{};
    p.id = id;
    return Post(eCmdPropertyRead, p);
}
int CVektServer::ProgramSetup() {
    sCmdPayload p{};
    return Post(eCmdProgramSetup, p);
}
int CVektServer::ProgramUnsetup() {
    sCmdPayload p{};
    return Post(eCmdProgramUnsetup, p);
}
int CVektServer::VFPPLoad(const sCTrevBufferDescriptor& package) {
    sCmdPayload p{};
    p.package = package;
    return Post(eCmdVFPPLoad, p);
}
int CVektServer::VFPPUnload(const sCTrevBufferDescriptor& package) {
    sCmdPayload p{};
    p.package = package;
    return Post(eCmdVFPPUnload, p);
}

int CVektServer::CmdProcessor(unsigned long command, unsigned long length, unsigned long, void* payload) {
    if (length < sizeof(sCmdPayload) || !payload) {
        CLogger::Print("Got an unknown Command\n");
        return -1;
    }
    sCmdPayload p;
    memcpy(&p, payload, sizeof p);
    switch (static_cast<int32_t>(command)) {
        case eCmdPropertyWrite:
        case eCmdPropertyRead: {
            const bool write = static_cast<int32_t>(command) == eCmdPropertyWrite;
            CLogger::Print("CVektServer Property Operation(%s): id %d \n", write ? "W" : "R", int(p.id));
            p.result = 0;
            if (write && p.id == 2 && p.value == 1) DumpVFPP();
            break;
        }
        case eCmdProgramSetup: p.result = CmdProgramSetup(); break;
        case eCmdProgramUnsetup: p.result = CmdProgramUnsetup(); break;
        case eCmdVFPPLoad: p.result = CmdVFPPLoad(p.package); break;
        case eCmdVFPPUnload: p.result = CmdVFPPUnload(p.package); break;
        default: CLogger::Print("Got an unknown Command\n"); return -1;
    }
    memcpy(payload, &p, sizeof p);
    return 0;
}

int CVektServer::CmdVFPPLoad(const sCTrevBufferDescriptor& d) {
    if (DbgLevel() & 0x40000000) CLogger::Print("CmdVFPPLoad starting %d\n", int(VFPPLoaded));
    if (VFPPLoaded) {
        CLogger::Print("VFPP has been loaded. reload is not allowed\n");
        return -1;
    }
    if (programSetupDone) {
        CLogger::Print("VFPP load is not allowed after program setup done\n");
        return -1;
    }
    if (!d.buffer || !d.size) {
        CLogger::Print("VFPP load refused: no package (buffer 0x%llx, size 0x%llx)\n",
                       static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
        return -1;
    }
    const CVfppView view(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(d.buffer)), d.size);
    if (const char* why = view.check(d.buffer)) {
        CLogger::Print("VFPP load refused: %s\n", why);
        return -1;
    }
    VFPPBuf = d;
    VFPPLoaded = true;
    return 0;
}

int CVektServer::CmdVFPPUnload(const sCTrevBufferDescriptor& d) {
    if (DbgLevel() & 0x40000000) CLogger::Print("CmdVFPPUnload starting %d\n", int(VFPPLoaded));
    if (!VFPPLoaded) {
        CLogger::Print("VFPP is not loaded. Should not call unload VFPP here.Please check the caller\n");
        return -1;
    }
    if (programSetupDone) {
        CLogger::Print("VFPP unload is not allowed after program setup done\n");
        return -1;
    }
    if (d.buffer != VFPPBuf.buffer || d.size != VFPPBuf.size) {
        CLogger::Print(
            "VFPP unload VFPPBuf(buffer 0x%llx, size 0x%llx) is different to the pCmd (buffer 0x%llx, "
            "size 0x%llx)\n",
            static_cast<unsigned long long>(VFPPBuf.buffer), static_cast<unsigned long long>(VFPPBuf.size),
            static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
        return -1;
    }
    VFPPLoaded = false;
    VFPPBuf = {};
    return 0;
}

int CVektServer::RegSapService(CDMediaBusManager* bus) {
    if (!bus) bus = CDMediaBusManager::instance;
    if (!bus) {
        CLogger::Print("%s: no media-bus manager (__null != CDMediaBusManager::Instance())\n", Name());
        return -1;
    }
    if (sapRegistered) {
        CLogger::Print("%s: service registered twice (!sapRegistered)\n", Name());
        return -1;
    }
    if (bus->RegSAP(0, 0, &SAPServiceCallBackFunc, this) != 0) return -1;
    mBus = bus;
    sapRegistered = true;
    return 0;
}
