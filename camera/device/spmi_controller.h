// CSpmiController: the driver of one SPMI bus of the SoC's shared SPMI
// block, as the ISP (master 1) uses it to reach the power-management
// bridge chips (slave 9). A read or write of a slave's registers is one
// SPMI command in the master's request queue; the driver waits for its
// response word (acknowledge bit 15, per-byte status bits from 16) and the
// data words that follow, polling the queue's status with short pauses
// under the bus lock. Slave interrupts reach semaphores registered per
// interrupt number (ExternalInterruptSemaRegister), signalled by
// ExternalInterruptDeliver.
//
// The queue block (controller window + 0x1000 + 0x100 x master): +0x00
// status (bit 24 response FIFO empty), +0x04 request FIFO, +0x08 response
// FIFO. Command words: bits 0-7 the command, 8-11 the slave, 15 last of a
// batch, 16-31 the register address; Extended Register Write/Read Long
// (0x30/0x38 | count - 1) move 1-8 bytes, four to a data word, lowest
// first. The configuration window takes the external interrupt enables
// (0x040) and the clock pause words (0x050 + 4n).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/device/smbus_controller.h"

struct _ruz_mutex;

class CSpmiController : public CIOController {
public:
    static constexpr uint32_t kMaster = 1;
    static constexpr uint32_t kMaxLongBytes = 8;
    static constexpr uint32_t kExternalInterrupts = 256;
    static constexpr uint32_t kSemaphoresPerInterrupt = 4;
    static constexpr uint32_t kDefaultTimeoutMs = 10;
    // Results.
    static constexpr uint32_t kOk = 0, kBadArgument = 0x80000001, kNotAcknowledged = 0x80000007,
                              kTimedOut = 0x8000000F, kParity = 0x80000014;

    CSpmiController(const char* name, CObject* parent, uint64_t csrBase, uint64_t busBase, uint32_t bus);
    ~CSpmiController() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void Info() const override;

    // The I/O-controller form: `address` the slave, the sub-address the
    // register's two bytes, most significant first.
    uint32_t Read(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data, size_t length,
                   uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeoutMs) override;

    void ConfigAndBaseAddressSet(uint64_t csrBase, uint64_t busBase);
    virtual void EnableInterrupt();
    // `n` bytes at the 16-bit register `address` of `slave` (below 16).
    uint32_t ReadLong(uint32_t slave, uint16_t address, uint8_t* data, size_t n, uint32_t timeoutMs = kDefaultTimeoutMs);
    uint32_t WriteLong(uint32_t slave, uint16_t address, const uint8_t* data, size_t n,
                       uint32_t timeoutMs = kDefaultTimeoutMs);
    uint32_t ExternalInterruptSemaRegister(uint32_t slave, uint32_t interrupt, volatile unsigned long* semaphore);
    uint32_t ExternalInterruptSemaUnregister(uint32_t interrupt, volatile unsigned long* semaphore);
    // Signals every semaphore registered on the interrupt; notes the time.
    void ExternalInterruptDeliver(uint32_t interrupt);
    void ClockPauseSet(uint32_t slave, uint32_t value);
    uint64_t LastInterruptTimeUs() const { return mLastInterruptUs; }
    uint32_t Bus() const { return mBus; }
    uint64_t CsrBase() const { return mCsr; }
    uint64_t BusBase() const { return mQueueBlock; }
    bool Mapped() const { return mCsr && mQueueBlock; }

private:
    uint32_t Transfer(uint32_t command, const uint8_t* out, uint8_t* in, size_t n, uint32_t timeoutMs);
    void DrainResponses();
    uint64_t Queue(uint64_t reg) const { return mQueueBlock + 0x1000 + 0x100 * kMaster + reg; }

    uint64_t mCsr = 0;
    uint64_t mQueueBlock = 0;
    uint32_t mBus;
    _ruz_mutex* mBusLock = nullptr;
    uint32_t mInterruptEnables = 0;
    volatile unsigned long* mExternal[kExternalInterrupts][kSemaphoresPerInterrupt] = {};
    uint64_t mLastInterruptUs = 0;
    uint32_t mFaults = 0;
};

// This SoC's controller: attached once at construction (0x090 := 1, the
// master number at 0x028) and its bus's external interrupts enabled.
class CSpmiControllerRidez : public CSpmiController {
public:
    CSpmiControllerRidez(const char* name, CObject* parent, uint64_t csrBase, uint64_t busBase, uint32_t bus,
                         uint32_t a, uint32_t b);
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
