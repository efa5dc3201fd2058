// CVektServer: the built-in program server. It owns the package of
// built-in programs the host loads, turns each program into a program of
// the program manager with one process at set-up, and serves the camera's
// requests that arrive on service access point 0 of media-bus endpoint 0:
// descriptions, loads and unloads (which hand out and take back the ids
// set-up gave) and procedure calls, answered when the engine is done.
//
// An active object: the controller's calls are waited commands on its
// mailbox; the media bus's task only copies a request into the command
// pool and posts it to input 0. Everything runs on the server's task, one
// command or request at a time.
//
// Every request is answered. A request that breaks a rule of the service
// (sizes, counts, ids, a context that is not one this server handed out)
// is answered with its usual answer code and the failure status in the
// sub-packet's word at byte 4, and an error line.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/ipc/media_bus.h"
#include "neural/builtin/vfpp_format.h"
#include "neural/programs/program_format.h"

// Sub-packet commands and answers.
enum eCVektSubPacketCmd : uint16_t {
    CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION = 0,
    CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM = 1,
    CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM = 2,
    CVEKT_SUB_PACKET_CMD_CALL = 3,
    CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION_DONE = 4,
    CVEKT_SUB_PACKET_CMD_LOAD_DONE = 5,
    CVEKT_SUB_PACKET_CMD_UNLOAD_DONE = 6,
    CVEKT_SUB_PACKET_CMD_CALL_DONE = 7,
    CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION2 = 8,
    CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM2 = 9,
    CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM2 = 10,
    CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL = 11,
};

inline constexpr uint32_t kVektSubPacketMax = 256 - sizeof(sCDMediaBusManagerRecvBufMsg);  // 68
inline constexpr uint32_t kVektSubPacketAnswerBytes = 48;
inline constexpr uint32_t kVektSubPacketCallBytes = 64;
// The answer's status word sits in reserved bytes the camera leaves 0:
// `userId` at 4 routes the answer to its requester, so it stays as it came.
inline constexpr uint32_t kVektSubPacketCmdAt = 2, kVektSubPacketUserAt = 4, kVektSubPacketSizeAt = 8,
                          kVektSubPacketStatusAt = 12, kVektSubPacketProgramAt = 40, kVektSubPacketProcedureAt = 56;
inline constexpr uint32_t kVektSubPacketDone = 0, kVektSubPacketFailed = 1;
inline constexpr uint32_t maxVektIpcProgCallBufNbr = 64;
inline constexpr uint32_t kVektMaxProcedures = 16;

#pragma pack(push, 1)
struct sVektProgramDescription {
    uint32_t numIoBuffers;
    uint32_t pad;
    sCTrevBufferDescriptor buffers[maxVektIpcProgCallBufNbr];
    uint32_t version;
    uint8_t rest[132];
};
static_assert(sizeof(sVektProgramDescription) == 3216);
static_assert(offsetof(sVektProgramDescription, version) == 3080);

struct sVektProcedureDescription {
    uint32_t numIoBuffers;
    uint32_t pad;
    sCTrevBufferDescriptor buffers[maxVektIpcProgCallBufNbr];
};
static_assert(sizeof(sVektProcedureDescription) == 3080);

struct sVektProgramDescription2 {
    uint64_t numProcedures;
    sVektProcedureDescription procedures[kVektMaxProcedures];
    uint32_t version;
    uint8_t rest[132];
};
static_assert(sizeof(sVektProgramDescription2) == 49424);
static_assert(offsetof(sVektProgramDescription2, version) == 49288);

struct sVektProgramContext {
    uint32_t programId;
    uint32_t processId;
};

// The record the call's completion receives; a checksum of the output,
// when one is asked for, lands in the sub-packet at byte 48.
class CBuffer;
struct sVektCallPara {
    uint32_t bufNbr;
    uint32_t status;  // 0 done, else failed
    uint64_t address[kDMBusBuffers];
    uint64_t size[kDMBusBuffers];
    uint32_t tag[kDMBusBuffers];
    uint8_t subPacket[kVektSubPacketCallBytes];
    CBuffer* buffer;  // the pool buffer holding this record
};
static_assert(offsetof(sVektCallPara, size) == 72);
static_assert(offsetof(sVektCallPara, tag) == 136);
static_assert(offsetof(sVektCallPara, subPacket) == 168);
static_assert(sizeof(sVektCallPara) <= 256);
#pragma pack(pop)

enum CVektBuiltInNetworkId : uint32_t {
    VEKT_NET_Q614_FD2D = 0,
    VEKT_NET_ZERX_TRK_EX = 5,
    VEKT_NET_ZERX_TRK_XCORR = 6,
    VEKT_NET_ZERX_ATTR = 7,
    VEKT_NET_ZERX2_TRK_EX = 10,
    VEKT_NET_ZERX2_TRK_XCORR = 11,
    VEKT_NET_ZERX2_ATTR = 12,
    VEKT_NET_TOT = 16,
};

