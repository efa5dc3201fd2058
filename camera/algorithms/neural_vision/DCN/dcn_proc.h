// The network filters' bases and the network runner. A network filter's
// task prepares a frame, has the neural engine run one or more built-in
// programs on it (NetProcessor, one call each) and is handed the frame back
// on its own task, through "PostProcPipe", once every call of the frame is
// done (NetProcDone, on the client's task). NetInitialize registers the
// filter with the client, fetches the program's description and loads it,
// retrying a bounded number of times.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/vekt/vekt_messages.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/msg.h"

class CPipe;

// The contract version each built-in program's description must carry.
struct kVektModelContracts {
    static constexpr uint32_t versions[kVektPrograms] = {
        0x0501040D, 0,          0x0501040D, 0x0501040D, 0,          0, 0, 0, 0,
        0x05080702, 0x05030700, 0x05030700, 0x05010703, 0x05040000, 0, 0, 0};
};

inline constexpr unsigned kNetCalls = 5;     // call indices 0..4
inline constexpr unsigned kNetNetworks = 4;  // networks ending one frame
inline constexpr unsigned kNetIoBuffersSent = kVektCallBuffers - 1;
inline constexpr unsigned kNetInitTries = 20;  // description and load, 3 ms apart
inline constexpr int64_t kNetInitPauseUs = 3000;

// What the runner keeps of one frame; a filter's frame context begins with it.
struct FrameContext {
    ruzMsg postProc;  // data message: key (u32), frame tag (u32)
    uint64_t inputAddress[kNetNetworks];
    uint64_t outputAddress[kNetNetworks];
    uint64_t sharedAddress;
    uint32_t netCount;
    uint32_t netProgramId[kNetNetworks];
    uint8_t netDone[kVektPrograms];
    uint32_t frameTag;
    uint64_t callTimeCode;
    uint64_t doneTimeCode;
    sVektIpcProgramCallParam callParam[kNetCalls];
};

// The runner shared by both generations' filters.
namespace dcn_runner {
using RecvCb = void (*)(void*, unsigned, void*);
using DownCb = void (*)(void*);
// 0; -1 when the client is not ready, the program is outside the table or
// the description or load still fails after the bounded retries.
// registerUser false: the user is registered already (its callback and
// context stay as they were).
int NetInitialize(CVektModelInfo& model, RecvCb recvCb, void* context, DownCb downCb, const char* versionPrefix,
                  bool registerUser = true);
// 0; -1 when the client is not ready or the call index or program is
// outside the tables (nothing is sent).
int NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model, const CVektSharedMemoryHandle& shared,
                 unsigned index);
// The call tag of a frame: its key above the frame tag's low 16 bits.
inline uint32_t CallTag(unsigned long key, uint32_t frameTag) {
    return static_cast<uint32_t>(key << 16) | (frameTag & 0xFFFF);
}
}  // namespace dcn_runner

class CDcnProc : public CMultiFilter {
public:
    CDcnProc(const char* name, CObject* parent, int priority, unsigned long word, unsigned long channels,
             unsigned long inputs, unsigned long outputs, unsigned long pools);
    int PropertyWrite(unsigned long channel, unsigned id, unsigned value);
    unsigned long Word() const { return mWord; }

protected:
    virtual int32_t PropertyCommand() const { return 1; }

private:
    unsigned long mWord;
};

class CFDDcnProc : public CDcnProc {
public:
    using CDcnProc::CDcnProc;
};

class CAICamProc : public CDcnProc {
public:
    using CDcnProc::CDcnProc;

protected:
    int32_t PropertyCommand() const override { return 0; }
};

// The previous generation's filter base: its own post-processing pipe and
// four post-processing contexts.
class CDcnProcKusk : public CDcnProc {
public:
    static constexpr unsigned long kContexts = 4;
    static constexpr int kPostProcDepth = 8;
    static constexpr unsigned long kPipeChannel = 3, kPipeInput = 3;
    struct sRunState {
        uint32_t callsIssued;
        uint32_t callsDone;
        uint8_t filter[72];
    };
    static_assert(sizeof(sRunState) == 80);

    CDcnProcKusk(const char* name, CObject* parent, int priority, unsigned long word, unsigned long channels);
    ~CDcnProcKusk() override;

    virtual FrameContext* ctxs(unsigned long key) = 0;
    virtual int PostProcessor(unsigned key) = 0;
    virtual int CmdPropertyWrite(void* self, unsigned long type, unsigned long length, const void* payload) = 0;
    virtual int CmdAuxiliary(void*, unsigned long, unsigned long, const void*) { return 0; }

    void DataProcessor(unsigned long input, unsigned long length, void* payload) override;
    int CmdProcessor(unsigned long type, unsigned long length, unsigned long sync, void* payload) override;
    void ChannelStarted(unsigned long channel) override;

    unsigned long PostProcContextAcquire();
    int PostProcContextReturn(unsigned long index);
    long PostProcContextOutstanding() const;

    static int NetInitialize(CVektModelInfo& model, dcn_runner::RecvCb recvCb, void* context,
                             dcn_runner::DownCb downCb);
    static int NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model,
                            const CVektSharedMemoryHandle& shared, unsigned index);
    // The receive callback a filter registers, with itself as the context.
    static void NetProcDone(void* record, unsigned length, void* filter);

    sRunState& RunState() { return mRunState; }
    CPipe* PostProcPipe() const { return mPostProcPipe; }
    unsigned long PostProcInput() const { return mPostProcInput; }

private:
    volatile unsigned long* mSemaphore = nullptr;
    sRunState mRunState = {};
    CPipe* mPostProcPipe = nullptr;
    CIndexPool* mContexts = nullptr;
    unsigned long mPostProcInput = 0;
};

// This generation's runner (the detection filter and the network self-test).
class CDcnProcRidez {
public:
    static int NetInitialize(CVektModelInfo& model, dcn_runner::RecvCb recvCb, void* context, dcn_runner::DownCb downCb,
                             bool registerUser = true);
    static int NetProcessor(FrameContext& frame, unsigned long key, CVektModelInfo& model,
                            const CVektSharedMemoryHandle& shared, unsigned index);
};
