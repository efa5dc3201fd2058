// The host command switch of the controller: every request on "IO" is
// logged, its status cleared, and it is executed in place or posted to the
// controller's state machine; every request is answered, a malformed one
// with status 1 and the condition it broke.
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"
#include "framework/timer/timer_manager.h"
#include "neural/builtin/vekt_server.h"
#include "neural/calls/call_manager.h"
#include "neural/controller/commands.h"
#include "neural/exeloop/exe_loop.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/controller/vekt_controller.h"
#include "neural/power/power_control.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_format.h"
#include "neural/programs/program_manager.h"
#include "ziv/thread.h"
#include "neural/bytes.h"

namespace {

using namespace neural_bytes;

void setStatus(uint8_t* msg, uint16_t s) { put16(msg + 6, s); }

void trace(uint32_t cls, uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(cls, code, a, b, c, d);
}
void profile(const char* event) {
    if (CTimeProfiler::instance) CTimeProfiler::instance->Profiling(event);
}

void copyText(uint8_t* to, const char* text) {
    memset(to, 0, 32);
    if (text) memcpy(to, text, strnlen(text, 31));
}

// The environment's build texts, each terminated and zero to its 32 bytes.
void buildTexts(uint8_t* msg) {
    const CEnvironment* env = CEnvironment::instance;
    copyText(msg + 8, env ? env->Name() : "");
    char text[32];
    size_t (CEnvironment::*const texts[])(char*, size_t) const = {
        &CEnvironment::LinkTime, &CEnvironment::Release, &CEnvironment::ToolChainName, &CEnvironment::ToolChainVersion};
    for (size_t i = 0; i < 4; ++i) {
        text[0] = '\0';
        if (env) (env->*texts[i])(text, sizeof text);
        text[sizeof text - 1] = '\0';
        copyText(msg + 40 + 32 * i, text);
    }
}

}  // namespace

void CVEKTController::Answer(uint8_t* msg, uint32_t length) {
    if (Post(msg, length) != 0) RUZ_ERR(__FILE_NAME__, "rc == 0");
}

void CVEKTController::Ack(uint8_t* msg) {
    if (mPrintFlag) Print("[%s]  CMD = %#04x [%s] ack %d\n", Name(), mCurId, CmdStringGet(mCurId), int(get16(msg + 6)));
    Answer(msg, mCurRoom);
}

// A request that breaks a condition the host must keep is answered with
// status 1 and the condition's text in the log.
bool CVEKTController::Precondition(bool ok, const char* text, uint8_t* msg) {
    if (ok) return true;
    RUZ_ERR(__FILE_NAME__, "%s: CMD %#04x [%s] refused: %s", Name(), mCurId, CmdStringGet(mCurId), text);
    setStatus(msg, kCTrevFailed);
    Ack(msg);
    return false;
}

void CVEKTController::CmdQuickCallback(void* controller, int result) {
    auto* c = static_cast<CVEKTController*>(controller);
    if (!c->mCurMsg) return;
    if (result == eCFSMNoTransition) setStatus(c->mCurMsg, kCTrevNotAccepted);
    else if (result != eCFSMDone) setStatus(c->mCurMsg, kCTrevFailed);
    c->Ack(c->mCurMsg);
}

void CVEKTController::ControllerEvent(uint8_t* msg, int event) {
    if (CFSM::instance->PostCallback(mFsm, event, &CmdQuickCallback) != 0) {
        setStatus(msg, kCTrevFailed);
        Ack(msg);
    }
}

// What STOP and SUSPEND wait for: no camera endpoint busy and the engine
// idle; programs and processes left behind are reported.
void CVEKTController::Quiesce() {
    MediaBusIdle();  // a busy camera endpoint is logged; the host should have unset it first
    if (mCallManager) mCallManager->flushRequest();
    if (mExe) mExe->WaitAllIdle();
    if (mProgramManager && DbgLevel() >= 20) {
        // The built-in program server's programs stay loaded by design: only the host's count.
        const uint32_t ownPrograms = mServer ? mServer->ProgramsOwned() : 0;
        const uint32_t ownProcesses = mServer ? mServer->ProcessesOwned() : 0;
        const uint32_t loaded = mProgramManager->ProgramsLoaded(), live = mProgramManager->ProcessesLive();
        const uint32_t programs = loaded > ownPrograms ? loaded - ownPrograms : 0;
        const uint32_t processes = live > ownProcesses ? live - ownProcesses : 0;
        if (programs) CLogger::Print("WRN: %d programs are NOT unloaded!\n", int(programs));
        if (processes) CLogger::Print("WRN: %d processes are NOT terminated!\n", int(processes));
    }
}