class CVektServer : public CFilter {
public:
    enum eCmd : int32_t {
        eCmdPropertyWrite = 0,
        eCmdPropertyRead = 1,
        eCmdProgramSetup = 2,
        eCmdProgramUnsetup = 3,
        eCmdVFPPLoad = 4,
        eCmdVFPPUnload = 5,
    };
    struct sProgProcInfo {
        uint32_t progId;
        uint32_t procId;
        bool valid;
    };
    struct sCounters {
        uint32_t descriptions, loads, unloads, callsStarted, callsDone, refused;
    };

    CVektServer(const char* name, CObject* parent, int priority);
    ~CVektServer() override;
    using CObject::Info;
    void Info() const override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long command, unsigned long length, unsigned long sync, void* payload) override;

    // Waited commands from the controller's task; 0 done, -1 refused.
    int PropertyWrite(uint32_t id, uint32_t value);
    int PropertyRead(uint32_t id);
    int ProgramSetup();
    int ProgramUnsetup();
    int VFPPLoad(const sCTrevBufferDescriptor& package);
    int VFPPUnload(const sCTrevBufferDescriptor& package);
    // Service access point 0 of endpoint 0 on `bus` (the instance when
    // null); 0 when registered.
    int RegSapService(CDMediaBusManager* bus = nullptr);
    void ProgramInfo() const;

    bool SapRegistered() const { return sapRegistered; }
    bool PackageLoaded() const { return VFPPLoaded; }
    bool SetupDone() const { return programSetupDone; }
    const sProgProcInfo& Program(uint32_t id) const { return progProcInfo[id % VEKT_NET_TOT]; }
    const sCTrevCmdProgramLoad& Record(uint32_t id) const { return progIn[id % VEKT_NET_TOT]; }
    uint32_t ProcedureCalls(uint32_t id) const { return procedureCallCmdsNum[id % VEKT_NET_TOT]; }
    const sCounters& Counters() const { return mCounters; }
    // The programs and processes the server holds in the program manager.
    uint32_t ProgramsOwned() const { return mProgramsLoaded; }
    uint32_t ProcessesOwned() const { return mProcessesCreated; }
    static CVektServer* instance;

    // The call's completion (the program manager's caller callback).
    static void myProcCb(uint32_t programId, uint32_t processId, uint32_t procedureId, uint64_t uuid, uint32_t event,
                         void* context, unsigned long userData);

private:
    struct sCmdPayload;
    struct sRequest;
    int Post(int32_t code, sCmdPayload& payload);
    static int SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int length, void* data,
                                      unsigned int dataLength, void* context);
    int ProcessSubPacket(const sCDMediaBusManagerRecvBufMsg* message, const void* subPacket, uint32_t size);

    // Package and set-up.
    int CmdVFPPLoad(const sCTrevBufferDescriptor& d);
    int CmdVFPPUnload(const sCTrevBufferDescriptor& d);
    int CmdProgramSetup();
    int CmdProgramUnsetup();
    int LoadProgramsInVFPP();
    int InitProcedureCallCmds(uint32_t id, uint64_t address, uint64_t size);
    int InitProgrm(uint32_t id);
    int DeleteProgram(uint32_t id);
    void DumpVFPP();
    void ClearTables();

    // Requests.
    void Serve(sRequest& r);
    bool GetProgramDescription(uint32_t id, sVektProgramDescription& d, const char*& why);
    bool GetProgramDescription2(uint32_t id, sVektProgramDescription2& d, const char*& why);
    bool LoadProgram(uint32_t id, sVektProgramContext& ctx, const char*& why);
    bool UnloadProgram(uint32_t id, sVektProgramContext& ctx, const char*& why);
    bool CallProcedure(sRequest& r, const char*& why);
    bool CallProcedure2(sRequest& r, const char*& why);
    bool RunCall(sRequest& r, const sVektProgramContext& ctx, uint32_t procedureId, uint32_t numIoBuffers,
                 const sCTrevBufferDescriptor* buffers, const char*& why);
    bool OwnContext(const sVektProgramContext& ctx) const;
    bool GenericEntries(uint32_t id, const uint32_t* entries, uint32_t n, sCTrevBufferDescriptor* to,
                        const char*& why) const;
    void Answer(sRequest& r, uint16_t answer, uint32_t bytes, bool ok, const char* why);
    void CallDone(sVektCallPara* para, CBuffer* buffer, bool ok);
    void Trace(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) const;

    _ziv_timer_call* serialPollTimer;
    bool signalAvail;
    volatile unsigned long* serialPortPoolTimeOut;
    CBufferPoolStatic* mCmdPool;
    CBufferPoolStatic* mCallParaPool;
    CPipe* mPipe;
    CPipe* mPipeCb;
    CDMediaBusManager* mBus;
    int mPriority;

    sCTrevCmdProgramLoad progIn[VEKT_NET_TOT];
    sProgProcInfo progProcInfo[VEKT_NET_TOT];
    uint32_t programVer[VEKT_NET_TOT];
    uint32_t compilerVer[VEKT_NET_TOT];
    uint64_t procedureCallCmds[VEKT_NET_TOT];
    uint32_t procedureCallCmdsNum[VEKT_NET_TOT];
    uint32_t mProgramsLoaded, mProcessesCreated;
    bool VFPPLoaded;
    sCTrevBufferDescriptor VFPPBuf;
    bool programSetupDone;
    bool sapRegistered;
    sCounters mCounters;
};
