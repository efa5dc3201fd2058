// The engine server "IspEngServerRidez": the one serialiser of back-end
// work. Built so far: its user connections (how a completion finds its
// client), group ids, the section virtualisation flags, the compander
// register table and the engine-wide compander request lock.
#pragma once
#include <stdint.h>

#include "camera/engine/engine_types.h"
#include "camera/engine/reg_action.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

class CIspEngineServerRidez : public CObject {
public:
    static constexpr uint32_t kConnections = 20;  // at most: one bit each
    static constexpr uint32_t kGroups = 8;
    static constexpr uint32_t kSections = 67;
    static constexpr uint32_t kCmpnRegs = CISPRegActionRidez::kCompanders;
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

    using ReleaseFn = bool (*)(void*, unsigned);
    using CompletionFn = bool (*)(void*, uint32_t source, unsigned, unsigned, unsigned long);
    struct sConnection {
        void* context;
        ReleaseFn release;
        CompletionFn completion;
    };

    CIspEngineServerRidez(const char* name, CObject* parent, int priority, int connections, int pipes, int queues,
                          int depth);
    ~CIspEngineServerRidez() override;

    // The connection's index, -1 when all are in use.
    int CreateUserConnection(void* context, ReleaseFn release, CompletionFn completion);
    // 0, or -1 (with a log line) for an index that is not a live connection.
    int DeleteUserConnection(int index);
    // A live connection, null for any other index.
    const sConnection* Connection(int index);

    // (number << 16) | (count << 8) | first; kNoGroup (logged) when every
    // group number is in use, so no group ever carries number 0xFF.
    uint32_t AllocateGroupId(uint32_t count, uint32_t first);
    // 0, or -1 (logged) for a number not in use.
    int FreeGroupId(uint32_t number);

    // A section from 67 up is refused (-1, logged); the check answers 0.
    int SetSectionVirtualization(uint32_t section, uint32_t flag);
    int CheckSectionVirtualized(uint32_t section) const;

    // The compander states carried from request to request.
    _sRegActionPair* CmpnRegTable() { return mCmpnRegs; }
    int32_t LastDsid() const { return mLastDsid; }
    // Bit 13 of boot argument 16: power domain 1 off after completions.
    bool DynamicPower() const { return mDynamicPower; }

    static void lockCmpnReq();
    static void unlockCmpnReq();

    static CIspEngineServerRidez* instance;

private:
    bool live(int index) const;

    _ruz_mutex mLock;
    CPoolSecured mConnections;
    uint32_t mConnectionsInUse = 0;  // one bit a connection
    CIndexPool mGroupPool;
    uint32_t mGroupsInUse = 0;  // one bit a number: a double free is refused
    uint32_t mVirtualized[kSections] = {};
    _sRegActionPair mCmpnRegs[kCmpnRegs];
    int32_t mLastDsid = -1;
    bool mDynamicPower = false;
    static _ruz_mutex sCmpnLock;
    static bool sCmpnLockReady;
};
