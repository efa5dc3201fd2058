// CController: the active object of one host request channel. Its task
// serves the requests the host posts (answered in place and in order),
// internal commands, the answers of its optional target-to-host channel
// and the subclass's own semaphores.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

inline constexpr uint32_t kRuzCmdEnd = 0xDEADDEADu;

class CController : public CObject {
public:
    CController(const char* name, CObject* parent, int priority, bool waitForFirstInternal,
                CChannelManager* requestManager, unsigned long requestIndex, CChannelManager* t2hManager,
                unsigned long t2hIndex);
    ~CController() override;
    using CObject::Info;
    void Info() const override;
    virtual const char* CmdStringGet(uint32_t) { return nullptr; }  // slot 5
    virtual void CmdInternalProcessor(uint32_t) {}                  // slot 6
    // 0 with a non-zero replyLength answers at once with that many bytes.
    virtual int CmdProcessor(void* message, uint32_t length, uint32_t& replyLength);  // slot 7
    virtual int PostCmdSynchronous(void* message, uint32_t length, uint32_t& inOut);  // slot 8
    virtual int SignalProcessor(volatile unsigned long*) { return 0; }                // slot 9

    int Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extras, bool flag);
    int SpawnInternal(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extras,
                      int cpu, bool pinned);
    void CmdInternal(uint32_t command);
    int Post(void* message, uint32_t length);
    static void Signal(void* semaphore);
    void CmdProcess();
    uint64_t ProcessedRequests() const { return mProcessedRequests; }

protected:
    // Ends the task after the request it serves. A subclass whose task uses
    // members its destructor frees calls this first; the base calls it too.
    void EndTask();

private:
    static constexpr int kT2hWaits = 500;
    static constexpr int64_t kT2hWaitUs = 5000;
    bool waitForHost();
    static void TaskWrapper();
    void Task();
    bool Internal();

    CChannelManager* mRequestManager;
    unsigned long mRequestIndex;
    sIOPChannel* mRequestRing;
    CChannelManager* mT2hManager;
    unsigned long mT2hIndex;
    sIOPChannel* mT2hRing;
    uint64_t mExtraCount;
    uint64_t mWaitLength;
    volatile unsigned long* mInternalSem;
    volatile unsigned long* mDoneSem;
    volatile unsigned long* mRequestSem;
    volatile unsigned long* mT2hSem;
    _ziv_semaphore** mWaitList;
    _ziv_semaphore mRunning;  // the task took its go (outside the wait list)
    volatile unsigned long** mExtras;
    volatile uint32_t mCommand;
    bool mWaitForFirst;
    int mPriority;
    _ziv_thread* mTask;
    uint64_t mProcessedRequests;
    uint64_t mProcessedSignals;
};