int CVEKTController::propertyWrite(uint32_t property, uint32_t value) {
    const uint32_t range = property >> 8;
    if (range == 0x10 || range == 0x12) return mProgramManager ? mProgramManager->propertyWrite(property, value) : -1;
    if (range == 0x13) return mDbgEvents ? mDbgEvents->propertyWrite(property, value) : -1;
    if (range == 0x11) return mCallManager ? mCallManager->propertyWrite(property, value) : -1;
    if (range == 0x00 || range == 0x16) {
        switch (property) {
            case 1:
                if (!mServer) break;
                mServer->ProgramInfo();
                return 0;
            case 2:
                if (!mServer) break;
                return mServer->PropertyWrite(2, value);
            case 0xA0: mDummyResponse = value != 0; return 0;
            case 0xB0:
                if (value == 2) ZIV_scheduler_pause(10000000 / 24);
                return 0;  // the breakpoint of value 1 is not offered
            case 0xC0:
                if (mExe) value ? mExe->powerUpVekt() : mExe->powerDownVekt();
                return 0;
            case 0x1603:
            case 0x1604: return mRpc ? mRpc->PropertyWrite(property, value) : -1;
            default: break;
        }
    }
    if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "Unknown property 0x%x", property);
    return -1;
}

int CVEKTController::CmdProcessor(void* message, uint32_t length, uint32_t& room) {
    auto* msg = static_cast<uint8_t*>(message);
    const uint32_t given = room;
    room = 0;  // every answer comes from the switch
    if (length < 8 || given < 8) {
        RUZ_ERR(__FILE_NAME__, "%s: request of %u bytes (room %u) has no header", Name(), length, given);
        Answer(msg, 0);
        return 0;
    }
    mCurId = get16(msg + 4);
    mCurLength = length;
    mCurRoom = given;
    mCurMsg = msg;
    mCmdLog[mCmdCount & (mCmdLogDepth - 1)] = {mCurId, 0};
    ++mCmdCount;
    setStatus(msg, kCTrevDone);
    if (mCurId >= 0x200 && mCurId <= 0x207) SwitchProgram(msg, length, given);
    else SwitchController(msg, length, given);
    return 0;
}

