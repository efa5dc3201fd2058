// The SMBus masters behind the power-management bridge chip: one SMBus
// interface block (SIB) of the chip on SPMI slave 9, driven only through
// the chip's registers (0x3000 + 0x100 x SIB). CSMBusControllerVorodBridge
// serves the base revision (4-bit command ids), ...B0 the B0 revision
// (6-bit ids, writes split into commands of at most 64 bytes).
//
// Each priority (LP 0, HP 1) has a pool of 64 requests, a trigger queue
// (enqueued, not yet sent) and a request queue (sent, not yet retired).
// Trigger sends a priority's queued requests as one batch into its command
// FIFO (192 / 64 bytes), refused whole when it cannot fit or, with the time
// check, when 1.5 times its transfer time exceeds the blanking margin the
// capture side reports. The controller's task retires requests on the
// chip's completion interrupts (30 + SIB LP, 22 + SIB HP), handles NACKs
// (21, the chip's EVENT register names the SIB), error events (26 + SIB)
// and watermark warnings. Synchronous transfers wait on the priority's done
// semaphore, five attempts, each time-out flushing the priority.
//
// Results: 0 done; 1 refused or failed (NACK, bad priority, batch too big,
// read over 128 bytes, bad speed); 2 timed out on every attempt; 3 no room
// in the command FIFO; 4 not enough blanking time, or an LP command dropped
// because its FIFO was not ready; else an SPMI status.
//
// The interface's completion word receives a request's outcome (1 done,
// 2 NACKed); the done semaphore is signalled in both cases.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/smbus_controller.h"
#include "framework/core/ruz_lock.h"
#include "ziv/semaphore.h"

class CSpmiController;
struct _ziv_thread;

class CSMBusControllerVorodBridge : public CSMBusController {
public:
    static constexpr uint16_t kSibBase = 0x3000, kSibStride = 0x100;
    static constexpr uint32_t kLP = 0, kHP = 1, kInvalidPriority = 0x7FFFFFFF;
    static constexpr uint32_t kRequests = 64, kMaxRead = 128, kMaxSubAddress = 4;
    static constexpr uint32_t kFifoCapacity[2] = {192, 64};

    CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority);
    // The same on a given SPMI controller.
    CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, CSpmiController* spmi,
                                uint32_t priority);
    ~CSMBusControllerVorodBridge() override;

    unsigned long long SpecialFn(unsigned long long param, unsigned long long a1, unsigned long long a2,
                                 unsigned long long a3) override;
    using CObject::Info;
    void Info() const override;
    uint32_t Reset() override;
    uint32_t Standby(bool enter) override;
    uint32_t Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data, size_t length,
                   uint32_t timeoutMs) override;
    // A two-byte register and a value, both most significant byte first;
    // the last argument is the priority.
    uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t priority) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t priority) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t priority) override;
    // `status` receives the outcome; the last argument is the priority.
    uint32_t ReadAsync(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                       volatile unsigned long* done, uint32_t* status, uint32_t priority) override;
    uint32_t WriteWithRegisterStepSize(uint16_t address, const uint8_t* sub, size_t subLength, uint32_t step,
                                       const uint8_t* data, size_t length, uint32_t timeoutMs) override;
    uint32_t ReadWithPriority(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                              uint32_t timeoutMs, uint32_t priority) override;
    uint32_t WriteWithPriority(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                               size_t length, uint32_t timeoutMs, uint32_t priority) override;
    uint32_t EnqueueWrite(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data, size_t length,
                          uint32_t priority) override;
    uint32_t EnqueueQuickWrite(uint16_t address, uint32_t sub, size_t subLength, uint32_t data, size_t length,
                               uint32_t priority) override;
    uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* done, uint32_t* status,
                     uint32_t priority) override;
    uint32_t Wait(uint32_t tries, uint32_t priority) override;
    void RegisterVBlankMargin(SMBVBlankMarginCallback callback, void* user) override;
    uint32_t SmbHwOK() override { return mTaskStarted ? 1 : 0; }
    void SetSMBRegisters(uint32_t ignored, bool skipInterrupts) override;
    uint32_t SetOutputClockFrequency(uint32_t hz) override;
    uint32_t SetOutputDriveStrength(uint32_t microamps) override;

    uint8_t Sib() const { return mSib; }
    uint8_t CommandIdMask() const { return mIdMask; }
    CSpmiController* Spmi() const { return mSpmi; }
    uint32_t BusClockHz() const { return mBusHz; }
    uint32_t ErrorCount() const { return mErrors; }
    size_t PoolFree(uint32_t p) const;
    size_t InFlight(uint32_t p) const { return p <= kHP ? mPrio[p].request.count : 0; }
    size_t Queued(uint32_t p) const { return p <= kHP ? mPrio[p].trigger.count : 0; }
    uint64_t DumpAddresses() const { return mDumpAddrs; }

