// The control buses: CIOController, the abstract bus controller;
// CSMBusController, one SMBus master of the ISP (synchronous reads and
// writes, asynchronous reads, and a queue of writes released in one burst
// by Trigger, timed against the sensor's vertical blanking); and
// CSMBusControllerDummy for a bus where none is wired.
//
// Return codes of the bus operations: 0 done, 1 bad length, 2 transfer
// failed (NACK or bus error) after retries, 3 queue or FIFO full (the batch
// is discarded), 4 not enough time in the blanking (the batch is discarded).
//
// Slots after CDeviceDriver's: 18 Read, 19 Write, 20-22 the fixed-width
// writes, 23 DBG_LOG_S_WRI, 24 ReadAsync, 25 WriteWithRegisterStepSize,
// 26 ReadWithPriority, 27 WriteWithPriority, 28 WriteNoAck, 29 EnqueueWrite,
// 30 EnqueueQuickWrite, 31 Trigger, 32 Wait, 33 RegisterVBlankMargin,
// 34 SmbHwOK, 35 SetSMBRegisters, 36 SetOutputClockFrequency,
// 37 ScanBusExpect, 38 (generation hook), 39 SetOutputDriveStrength,
// 40 SubAddrOffset.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/device/smb_settings.h"
#include "framework/core/ruz_lock.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

class CIOController : public CDeviceDriver {
public:
    CIOController(const char* name, CObject* parent, void* registerBase);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    virtual uint32_t Read(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer, size_t length,
                          uint32_t timeoutMs) = 0;  // 18
    virtual uint32_t Write(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data,
                           size_t length, uint32_t timeoutMs) = 0;                                   // 19
    virtual uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeoutMs) = 0;   // 20
    virtual uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeoutMs) = 0;  // 21
    virtual uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeoutMs) = 0;  // 22
};

// The kind of a queued update, as the blanking budget sees it: only the
// sensor's exposure, frame length and analog gain latch at a line.
enum eDeviceI2CUpdateType : uint32_t {
    eDeviceI2CUpdateOther = 0,
    eDeviceI2CUpdateExposure = 1,
    eDeviceI2CUpdateFrameLength = 2,
    eDeviceI2CUpdateAnalogGain = 3,
    eDeviceI2CUpdateExposureFrameLength = 4,
    eDeviceI2CUpdateDigitalGain = 5,
    eDeviceI2CUpdateFocus = 6,
};

// Microseconds left in the blanking for an update of that type.
using SMBVBlankMarginCallback = uint32_t (*)(void* context, eDeviceI2CUpdateType type);

inline constexpr uint32_t kSMBDefaultTimeout = 0x7FFFFFFF;  // means 10 ms

class CSMBusController : public CIOController {
public:
    static constexpr uint32_t kRequests = 64;
    static constexpr uint32_t kFifoEntries = 120;
    static constexpr uint32_t kMaxRead = 127;
    static constexpr uint32_t kRetries = 4;

    enum eStatus : uint32_t { eOk = 0, eBadLength = 1, eFailed = 2, eFull = 3, eNoTime = 4 };

    // A bridged controller: no registers, no task, no queues of its own.
    CSMBusController(const char* name, CObject* parent);
    // An ISP master: with no register base the object stays inert.
    CSMBusController(const char* name, CObject* parent, void* registerBase, uint32_t interrupt, int priority);
    ~CSMBusController() override;

    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    using CObject::Info;
    void Info() const override;
    uint32_t Reset() override;
    uint32_t Standby(bool on) override;