void CVEKTController::SwitchController(uint8_t* msg, uint32_t length, uint32_t room) {
    const uint32_t id = mCurId;
    const char* name = mPrintFlag ? CmdStringGet(id) : "";  // names are looked up for printing only
    auto sized = [&](uint32_t bytes, const char* text) {
        return Precondition(length == bytes && room >= bytes, text, msg);
    };
    switch (id) {
        case CTREV_CMD_START:
            Print("[%s] CMD = %#04x [%s]\n", Name(), id, name);
            trace(0, 1);
            profile("CTREV_CMD_START");
            mProgramLoaded = 0;
            ControllerEvent(msg, 0);
            trace(0, 2);
            profile("START PROCESSED");
            if (CTimeProfiler::instance) {
                CTimeProfiler::instance->Show();
                CTimeProfiler::instance->ProfilingEnd();
            }
            return;
        case CTREV_CMD_STOP:
            Print("[%s] CMD = %#04x [%s]\n", Name(), id, name);
            Quiesce();
            ControllerEvent(msg, 1);
            return;
        case CTREV_CMD_RESET:
            if (!sized(8, "insize == sizeof(struct sCTrevCmdReset)")) return;
            ControllerEvent(msg, 2);
            return;
        case CTREV_CMD_CONFIG_GET:
            if (!sized(16, "insize == sizeof(struct sCTrevCmdConfigGet)")) return;
            put32(msg + 8, IspTimestampFrequency() * 1000000u);
            put32(msg + 12, kVektChannels);
            Answer(msg, 16);
            return;
        case CTREV_CMD_PRINT_ENABLE: {
            if (!sized(12, "insize == sizeof(struct sCTrevCmdPrintEnable)")) return;
            const bool was = mPrintFlag;
            mPrintFlag = get32(msg + 8) != 0;
            if (was || mPrintFlag)
                CLogger::Print("[%s] CMD = %#04x [%s] %d\n", Name(), id, CmdStringGet(id), int(get32(msg + 8)));
            put32(msg + 8, was ? 1 : 0);
            Answer(msg, 12);
            return;
        }
        case CTREV_CMD_BUILDINFO:
            if (!Precondition(room >= 168, "*outsize >= sizeof(struct sCTrevCmdBuildInfo)", msg)) return;
            buildTexts(msg);
            Answer(msg, 168);
            return;
        case CTREV_CMD_TIMEPROFILE_START:
        case CTREV_CMD_TIMEPROFILE_STOP:
        case CTREV_CMD_TIMEPROFILE_SHOW:
            if (!sized(8, "insize == sizeof(struct sCTrevCmdTimeProfileStart)")) return;
            if (CTimeProfiler::instance) {
                if (id == CTREV_CMD_TIMEPROFILE_START) CTimeProfiler::instance->ProfilingBegin();
                else CTimeProfiler::instance->ProfilingEnd();
                if (id == CTREV_CMD_TIMEPROFILE_SHOW) CTimeProfiler::instance->Show();
            }
            Ack(msg);
            return;
        case CTREV_CMD_FW_RUN_MODE:
            if (length >= 10) Print("[%s]  CMD = %#04x [%s] : MODE = 0x%x\n", Name(), id, name, get16(msg + 8));
            Ack(msg);
            return;
        case CTREV_CMD_POWER_DOWN:
        case CTREV_CMD_SUSPEND:
            if (!sized(8, id == CTREV_CMD_SUSPEND ? "insize == sizeof(struct sCTrevCmdSuspend)"
                                                  : "insize == sizeof(struct sCTrevCmdPowerDown)"))
                return;
            // The environment's shutdown never returns and this build's
            // suspend has no resume: the host is told "not accepted now".
            if (id == CTREV_CMD_SUSPEND) Quiesce();
            setStatus(msg, kCTrevNotAccepted);
            Ack(msg);
            return;
        case CTREV_CMD_SET_TREV_PMU_BASE:
        case CTREV_CMD_SET_TREV_PMU_BASE2: {
            const bool wide = id == CTREV_CMD_SET_TREV_PMU_BASE2;
            if (!Precondition(length >= (wide ? 16u : 12u), "insize >= sizeof(struct sCTrevCmdPMUBase)", msg)) return;
            const uint64_t base = wide ? get64(msg + 8) : get32(msg + 8);
            if (wide) Print("PMU base is 0x%llx\n", static_cast<unsigned long long>(base));
            else Print("PMU base is 0x%x\n", static_cast<unsigned>(base));
            if (mPower) mPower->SetPMUBaseAddress(reinterpret_cast<void*>(static_cast<uintptr_t>(base)));
            if (mExe) mExe->powerDownVekt();
            Ack(msg);
            return;
        }
        case CTREV_CMD_SET_TREV_RPC_CHECK_CMD:
            if (length >= 12) Print("RPC Id is 0x%x\n", get32(msg + 8));
            Ack(msg);
            CDebugUtilityRPCTest();
            return;
        case CTREV_CMD_RPC_ENABLE:
            if (length >= 12)
                Print("[%s] CMD = %#04x [%s] [0x%llx]\n", Name(), id, name,
                      static_cast<unsigned long long>(get32(msg + 8)));
            Ack(msg);
            return;
        case CTREV_CMD_PLATFORM_INFO:
            if (!sized(48, "insize == sizeof(struct sCTrevCmdPlatformInfo)")) return;
            Print(" PlatForm ID = %#08x, rev %04x\n", get32(msg + 8), get32(msg + 12));
            Answer(msg, 48);
            return;
        case CTREV_CMD_POWER_DEVICE_ON:
        case CTREV_CMD_POWER_DEVICE_OFF:
            if (!sized(12, "insize == sizeof(struct sCTrevCmdPowerSupplyControl)")) return;
            Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x\n", Name(), id, name, get32(msg + 8));
            Answer(msg, 12);
            return;
        case CTREV_CMD_IPC_ENDPOINT_SET:
        case CTREV_CMD_IPC_ENDPOINT_UNSET:
            Precondition(false, "only the IPC_ENDPOINT_SET2/UNSET2 forms are supported", msg);
            return;
        case CTREV_CMD_CH_BUFFER_POOL_CONFIG_SET:
        case CTREV_CMD_CH_PROPERTY_WRITE:
        case CTREV_CMD_CH_PROPERTY_READ: {
            if (!Precondition(length >= 20, "insize >= sizeof(struct sCTrevCmdProperty)", msg)) return;
            const uint32_t property = get32(msg + 12), value = get32(msg + 16);
            Print("[%s]  CMD = %#04x [%s] : property = 0x%x value = 0x%x\n", Name(), id, name, property, value);
            if (id != CTREV_CMD_CH_PROPERTY_READ && propertyWrite(property, value) != 0) setStatus(msg, kCTrevFailed);
            Ack(msg);
            return;
        }
        case CTREV_CMD_TRACE_ENABLE:
            if (!sized(12, "insize == sizeof(struct sCTrevCmdTraceEnable)")) return;
            Print("[%s] CMD = %#04x [%s] flags 0x%x \n", Name(), id, name, get32(msg + 8));
            if (mRpc) mRpc->PropertyWrite(0x1602, get32(msg + 8));
            Answer(msg, 12);
            return;
        case CTREV_CMD_RESOURCE_INFO_GET:
            if (!Precondition(room >= 28, "*outsize >= sizeof(struct sCTrevCmdResourceInfo)", msg)) return;
            put32(msg + 8, 240);
            put32(msg + 12, 496);
            put32(msg + 16, 32);
            put32(msg + 20, 32);
            put32(msg + 24, 128);
            Print(
                "resource_info_get: maxProgram=%d, maxProcess=%d, maxProcPerProg=%d, maxCallPerProcess=%d, "
                "maxRequestPerPriority=%d\n",
                240, 496, 128, 32, 32);
            Ack(msg);
            return;
        case CTREV_CMD_STATS_BUFFER_SIZE_GET: {
            uint32_t arg = 0xFFFFFFFFu;
            if (length == 40 && room >= 40) {
                if (get32(msg + 32) & 1) arg = static_cast<uint32_t>(get64(msg + 24));
            } else if (!(length == 16 && room >= 16)) {
                Precondition(false, "Invalid command size CTREV_CMD_STATS_BUFFER_SIZE_GET", msg);
                return;
            }
            const uint32_t size = mProgramManager ? mProgramManager->statsBufferSizeGet(get32(msg + 8), arg) : 0;
            put32(msg + 12, size);
            Print("stats_buffer_size[%d]: %d validCount %d logEvents %llu dbgEvents %llu\n", int(get32(msg + 8)),
                  int(size), int(length == 40 ? get32(msg + 32) & 1 : 0),
                  static_cast<unsigned long long>(length == 40 ? get64(msg + 16) : 0),
                  static_cast<unsigned long long>(length == 40 ? get64(msg + 24) : 0));
            if (size == 0) setStatus(msg, kCTrevFailed);
            Ack(msg);
            return;
        }
        case CTREV_CMD_DSID_SET:
            if (!Precondition(length >= 12, "insize >= sizeof(struct sCTrevCmdDSID)", msg)) return;
            if (!Precondition(!mProgramLoaded, "!isProgramLoaded", msg)) return;
            Print("[%s] CMD = %#04x [%s], dsid=%d\n", Name(), id, name, int(get32(msg + 8)));
            if (mExe) mExe->updateDSID(get32(msg + 8));
            Ack(msg);
            return;
        case CTREV_CMD_MCACHE_SIZE_GET:
            if (!Precondition(room >= 12, "*outsize >= sizeof(struct sCTrevCmdMCacheSize)", msg)) return;
            put32(msg + 8, 0x300000);
            Ack(msg);
            return;
        case CTREV_CMD_SECURE_MODE_START:
        case CTREV_CMD_SECURE_MODE_STOP:
            if (mExe) mExe->SendSecureModeRequest(id == CTREV_CMD_SECURE_MODE_START ? 1 : 2);
            Ack(msg);
            return;
        case CTREV_CMD_IPC_ENDPOINT_SET2:
            if (!Precondition(!mEndpointSetDone, "false == ipcEndpointSetDone", msg)) return;
            if (!Precondition(mPackageLoaded, "true == VFPPLoaded", msg)) return;
            CmdEndpointSet2(msg, length);
            return;
        case CTREV_CMD_IPC_ENDPOINT_UNSET2:
            if (!Precondition(mEndpointSetDone, "true == ipcEndpointSetDone", msg)) return;
            if (!Precondition(mPackageLoaded, "true == VFPPLoaded", msg)) return;
            CmdEndpointUnset2(msg, length);
            return;
        default:
            Print("[%s] CMD = %#04x [%s]\n", Name(), id, name);
            Ack(msg);
            return;
    }
}

