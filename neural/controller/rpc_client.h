// CRPCClient "RPCDaemon": the back channel to the host on "IO_T2H". Every
// message the firmware originates (program and debug events, reset
// notifications, batched trace records, file operations) is built in a
// slot of host-shared memory, keyed in the event map and sent; the host
// returns each one, and the return frees the slot, wakes its waiter and
// lets the next pending message out.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/channels/channel_manager.h"
#include "framework/core/ruz_lock.h"
#include "neural/controller/rpc_event_map.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

inline constexpr uint32_t kRpcSlots = 15;
inline constexpr uint32_t kRpcSlotBytes = 384;
inline constexpr uint32_t kRpcOverflow = 512;
inline constexpr uint32_t kRpcOverflowBytes = 344;
inline constexpr uint32_t kTraceRecordsPerGroup = 64;
inline constexpr uint32_t kTraceRecordBytes = 48;
inline constexpr uint32_t kTraceGroupBytes = 3088;
inline constexpr uint32_t kTraceBatches = 8;

enum eRpcCommand : uint32_t {
    eRpcErrorNotification = 0,
    eRpcPowerControl = 1,
    eRpcTracePost = 2,
    eRpcResetNotification = 3,
    eRpcProgramEvent = 4,
    eRpcDbgEvent = 5,
    eRpcFileOperation = 6,
};

class CRPCClient : public CFilter {
public:
    CRPCClient(const char* name, CObject* parent, int priority, CChannelManager* t2h, unsigned long t2hIndex,
               int queue);
    ~CRPCClient() override;

    int ProgramEvent(uint32_t progId, uint32_t procId, uint32_t thirdId, uint64_t uuid, uint32_t type,
                     volatile unsigned long* waiter);
    int DbgEvent(uint32_t id1, uint32_t id2, uint32_t id3, uint32_t id4, uint64_t uuid, uint32_t kind,
                 volatile unsigned long* waiter);
    int signalResetNotification(bool start, bool end, const uint16_t* ids);
    int FileInfo(const char* name, uint32_t nameLen, uint32_t* size, volatile unsigned long* waiter);
    int FileRead(const char* name, uint32_t nameLen, void* data, uint32_t size, uint32_t offset,
                 volatile unsigned long* waiter);
    int FileWrite(const char* name, uint32_t nameLen, const void* data, uint32_t size, uint32_t flag,
                  volatile unsigned long* waiter);
    void TracePost2Host(uint32_t cls, uint32_t code, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0,
                        uint32_t v4 = 0);
    int PropertyWrite(uint32_t property, uint32_t value);
    int PostCmd(void* message, uint32_t length, uint32_t room);

    int CmdProcessor(unsigned long command, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;

    uint32_t TraceMask() const { return mTraceMask; }
    uint32_t Outstanding() const { return mMap ? mMap->Outstanding() : 0; }
    uint32_t Pending() const { return mPendingCount; }
    uint64_t IgnoredReturns() const { return mIgnoredReturns; }
    bool Ready() const { return mReady; }

    static CRPCClient* instance;

private:
    struct sPending {
        uint32_t length;
        uint8_t bytes[kRpcOverflowBytes];
    };
    struct sBatch {
        uint32_t count;
        uint8_t records[kTraceRecordsPerGroup * kTraceRecordBytes];
    };

    uint8_t* Build(uint16_t id, uint32_t length, volatile unsigned long* waiter, uint32_t* result, bool* pending);
    void Send(uint8_t* message, uint32_t length, bool pending);
    void ReturnsProcess();
    void TraceSend();
    void FlushTimerStop();
    void FlushTimerStopForRecord();
    void FlushTimerArm();
    void SendFileOperation(const uint8_t* payload);
    static void FlushTimerFired(void* self);

    CChannelManager* mT2hManager;
    unsigned long mT2hIndex;
    sIOPChannel* mT2h;
    uint8_t* mSlotBlock;
    bool mSlotFree[kRpcSlots];
    sPending* mPending;
    uint32_t mPendingRing[kRpcOverflow];
    uint32_t mPendingHead, mPendingCount;
    bool mPendingUsed[kRpcOverflow];
    CRpcEventMap* mMap;
    uint32_t mTraceMask;
    uint32_t mFlushTime;  // milliseconds
    uint8_t* mMisc;
    bool mMiscFree;
    sBatch* mBatches;
    bool mBatchUsed[kTraceBatches];
    int mFull[kTraceBatches];
    uint32_t mFullHead, mFullCount;
    int mCurrent;
    _ruz_mutex mTraceMutex, mFileMutex, mResetMutex;
    _ziv_timer_call mFlushTimer;
    bool mFlushArmed;
    volatile unsigned long *mChannelSem, *mFlushSem, *mFileSem, *mResetSem, *mPowerSem;
    bool mNorm;  // the power-control "norm" flag the host last acknowledged
    uint64_t mIgnoredReturns;
    bool mReady;
    bool mSpawned;
};

// The back channel acknowledges a waited command from inside a masked
// section, which stops the core when the commander runs at or above the
// back channel's task (the execution loop, the controller): what waits on
// the back channel is sent with the caller stepped down just below that
// task for the while.
class CBelowBackChannel {
public:
    CBelowBackChannel() : mOld(0), mChanged(false) {
        const CRPCClient* client = CRPCClient::instance;
        _ziv_thread* rpc = client ? client->Task() : nullptr;
        uint64_t theirs = 0, mine = 0;
        if (!rpc) return;
        ZIV_thread_get_attribute(rpc, ZIV_THREAD_ATTR_BASE_PRIORITY, &theirs);
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &mine);
        if (mine < theirs || theirs < 2) return;
        mOld = mine;
        mChanged = ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(theirs - 1)) == 0;
    }
    ~CBelowBackChannel() {
        if (mChanged) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(mOld));
    }
    CBelowBackChannel(const CBelowBackChannel&) = delete;
    CBelowBackChannel& operator=(const CBelowBackChannel&) = delete;

private:
    uint64_t mOld;
    bool mChanged;
};
