// The engine server "IspEngServerRidez": the one serialiser of back-end
// work. Users send it requests (run one data source once with the dirty
// sections of one shadow register configuration); it queues them by pipe
// and queue, waits until every section of a request can have the same
// register bank, writes the sections into that bank, applies the
// request's register action and hands the request to its execution loop
// (exe_loop.h), which starts the source and reports the completion. It
// also keeps user connections (how a completion finds its client), group
// ids, section virtualisation flags, the compander register table and the
// engine-wide compander request lock.
//
// Nothing a user sends is indexed unchecked: a request naming no live
// connection, a queue or pipe out of range or more sections than exist is
// refused with a log line; a full request pool is waited for (bounded)
// and then refused, never drained. A request the loop cannot take gives
// its banks back and waits in its queue for the next completion, or for
// the loop to take a request off its pipe.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/reg_action.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"

class CIspHWRegConfig;
class CISPLogicalDMAManagerRidez;
class CIspEngineExeLoopRidez;
class CIspHwResourceServiceRidez;
class CPipe;

class CIspEngineServerRidez : public CFilter {
public:
    static constexpr uint32_t kConnections = 20;  // at most: one bit each
    static constexpr uint32_t kGroups = 8;
    static constexpr uint32_t kSections = 67;
    static constexpr uint32_t kExtraBytes = 4;
    static constexpr uint32_t kCmpnRegs = CISPRegActionRidez::kCompanders;
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
    static constexpr uint32_t kPipes = 2, kQueuesPerPipe = 4, kDepthFactor = 10;
    static constexpr uint32_t kQueues = kPipes * kQueuesPerPipe;
    static constexpr uint32_t kPoolEntries = kQueues * kDepthFactor;  // 80
    static constexpr int kPipeDepth = 10;
    static constexpr unsigned long kStackWords = 8192;
    static constexpr uint32_t kBankUpdateBytes = 4 + 2 * kSections;  // 140

    using ReleaseFn = bool (*)(void*, unsigned);
    using CompletionFn = bool (*)(void*, uint32_t source, unsigned, unsigned, unsigned long);
    struct sConnection {
        void* context;
        ReleaseFn release;
        CompletionFn completion;
    };

    // One user request, copied whole into a pool entry.
    struct _sISPEngineUserRequestCmd {
        int32_t connection;
        uint32_t requestIndex;  // -1 for an operation
        uint64_t cookie;
        uint32_t queue;
        uint32_t pipe;
        uint32_t groupId;  // kNoGroup for none
        CIspHWRegConfig* config;
        void* second;
        CISPLogicalDMAManagerRidez* manager;
        uint64_t operationArg;
        uint32_t kind;
        uint32_t source;
        uint32_t sectionCount;
        uint32_t extraCount;
        uint32_t cmpnCount;
        uint8_t sections[kSections];
        uint8_t extra[kExtraBytes];
        uint32_t cmpn[kCmpnRegs];
    };

    CIspEngineServerRidez(const char* name, CObject* parent, int priority, int connections, int pipes, int queues,
                          int depth);
    ~CIspEngineServerRidez() override;
    using CObject::Info;
    void Info() const override;

    // The connection's index, -1 when all are in use.
    int CreateUserConnection(void* context, ReleaseFn release, CompletionFn completion);
    // 0, or -1 (with a log line) for an index that is not a live connection.
    int DeleteUserConnection(int index);
    // A live connection, null for any other index.
    const sConnection* Connection(int index);

    // Copies the request into the pool and posts it; 0, or -1 (logged)
    // when it is malformed or no pool entry frees within the bound.
    int SendUserRequest(const _sISPEngineUserRequestCmd& request);
    // Posted by the execution loop after a completion: the banks it frees.
    int SendRegisterBankUpdate(const uint8_t* sections, uint32_t count, const uint8_t* banks);
    // The loop took a request off its pipe: when requests wait here because
    // the loop could not take them, each queue gets another attempt.
    void LoopTookRequest();

    // (number << 16) | (count << 8) | first; kNoGroup (logged) when every
    // group number is in use, so no group ever carries number 0xFF.
    uint32_t AllocateGroupId(uint32_t count, uint32_t first);
    // 0, or -1 (logged) for a number not in use.
    int FreeGroupId(uint32_t number);

    // A section from 67 up is refused (-1, logged); the check answers 0.
    int SetSectionVirtualization(uint32_t section, uint32_t flag);
    int CheckSectionVirtualized(uint32_t section) const;

    // Register retention of one section's tables across a power cycle of
    // the back end (a debug check the host starts).
    void startRetentionValidation(uint32_t section);

    // The compander states carried from request to request.
    _sRegActionPair* CmpnRegTable() { return mCmpnRegs; }
    int32_t LastDsid() const { return mLastDsid; }
    // Bit 13 of boot argument 16: power domain 1 off after completions.
    bool DynamicPower() const { return mDynamicPower; }
    void SetDynamicPower(bool on) { mDynamicPower = on; }

    CIspEngineExeLoopRidez* Loop() const { return mLoop; }
    CIspHwResourceServiceRidez* Resources() const { return mResources; }
    uint32_t PoolFree() const;
    uint32_t Queued(uint32_t queue) const;

    static void lockCmpnReq();
    static void unlockCmpnReq();

    static CIspEngineServerRidez* instance;

protected:
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;

private:
    using Request = _sISPEngineUserRequestCmd;
    bool live(int index) const;
    bool wellFormed(const Request& r) const;
    void newRequest(Request* r);
    void bankUpdate(const uint8_t* message, unsigned long length);
    void serveQueues();
    bool tryStart(Request* r);
    bool start(Request* r, const uint8_t* banks);
    void applyAction(Request* r, uint32_t bank);
    void returnEntry(Request* r);

    _ruz_mutex mLock;
    CIspHwResourceServiceRidez* mResources = nullptr;
    int32_t mUserId = -1;
    CIspEngineExeLoopRidez* mLoop = nullptr;
    CPool mPool;
    CFifo* mQueues[kQueues] = {};
    CPoolSecured mConnections;
    uint32_t mConnectionsInUse = 0;  // one bit a connection
    CIndexPool mGroupPool;
    uint32_t mGroupsInUse = 0;  // one bit a number: a double free is refused
    CPipe* mPipes[2] = {};
    uint32_t mSequence = 0;  // counted by every sender
    uint32_t mVirtualized[kSections] = {};
    _sRegActionPair mCmpnRegs[kCmpnRegs];
    int32_t mLastDsid = -1;
    bool mDynamicPower = false;
    // A request waits in a queue since the loop could not take it; read by
    // the loop's task, cleared once every queue is empty.
    bool mLoopBehind = false;
    uint8_t mBanks[kSections] = {};
    static _ruz_mutex sCmpnLock;
    static bool sCmpnLockReady;
};
