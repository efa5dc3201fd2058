// Message-driven work tasks of the operating-system layer: a CWorkTask
// queues 144-byte messages and 16-byte interrupt records; its handlers run
// on the task of its core, a framework filter "myWork", one request at a
// time. "MyThread" keeps which thread runs which work task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/core/ruz_lock.h"
#include "framework/pipes/pipe.h"

struct _sMessage {
    uint32_t kind;
    uint8_t body[140];
};
static_assert(sizeof(_sMessage) == 144);
struct _sIntInfo {
    uint64_t value;
    uint32_t value2;
    uint32_t pad;
};
static_assert(sizeof(_sIntInfo) == 16);
// A remote call: 88 bytes, handled when its bytes 8-9 read "00".
struct _sRpcMsg {
    uint32_t status;
    uint32_t kind;
    char marker[2];
    uint8_t body[78];
};
static_assert(sizeof(_sRpcMsg) == 88);

// The core's request (the body of a pipe message).
struct sReq {
    uint32_t kind;  // 0 drain the queues, 1 remote call
    uint8_t pad[12];
    _sRpcMsg call;
};
static_assert(sizeof(sReq) == 104);

class CEispInterruptBuffer : public CInterruptBuffer {
public:
    CEispInterruptBuffer(const char* name, CObject* parent, unsigned int n) : CInterruptBuffer(name, parent, n) {}
    using CObject::Info;
    void Info() const override {}
};

class CWorkTask;

class CWorkTaskCore : public CMultiFilter {
public:
    CWorkTaskCore(CWorkTask* owner, int priority);
    ~CWorkTaskCore() override;
    // Posts a drain request; waits only while the pipe is full.
    int notify();
    // Posts a remote call; the core answers it with the work task's handler.
    int call(const _sRpcMsg& message);
    // Interrupt side: one record for the work task's interrupt handler.
    bool interrupt(uint64_t value, uint32_t value2);
    void Started() override;
    void Stopped() override;
    int SignalProcessor(volatile unsigned long* sem) override;
    void DataProcessor(unsigned long input, unsigned long size, void* request) override;
    int CmdProcessor(unsigned long command, unsigned long, unsigned long, void*) override;
    bool Running() const { return mStarted; }
    int Priority() const { return mPriority; }
    volatile unsigned long* ProcDone() const { return mProcDone; }

private:
    // Trace lines while bit 30 of the core's debug level is set.
    bool Tracing() const;

    CWorkTask* mOwner;
    CPipe* mPipe;
    _ruz_mutex mMutex;
    volatile unsigned long* mProcDone;
    CEispInterruptBuffer* mRecords;
    bool mStarted;
    int mPriority;
};

class CWorkTask {
public:
    CWorkTask(uint32_t id, uint32_t depth, uint32_t priority);
    virtual ~CWorkTask();
    virtual void myInit() {}
    virtual void msgHandler(_sMessage&, unsigned long) {}
    virtual void intHandler(_sIntInfo&, unsigned long) {}
    virtual int rpcHandler(_sRpcMsg&, _sRpcMsg& reply) {
        reply.status = 0;
        return 1;
    }
    int sendMsg(_sMessage& message, bool);
    // Queues an interrupt record for the next drain.
    int sendInt(const _sIntInfo& record);
    int threadMe() { return 0; }
    uint32_t Id() const { return mId; }
    int MessageQueue() const { return mMsgQ; }
    int InterruptQueue() const { return mIntQ; }
    CWorkTaskCore* Core() const { return mCore; }

private:
    uint32_t mId;
    int mMsgQ, mIntQ;
    bool mStop;
    uint32_t mSema;
    CWorkTaskCore* mCore;
};

class CWorkThreadInfo : public CObject {
public:
    static constexpr uint32_t kEntries = 128;
    explicit CWorkThreadInfo(CObject* parent);
    ~CWorkThreadInfo() override;
    // 1 added; 0 when the calling thread has an entry or the table is full.
    int AddWorkThread(CWorkTaskCore* core, uint32_t id);
    // 1 removed; 0 when the calling thread has none or it names another core.
    int DeleteCurrThread(CWorkTaskCore* core);
    uint32_t Count() const;
    static CWorkThreadInfo* pInstance;

private:
    struct sEntry {
        void* thread;
        CWorkTaskCore* core;
        uint32_t id;
        bool used;
    };
    _ruz_mutex mLock;
    sEntry mEntries[kEntries];
};
