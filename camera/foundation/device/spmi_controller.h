// CSpmiController: the ISP's driver of one controller of the SoC's shared
// SPMI block. A read or write of a slave's registers becomes SPMI command
// requests (16 bytes a request for 8-bit addresses, 8 for 16-bit ones)
// queued to the ISP master's request FIFO; the controller's task matches
// each response to the oldest pending request of the same command, slave
// and size, copies read data and signals the request's semaphore. Bus
// faults are logged and counted. The slaves' interrupts arrive as vectors
// of the controller's interrupt line and signal the semaphores registered
// per interrupt number. Results: 0 done, 1 refused or failed, 2 timed out.
//
// CSpmiControllerRidez: this SoC's register map (controller window):
//   0x028 master number, 0x040 external interrupt enables, 0x050 + 4n clock
//   pause, 0x090 attach, 0xE00 fault queue status, 0xE08 fault FIFO;
//   master m at 0x1000 + 0x100 m: +0x00 queue status (bit 9 request FIFO
//   full, bit 24 response FIFO empty, 16-22 response words), +0x04 request
//   FIFO, +0x08 response FIFO, +0x20 + 4w vector enables, +0x60 + 4w
//   vector status (write one to clear), +0xA0 attach, +0xA4 reset.
//   Vectors 0-191 and 224-287: external interrupts 0-191 and 192-255; 192
//   response waiting; 196-223 bus faults. The summary word 0x22C104400
//   has one pending bit per attachment.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/spmi_controller_records.h"
#include "framework/core/ruz_lock.h"
#include "ziv/semaphore.h"

struct _ziv_thread;

// A 16-bit register and a value as bus bytes, most significant first.
template <typename T>
void RegisterValueBytes(uint16_t reg, T value, uint8_t* addr, uint8_t* data) {
    addr[0] = static_cast<uint8_t>(reg >> 8);
    addr[1] = static_cast<uint8_t>(reg);
    for (size_t i = 0; i < sizeof(T); ++i) data[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}

// A kernel semaphore as the handle the drivers pass around.
inline volatile unsigned long* SemaHandle(_ziv_semaphore* s) { return reinterpret_cast<volatile unsigned long*>(s); }

class CSpmiController : public CIOController {
public:
    static constexpr uint32_t kRequests = 64;
    static constexpr uint32_t kExternalInterrupts = 256;
    static constexpr uint32_t kSemaphoresPerInterrupt = 4;
    static constexpr uint32_t kVectorWords = 9;
    static constexpr uint32_t kVectors = 32 * kVectorWords;
    static constexpr uint32_t kResponseVector = 192;
    static constexpr uint32_t kDefaultTimeoutMs = 10;
    static constexpr uint32_t kOk = 0, kFailed = 1, kTimedOut = 2;

    CSpmiController(const char* name, CObject* parent, uint32_t line, uint32_t priority);
    ~CSpmiController() override;

    using CObject::Info;
    void Info() const override;
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    int DbgLevelSet(int level) override;

    // `address` the slave; `subAddress` one byte (8-bit register address)
    // or two, most significant first (16-bit).
    uint32_t Read(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data, size_t length,
                   uint32_t timeoutMs) override;
    // A 16-bit register and its value, both most significant byte first,
    // with a fixed 10 ms time-out.
    uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t unused) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t unused) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t unused) override;

    uint32_t ReadInternal(uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs, uint16_t slave,
                          const uint8_t* addr, uint64_t addrLen, uint8_t* data, uint64_t dataLen, bool autoIncrement);
    uint32_t WriteInternal(uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs, uint16_t slave,
                           const uint8_t* addr, uint64_t addrLen, const uint8_t* data, uint64_t dataLen,
                           bool autoIncrement);
    // The 16-bit register forms the bridge chip's drivers use.
    uint32_t ReadLong(uint32_t slave, uint16_t reg, uint8_t* data, size_t n, uint32_t timeoutMs = kDefaultTimeoutMs);
    uint32_t WriteLong(uint32_t slave, uint16_t reg, const uint8_t* data, size_t n,
                       uint32_t timeoutMs = kDefaultTimeoutMs);

    // Register-level operations of the controller.
    virtual uint32_t PollWait(int tries);
    virtual bool IRQGetVector(uint32_t& vector);
    virtual void IRQEnableVector(uint32_t vector, bool enable);
    virtual void IRQAckVector(uint32_t vector);
    virtual uint32_t RequestEnqueue(CSpmiRequest* const* entry);
    virtual uint32_t ResponseDequeue(CSpmiResponse* response);
    virtual bool ResponsePeek();
    virtual uint32_t FaultDequeue(CSpmiFault* fault);
    virtual void DrainFaultQueue(bool process);
    virtual void ShowQueueStatus();
    virtual uint32_t SpmiHwOK() const { return mHwOk; }
    virtual uint32_t ConfigAndBaseAddressSet(void* conf, void* ctrl);
    uint32_t ConfigAndBaseAddressSet(uint64_t conf, uint64_t ctrl) {
        return ConfigAndBaseAddressSet(reinterpret_cast<void*>(conf), reinterpret_cast<void*>(ctrl));
    }
    virtual void ExternalInterruptEnable(uint8_t n, bool low);
    virtual void ExternalInterruptDisable(uint8_t n, bool low);
    virtual uint32_t ExternalInterruptSemaRegister(uint8_t flag, uint8_t irq, volatile unsigned long* sema);
    virtual uint32_t ExternalInterruptSemaUnregister(uint8_t irq, volatile unsigned long* sema);
    virtual void SetClockPause(uint8_t n, uint8_t value);
    virtual uint64_t LastInterruptTimeUs() const { return mLastInterruptUs; }
    virtual uint32_t Suspend();
    virtual uint32_t EnableInterrupt();
    virtual void RegWrite(void* window, uint64_t offset, uint32_t value);
    virtual uint32_t RegRead(void* window, uint64_t offset);

    uint32_t Reset() override;
    uint32_t Standby(bool standby) override;

    // The semaphore the controller's own waits use.
    volatile unsigned long* OwnSemaphore() const { return mOwnSema; }
    uint32_t FaultCount() const { return mFaultCount; }
    uint8_t LastFaultVector() const { return mLastFaultVector; }
    size_t FreeRequests() const;
    size_t PendingRequests() const { return mPendingCount; }
    bool Mapped() const { return mMapped; }
    uint64_t CsrBase() const { return reinterpret_cast<uint64_t>(mConf); }
    uint64_t BusBase() const { return reinterpret_cast<uint64_t>(mCtrl); }

