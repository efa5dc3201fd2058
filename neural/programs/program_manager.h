// CVektProgramManagerKusk: the registry of loaded programs and of their
// processes, and the owner of the firmware's engine client. A process owns
// 32 call slots and, per slot, a private copy of the first TD of every
// operation in host-shared memory, so 32 calls of one process can be in the
// engine at once, each with its own network id in its own head TD.
// Procedure calls become engine requests here (RunProc, RunProc2) and come
// back through VektCallBack, which reports to the host or to the caller.
#pragma once
#include <stdint.h>

#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "neural/programs/program_format.h"
#include "neural/programs/program_object.h"
#include "neural/exeloop/engine_request.h"

inline constexpr uint32_t kMaxPrograms = 256;
inline constexpr uint32_t kMaxProcesses = 512;
inline constexpr uint32_t kCallSlotsPerProcess = 32;
inline constexpr uint32_t kStatsHeaderBytes = 52;
inline constexpr uint32_t kStatsDbgEventOffset = 40;
inline constexpr uint32_t kStatsRecordBytes = 20;
inline constexpr uint32_t kEngineRequestKindCallback = 5;

// Manager flags (property 0x10A3 and its neighbours).
inline constexpr uint32_t kPmFlagDumps = 1u << 0;
inline constexpr uint32_t kPmFlagTdReadOnly = 1u << 1;
inline constexpr uint32_t kPmFlagBypass = 1u << 2;
inline constexpr uint32_t kPmFlagSaveStats = 1u << 3;
inline constexpr uint32_t kPmFlagTdCheck = 1u << 4;

// Request flags.
inline constexpr uint32_t kReqReportStart = 1u << 0;
inline constexpr uint32_t kReqReportEnd = 1u << 1;
inline constexpr uint32_t kReqChecksum = 1u << 2;

enum eProcessState : uint32_t {
    eProcessState_Idle = 0,
    eProcessState_running = 1,
    eProcessState_terminating = 2,
};

// callback(programId, processId, procedureId, uuid, event, context, arg)
using VektCallCallback = void (*)(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, void*, unsigned long);

class CVektProgramInfo;
class CVektEngineClient;

class CVektProgramManagerKusk {
public:
    struct sProcess {
        bool used;
        uint32_t progId;
        CIndexPool* slots;
        uint64_t block;     // the TD-copy block as allocated
        uint32_t base;      // the block rounded up to 1 KiB
        uint32_t slotSize;  // bytes per head-TD copy
        uint32_t state;
    };

    CVektProgramManagerKusk(uint32_t taskId, uint32_t depth, uint32_t priority);
    ~CVektProgramManagerKusk();

    uint32_t AddProgram(const sCTrevCmdProgramLoad* load);
    int DeleteProgram(uint32_t progId);
    uint32_t CreateProcess(uint32_t progId, const void* cmd);
    int TerminateProcess(uint32_t progId, uint32_t procId);
    uint32_t getProcedureCallType(uint32_t progId, uint32_t procedureId);
    // The process entry when it is used and belongs to the program, else null.
    const sProcess* GetProcInfo(uint32_t procId, uint32_t progId);
    uint32_t statsBufferSizeGet(uint32_t progId, uint32_t totDbgEvent);
    int propertyWrite(uint32_t id, uint32_t value);
    void loadProgram();

    // 0 when the call went to the engine; -1 when it was refused (the host
    // gets a failure event, a RunProc2 caller the result).
    int RunProc(const sCTrevCmdProcedureCall* call, uint8_t reportStart, uint8_t reportEnd);
    int RunProc2(sCTrevCmdProcedureCall* call, VektCallCallback callback, void* context, unsigned long arg);
    int RunProcInternal(const sCTrevCmdProcedureCall* call, _sEngineRequest& request);
    static void VektCallBack(_sEngineRequest* request, eEngineRequestCallBackEvent event, void* extra);
    static uint16_t CRC16Light(const uint32_t* words, unsigned long bytes, unsigned long& steps, unsigned stride);

    uint32_t ProgramsLoaded() const;
    uint32_t ProcessesLive() const;
    uint32_t CallsInFlight(uint32_t procId) const;
    uint32_t Flags() const { return mFlags; }
    uint32_t Mode() const { return mMode; }
    uint32_t DbgLevel() const { return mDbgLevel; }
    uint32_t RunToTdStop() const { return mRunToTdStop; }
    bool CheckOn() const { return mCheck; }
    bool SetProgramOn() const { return mSetProgram; }
    CVektEngineClient* EngineClient() const { return mClient; }
    CVektProgram* Program(uint32_t progId) const;

    static CVektProgramManagerKusk* instance;

private:
    struct sProgram {
        bool used;
        CVektProgram* program;
        uint32_t processes;
    };
    bool programUsed(uint32_t progId) const { return progId < kMaxPrograms && mPrograms[progId].used; }
    bool fillBars(const sCTrevCmdProcedureCall* call, const sCTrevCmdProgramLoad* load,
                  const sCTrevCmdProgramVektOp& op, _sEngineRequest& request);
    bool callBuffersUsable(const sCTrevCmdProcedureCall* call);
    bool statsBuffer(const sCTrevCmdProcedureCall* call, _sEngineRequest& request);
    bool dispatch(_sEngineRequest& request);
    void refuse(const sCTrevCmdProcedureCall* call, const char* reason);
    void completion(_sEngineRequest* request, uint32_t event, void* extra);
    void report(_sEngineRequest* request, uint32_t received, uint32_t reported, void* extra);
    void releaseSlot(const _sEngineRequest& request);
    void keepCall(const sCTrevCmdProcedureCall* call, _sEngineRequest& request);
    static void dropCall(_sEngineRequest& request);
    void saveDumps(_sEngineRequest* request, uint32_t event, CVektProgram* stopped);
    void freeProcess(sProcess& p);
    void trace(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) const;

    _ruz_mutex mMutex;
    sProgram* mPrograms;
    sProcess* mProcesses;
    uint32_t mDbgLevel;
    CVektProgramInfo* mInfo;
    bool mCheck;       // the call check; the load check cannot be switched off
    bool mSetProgram;  // task-id checks at load
    CVektEngineClient* mClient;
    uint32_t mMode;
    uint32_t mFlags;
    uint32_t mRunToTdStop;
};