    uint32_t Read(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data, size_t length,
                   uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeoutMs) override;
    // The transfer's bytes, from kDbgLevelTransfers; the write paths call it
    // only above that level.
    static constexpr int kDbgLevelTransfers = 25;
    virtual void DBG_LOG_S_WRI(const uint8_t* subAddress, size_t subLength, const uint8_t* data, size_t length,
                               uint16_t address);  // 23
    virtual uint32_t ReadAsync(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer,
                               size_t length, volatile unsigned long* completion, uint32_t* completionWord,
                               uint32_t timeoutMs);  // 24
    virtual uint32_t WriteWithRegisterStepSize(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                               uint32_t step, const uint8_t* data, size_t length,
                                               uint32_t timeoutMs);  // 25
    virtual uint32_t ReadWithPriority(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer,
                                      size_t length, uint32_t timeoutMs, uint32_t priority);  // 26
    virtual uint32_t WriteWithPriority(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                       const uint8_t* data, size_t length, uint32_t timeoutMs,
                                       uint32_t priority);                          // 27
    virtual uint32_t WriteNoAck(uint8_t, uint8_t, uint8_t, uint32_t) { return 0; }  // 28
    virtual uint32_t EnqueueWrite(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data,
                                  size_t length, uint32_t timeoutMs);  // 29
    virtual uint32_t EnqueueQuickWrite(uint16_t address, uint32_t subAddress, size_t subLength, uint32_t data,
                                       size_t length, uint32_t timeoutMs);  // 30
    virtual uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* completion,
                             uint32_t* completionWord, uint32_t timeoutMs);              // 31
    virtual uint32_t Wait(uint32_t milliseconds, uint32_t unused);                       // 32
    virtual void RegisterVBlankMargin(SMBVBlankMarginCallback callback, void* context);  // 33
    virtual uint32_t SmbHwOK() { return mHwOk; }                                         // 34
    virtual void SetSMBRegisters(uint32_t device, bool flag);                            // 35
    virtual uint32_t SetOutputClockFrequency(uint32_t hz);                               // 36
    virtual uint32_t ScanBusExpect(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                   const uint8_t* expected, size_t expectedLength, uint8_t* buffer);  // 37
    virtual uint32_t GenerationHook() { return 0; }                                                   // 38
    virtual uint32_t SetOutputDriveStrength(uint32_t) { return 1; }                                   // 39
    virtual uint32_t SubAddrOffset(const uint8_t* source, uint8_t* destination, size_t length,
                                   uint32_t offset);  // 40

    // The sub-address bytes, most significant first, as one word; 0 (and a
    // log line) when they cannot be assembled (missing, or more than 4).
    uint32_t SubAddrGet(const uint8_t* bytes, size_t length) const;

    uint32_t ErrorsDetected() const { return mErrDetected; }
    uint32_t BusSpeed() const { return mBusSpeed; }
    uint32_t Divider() const { return mDivider; }
    size_t FreeRequests() const;
    size_t QueuedRequests() const { return mTriggerQueue.count; }

protected:
    struct sSMBRequest {
        uint64_t timeCode;
        uint16_t kind;  // 1 read, 2 write
        uint16_t address;
        const uint8_t* subAddress;
        uint32_t subValue;
        uint32_t subLength;
        const uint8_t* data;
        uint8_t* readBuffer;
        uint32_t dataValue;
        uint32_t length;
        volatile unsigned long* completion;
        uint32_t* completionWord;
        uint8_t synchronous;
        uint8_t quick;
        sSMBRequest* next;
    };
    struct sQueue {
        sSMBRequest* head;
        sSMBRequest* tail;
        size_t count;
    };