protected:
    uint32_t mMaster = 1;
    uint8_t mAttachment = 255;
    bool mInterruptMode = false;
    bool mNotify = false;
    void* mConf = nullptr;
    void* mCtrl = nullptr;

    void PoolCreate();
    void EnableFaultVectors();
    uint64_t Queue(uint64_t offset) const { return 0x1000 + 0x100 * mMaster + offset; }

private:
    struct sExternal {
        uint8_t flag;
        volatile unsigned long* sema[kSemaphoresPerInterrupt];
        uint32_t blocked;  // must stay zero for the entry to be signalled
    };
    uint32_t Transfer(bool write, uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs, uint16_t slave,
                      const uint8_t* addr, uint64_t addrLen, const uint8_t* out, uint8_t* in, uint64_t dataLen,
                      bool autoIncrement);
    uint32_t RequestProcess(CSpmiRequest** requests, uint32_t n, uint32_t timeoutMs, uint32_t& queued);
    void Abandon(CSpmiRequest** requests, uint32_t n, uint32_t queued);
    bool ReclaimAbandoned();
    uint32_t ResponseProcess(CSpmiResponse* response);
    bool RequestResponseHeaderCompare(const CSpmiRequest& request, const CSpmiResponse& response) const;
    void FaultProcess(const CSpmiFault& fault);
    CSpmiRequest* PoolTake();
    void PoolGive(CSpmiRequest* r);
    bool PendingPut(CSpmiRequest* r);
    bool PendingRemove(CSpmiRequest* r);
    void ReturnPending();
    static void TaskEntry();
    void Task();
    static int SpmiISR(void* self);
    double Seconds() const;

    _ruz_mutex mBusMutex, mListMutex;
    _ruz_mutex* mBusLock;
    _ruz_mutex* mListLock;
    _ziv_semaphore mOwn, mResponseSem, mFaultSem, mExitSem, mStartSem;
    volatile unsigned long* mOwnSema;
    volatile unsigned long* mResponseSema;
    volatile unsigned long* mFaultSema;
    volatile unsigned long* mExitSema;
    volatile unsigned long* mStartSema;
    _ziv_thread* mTask = nullptr;
    uint32_t mLine;
    uint32_t mPriority;
    uint32_t mHandle = 0;
    bool mMapped = false;
    CSpmiRequest* mPool = nullptr;
    uint64_t mFreeMask = 0;
    CSpmiRequest* mPending[kRequests] = {};
    size_t mPendingCount = 0;
    CSpmiResponse mResponse;
    CSpmiFault mFault;
    uint32_t mShadow[kVectorWords] = {};
    sExternal mExternal[kExternalInterrupts] = {};
    volatile uint32_t mFaultCount = 0;
    volatile uint8_t mLastFaultVector = 255;
    uint32_t mHwOk = 1;
    volatile uint64_t mLastInterruptUs = 0;
};

class CSpmiControllerRidez : public CSpmiController {
public:
    // `type` the attachment (0-2), `line` the interrupt line, `priority`
    // the task's.
    CSpmiControllerRidez(const char* name, CObject* parent, uint64_t conf, uint64_t ctrl, uint32_t type, uint32_t line,
                         uint32_t priority);
    ~CSpmiControllerRidez() override;
};

// The bridge chip's register access (slave 9, 16-bit addresses) for the
// chip's GPIO driver and the bridged SMBus masters.
inline constexpr uint32_t kVorodSlave = 9;
uint32_t VorodSpmiRead(CSpmiController* c, uint16_t reg, uint8_t* data, size_t n);
uint32_t VorodSpmiWrite(CSpmiController* c, uint16_t reg, const uint8_t* data, size_t n);
void VorodSpmiInterruptEnable(CSpmiController* c);
uint32_t VorodSpmiIrqRegister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem);
uint32_t VorodSpmiIrqUnregister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem);
void VorodSpmiClockPause(CSpmiController* c, uint8_t value);