protected:
    struct sSMBRequest {
        uint64_t enqueueTime;
        uint16_t op;  // 1 read, 2 write
        uint16_t address;
        const uint8_t* sub;
        uint32_t subValue;
        size_t subLength;
        const uint8_t* data;
        uint8_t* buffer;
        uint32_t dataValue;
        size_t length;
        volatile unsigned long* done;
        uint32_t* status;
        uint8_t interrupt;
        uint8_t quick;
        uint8_t id;
        uint32_t priority;
        uint8_t fifoSize;
        // The caller's sub-address may be a stack buffer gone by the time
        // the request is sent, flushed or logged.
        uint8_t subCopy[kMaxSubAddress];
    };
    struct sRing {
        sSMBRequest* slot[kRequests];
        size_t head, count;
        bool Put(sSMBRequest* r);
        sSMBRequest* Take();
        sSMBRequest* At(size_t i) const { return slot[(head + i) % kRequests]; }
    };
    struct sPriority {
        _ruz_mutex apiLock, queueLock;
        _ruz_mutex* api;
        _ruz_mutex* queue;
        sSMBRequest pool[kRequests];
        uint64_t freeMask;
        sRing trigger, request;
        uint8_t lastId, lastRetired;
        uint16_t inFlight;
        volatile uint32_t status;
        _ziv_semaphore done;
    };

    virtual uint32_t SendWriteOps(sSMBRequest& r);
    virtual uint32_t SendReadOps(sSMBRequest& r);
    virtual void XenProcess(uint32_t p);
    void WarnProcess();
    virtual void ErrProcess();
    virtual uint32_t NackProcess();
    virtual uint32_t WriteInternal(uint16_t address, const uint8_t* sub, size_t subLength, uint32_t step,
                                   const uint8_t* data, size_t length, uint32_t timeoutMs, uint32_t priority);
    virtual uint8_t CmdFifoOccupancyGet(uint32_t p);
    bool LpCmdFifoReady();
    uint32_t TestModeEnable(bool on);
    virtual uint8_t SclDrvStrengthRegVal(uint32_t microamps);
    uint8_t SdaDrvStrengthRegVal(uint32_t microamps);
    uint8_t DriveCodeOrZero(int code, uint32_t microamps, const char* who);
    uint32_t TriggerInternal(bool check, eDeviceI2CUpdateType type, volatile unsigned long* done, uint32_t* status,
                             uint32_t p);

    uint32_t EnqueueOps(uint16_t op, uint16_t address, const uint8_t* sub, uint32_t subValue, size_t subLength,
                        const uint8_t* data, uint8_t* buffer, uint32_t dataValue, size_t length, bool quick,
                        uint32_t p);
    uint32_t CmdFifoFill(const uint8_t* bytes, size_t length, uint32_t p, bool checkReady);
    uint32_t ReadInternal(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                          uint32_t timeoutMs, uint32_t priority);
    uint32_t QueueFlush(uint32_t p);
    uint32_t RequestSubAddrGet(const sSMBRequest* r) const;
    // The sub-address (values most significant byte first, else the
    // caller's bytes) and then the data of `r` from byte `from` on.
    size_t CommandBytes(const sSMBRequest& r, uint8_t* out, size_t room) const;
    void QueueTraceUpdate(int, const sSMBRequest*) {}
    uint32_t SibWrite(uint16_t offset, const uint8_t* data, size_t n);
    uint32_t SibRead(uint16_t offset, uint8_t* data, size_t n);
    uint32_t SibWrite8(uint16_t offset, uint8_t value) { return SibWrite(offset, &value, 1); }
    // Polls the busy status; true when the SIB went idle.
    bool IdleWait(const char* who);
    uint32_t Synchronous(const sSMBRequest& t, uint32_t timeoutMs, uint32_t p, bool last);
    uint32_t WaitDone(uint32_t p, uint32_t timeoutMs, uint16_t address, uint32_t sub, const char* who, uint64_t start);
    static uint32_t PriorityOf(uint32_t p) { return p <= kHP ? p : kLP; }

    uint8_t mIdMask = 15;
    uint32_t mDefaultPriority = kLP;
    sPriority mPrio[2];

private:
    void Construct(uint8_t sib, CSpmiController* spmi, uint32_t priority);
    sSMBRequest* PoolTake(sPriority& q);
    void PoolGive(sPriority& q, sSMBRequest* r);
    void DropTrigger(sPriority& q);
    void ErrNackSignal(uint8_t id, uint32_t p);
    void OneReqProcess(sSMBRequest& r, uint32_t p);
    void RegisterInterrupts();
    void UnregisterInterrupts();
    static void TaskEntry();
    void Task();

    uint8_t mSib = 0;
    CSpmiController* mSpmi = nullptr;
    bool mLive = false;
    volatile bool mTaskStarted = false;
    _ziv_thread* mTask = nullptr;
    _ziv_semaphore mEvent[7];  // LP, HP completion, error, warning, NACK, terminate, start
    uint32_t mBusHz = 1000000;
    SMBVBlankMarginCallback mVBlank = nullptr;
    void* mVBlankUser = nullptr;
    uint64_t mDumpAddrs = 0;
    volatile uint32_t mErrors = 0;
};

class CSMBusControllerVorodBridgeB0 : public CSMBusControllerVorodBridge {
public:
    CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority);
    CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib, CSpmiController* spmi,
                                  uint32_t priority);

protected:
    uint32_t SendWriteOps(sSMBRequest& r) override;
    uint32_t SendReadOps(sSMBRequest& r) override;
    void XenProcess(uint32_t p) override;
    void ErrProcess() override { CSMBusControllerVorodBridge::ErrProcess(); }
    uint32_t NackProcess() override { return CSMBusControllerVorodBridge::NackProcess(); }
    uint32_t WriteInternal(uint16_t address, const uint8_t* sub, size_t subLength, uint32_t step, const uint8_t* data,
                           size_t length, uint32_t timeoutMs, uint32_t priority) override;
    uint8_t CmdFifoOccupancyGet(uint32_t p) override;
    uint8_t SclDrvStrengthRegVal(uint32_t microamps) override;
};