private:
    static void TaskEntry();
    static int InterruptRoutine(void* context);
    void Task();
    void TransferEnd();
    void ErrorProcess();
    uint32_t Queue(uint16_t kind, uint16_t address, const uint8_t* sub, uint32_t subValue, size_t subLength,
                   const uint8_t* data, uint8_t* readBuffer, uint32_t dataValue, size_t length, bool synchronous,
                   bool quick);
    uint32_t Transfer(bool write, uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                      uint8_t* buffer, size_t length, uint32_t timeoutMs);
    uint32_t WriteFifo(const sSMBRequest& r);
    uint32_t CountEntries(const sQueue& q) const;
    void ReturnAll(sQueue& q, const char* why);
    sSMBRequest* Take(sQueue& q);
    void Append(sQueue& q, sSMBRequest* r);
    void Give(sSMBRequest* r);
    uint32_t FifoLevel() const;
    uint32_t ComputeDivider(uint32_t speed, uint32_t setup0) const;
    void WriteControl(uint32_t bits) const;
    uint64_t Now() const;

    uint32_t mInterrupt;
    uint32_t mInterruptHandle;
    _ziv_semaphore mTransferEnd, mError, mJam, mTerminate, mTaskReady, mSync;
    _ziv_thread* mTask;
    _ruz_mutex mMainLock;
    _ruz_mutex mQueueLock;
    volatile uint32_t mLastStatus, mLastXfer, mErrorStatus;
    volatile uint32_t mErrorPending;
    volatile uint32_t mErrDetected;
    volatile uint32_t mSyncResult;  // 0 pending, 1 done, 2 failed
    sSMBRequest* mPool;
    sSMBRequest* mFree;
    size_t mFreeCount;
    sQueue mRequestQueue, mTriggerQueue;
    uint64_t mDumpAddrs;
    uint32_t mDivider;
    uint32_t mBusSpeed;
    SMBVBlankMarginCallback mVBlank;
    void* mVBlankContext;
    sSMBSetupRegs mRegisterMap;
    uint32_t mHwOk;
    bool mLive;
};

class CSMBusControllerDummy : public CSMBusController {
public:
    CSMBusControllerDummy(const char* name, CObject* parent, void* registerBase, uint32_t interrupt, int priority);
    using CObject::Info;
    void Info() const override {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    uint32_t Read(uint16_t, const uint8_t*, size_t, uint8_t* buffer, size_t length, uint32_t) override;
    uint32_t Write(uint16_t, const uint8_t*, size_t, const uint8_t*, size_t, uint32_t) override { return 0; }
    uint32_t Write(uint16_t, uint16_t, uint8_t, uint32_t) override { return 0; }
    uint32_t Write(uint16_t, uint16_t, uint16_t, uint32_t) override { return 0; }
    uint32_t Write(uint16_t, uint16_t, uint32_t, uint32_t) override { return 0; }
    uint32_t ReadAsync(uint16_t, const uint8_t*, size_t, uint8_t*, size_t, volatile unsigned long*, uint32_t*,
                       uint32_t) override {
        return 0;
    }
    uint32_t WriteWithRegisterStepSize(uint16_t, const uint8_t*, size_t, uint32_t, const uint8_t*, size_t,
                                       uint32_t) override {
        return 0;
    }
    uint32_t WriteNoAck(uint8_t, uint8_t, uint8_t, uint32_t) override { return 0; }
    uint32_t EnqueueWrite(uint16_t, const uint8_t*, size_t, const uint8_t*, size_t, uint32_t) override { return 0; }
    uint32_t EnqueueQuickWrite(uint16_t, uint32_t, size_t, uint32_t, size_t, uint32_t) override { return 0; }
    uint32_t Trigger(bool, eDeviceI2CUpdateType, volatile unsigned long*, uint32_t*, uint32_t) override { return 0; }
    uint32_t Wait(uint32_t, uint32_t) override { return 0; }
    void RegisterVBlankMargin(SMBVBlankMarginCallback, void*) override {}
    uint32_t SmbHwOK() override { return 1; }
    void SetSMBRegisters(uint32_t, bool) override {}
    uint32_t SetOutputClockFrequency(uint32_t) override { return 0; }
    uint32_t GenerationHook() override { return 1; }
};

// The controllers of the physical buses, until the system configurator
// holds them: bus 0..15, null where none was made.
CSMBusController* SMBusInstanceGet(uint32_t bus);
void SMBusInstanceSet(uint32_t bus, CSMBusController* controller);