// The nine sections of a program load, as the record names them.
void CVEKTController::PrintSections(const sCTrevCmdProgramLoad& load) {
    const struct {
        const char* label;
        const sCTrevBufferDescriptor& section;
    } lines[] = {
        {"generic buf    ", load.genericSection},   {"kernel buf     ", load.kernelSection},
        {"TD buf         ", load.tdSection},        {"operation buf  ", load.operationSection},
        {"procedure buf  ", load.procedureSection}, {"kernelProp buf ", load.kernelPropSection},
        {"tdProp buf     ", load.tdPropSection},    {"opDbg buf      ", load.opDbgSection},
        {"proc buf       ", load.procPropSection},
    };
    for (const auto& l : lines)
        Print("%s= 0x%x, size=0x%x\n", l.label, static_cast<unsigned>(l.section.buffer),
              static_cast<unsigned>(l.section.size));
}

void CVEKTController::SwitchProgram(uint8_t* msg, uint32_t length, uint32_t room) {
    const uint32_t id = mCurId;
    const char* name = mPrintFlag ? CmdStringGet(id) : "";
    if (id <= CTREV_CMD_PROCEDURE_CALL && mDummyResponse) {
        Print("[%s] CMD = %#04x [%s] : Dummy return success\n", Name(), id, name);
        setStatus(msg, kCTrevNotAccepted);
        Ack(msg);
        return;
    }
    switch (id) {
        case CTREV_CMD_LOAD_PROGRAM: {
            if (!Precondition(length >= sizeof(sCTrevCmdProgramLoad) && room >= sizeof(sCTrevCmdProgramLoad),
                              "insize == sizeof(struct sCTrevCmdProgramLoad)", msg))
                return;
            const auto* load = reinterpret_cast<const sCTrevCmdProgramLoad*>(msg);
            trace(1, 0, get32(msg + 440));
            Print("[%s]  CMD = %#04x [%s]\n", Name(), id, name);
            if (mPrintFlag) PrintSections(*load);
            mProgramLoaded = 1;
            const uint32_t progId = mProgramManager ? mProgramManager->AddProgram(load) : ECTrevCmdId_Invalid;
            put32(msg + 440, progId);
            trace(1, 1, progId);
            if (progId == ECTrevCmdId_Invalid) {
                CLogger::Print("program Id is invalid, load_program failed\n");
                setStatus(msg, kCTrevFailed);
            } else {
                Print("[%s]  CMD = %#04x [%s] : ProgramId = %d\n", Name(), id, name, int(progId));
            }
            Ack(msg);
            return;
        }
        case CTREV_CMD_UNLOAD_PROGRAM: {
            if (!Precondition(length >= 12, "insize >= sizeof(struct sCTrevCmdUnloadProgram)", msg)) return;
            const uint32_t progId = get32(msg + 8);
            trace(1, 2, progId);
            Print("[%s] CMD = %#04x [%s] : ProgramId = %d\n", Name(), id, name, int(progId));
            if (progId != ECTrevCmdId_Invalid &&
                !Precondition(mProgramManager && mProgramManager->DeleteProgram(progId) == 0, "rc == 0", msg))
                return;
            trace(1, 3, progId);
            Ack(msg);
            return;
        }
        case CTREV_CMD_CREATE_PROCESS: {
            if (!Precondition(length >= 16 && room >= 16, "insize >= sizeof(struct sCTrevCmdCreateProcess)", msg))
                return;
            const uint32_t progId = get32(msg + 8);
            trace(1, 4, progId);
            Print("[%s]  CMD = %#04x [%s] : ProgramId = %d\n", Name(), id, name, int(progId));
            if (!Precondition(progId != ECTrevCmdId_Invalid, "pCmd->programId != (0xFFFFFFFF)", msg)) return;
            const uint32_t proc = mProgramManager ? mProgramManager->CreateProcess(progId, msg) : ECTrevCmdId_Invalid;
            if (proc == ECTrevCmdId_Invalid) {
                CLogger::Print("create_process failed\n");
                setStatus(msg, kCTrevFailed);
                Ack(msg);
                return;
            }
            put32(msg + 12, proc);
            trace(1, 5, progId, proc);
            Ack(msg);
            return;
        }
        case CTREV_CMD_TERMINATE_PROCESS: {
            if (!Precondition(length >= 16, "insize >= sizeof(struct sCTrevCmdTerminateProcess)", msg)) return;
            const uint32_t progId = get32(msg + 8), proc = get32(msg + 12);
            trace(1, 6, progId, proc);
            Print("[%s]  CMD = %#04x [%s] : ProgramId = %d Process = %d \n", Name(), id, name, int(progId), int(proc));
            if (!Precondition(progId != ECTrevCmdId_Invalid, "pCmd->programId != ECTrevCmdId_Invalid", msg)) return;
            // Calls queued before the termination reach the engine first.
            if (mCallManager) mCallManager->flushRequest();
            if (!Precondition(mProgramManager && mProgramManager->TerminateProcess(progId, proc) == 0, "rc == 0", msg))
                return;
            trace(1, 7, progId, proc);
            Ack(msg);
            return;
        }
        case CTREV_CMD_PROCEDURE_CALL: {
            // The record as far as its buffers go; the rest of the copy is zero.
            const uint32_t buffers = length >= 44 ? get32(msg + 40) : 0;
            if (!Precondition(length >= 96, "insize >= sizeof(struct sCTrevCmdProcedureCall)", msg)) return;
            if (!Precondition(buffers <= kMaxCallBuffers && length >= 96 + 48 * buffers,
                              "the record holds its buffer descriptors", msg))
                return;
            const uint32_t priority = get32(msg + 24);
            const uint64_t uuid = get64(msg + 32);
            trace(1, 8, get32(msg + 8), get32(msg + 12), static_cast<uint32_t>(uuid >> 32),
                  static_cast<uint32_t>(uuid));
            Print("[%s]  CMD = %#04x [%s]\n", Name(), id, name);
            Print("\tBufs = %d Priority = %d uuid = %llx\n", int(buffers), int(priority),
                  static_cast<unsigned long long>(uuid));
            for (uint32_t i = 0; mPrintFlag && i < buffers; ++i) {
                const uint8_t* d = msg + 96 + 48 * i;
                Print("buf[%ld]=0x%x, size=0x%x, type=%d\n", long(i), static_cast<unsigned>(get64(d + 24)),
                      static_cast<unsigned>(get64(d + 32)), int(get32(d + 8)));
            }
            if (!Precondition(priority >= 2 && priority <= 7, "(pCmd->priority >= 2)&&(pCmd->priority <= 7)", msg))
                return;
            sCTrevCmdProcedureCall call;
            memset(&call, 0, sizeof call);
            memcpy(&call, msg, length < sizeof call ? length : sizeof call);
            if (!Precondition(mCallManager && mCallManager->SendCall(&call) == 0, "rc == 0: the call is not queued",
                              msg))
                return;
            trace(1, 9, get32(msg + 8), get32(msg + 12), static_cast<uint32_t>(uuid));
            Ack(msg);
            return;
        }
        case CTREV_CMD_LOAD_VFPP:
        case CTREV_CMD_UNLOAD_VFPP: {
            const bool load = id == CTREV_CMD_LOAD_VFPP;
            if (!Precondition(!mEndpointSetDone,
                              load ? "CTREV_CMD_LOAD_VFPP is not allowed after IPC endpoint set\n"
                                   : "CTREV_CMD_UNLOAD_VFPP is not allowed after IPC endpoint set\n",
                              msg))
                return;
            if (!Precondition(!mDummyResponse,
                              load ? "CTREV_CMD_LOAD_VFPP does not support dummy response\n"
                                   : "CTREV_CMD_UNLOAD_VFPP does not support dummy response\n",
                              msg))
                return;
            if (!Precondition(load ? !mPackageLoaded : mPackageLoaded,
                              load ? "CTREV_CMD_LOAD_VFPP is not allowed multi VFPP \n"
                                   : "CTREV_CMD_UNLOAD_VFPP is not allowed if there is no VFPP load before\n",
                              msg))
                return;
            CmdPackage(msg, length, load);
            return;
        }
        case CTREV_CMD_PROGRAM_INTERFACE_VERSION_CHECK: {
            if (!Precondition(length >= 20 && room >= 20, "insize >= sizeof(struct sCTrevCmdInterfaceVersion)", msg))
                return;
            const uint16_t major = get16(msg + 8), minor = get16(msg + 10);
            Print("[%s]  CMD = %#04x [%s] :\n", Name(), id, name);
            Print("expected version major=0x%x, minor=0x%x\n", major, minor);
            Print("real version major=0x%x, size=0x%x\n", 3, 0);
            if (!Precondition(major == 3, "pCmd->expected_ver.major == 0x0003", msg)) return;
            if (minor != 0)
                CLogger::Print(
                    "Warning: VEKT program interface minor version mismatch between driver (0x%x) and "
                    "firmware (0x%x)\n",
                    minor, 0);
            put32(msg + 12, 3);
            put32(msg + 16, get32(msg + 16) | 1);
            Ack(msg);
            return;
        }
        default: Ack(msg); return;
    }
}
