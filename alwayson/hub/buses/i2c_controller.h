// The I2C controller engine over one always-on SMBus master, and the slave
// devices drivers use. Callers hand a command list in one of sixteen
// transfer slots; the engine runs it on the caller's thread through the
// kernel's SMBus transactions (which own the master's registers, power and
// interrupt) one transaction at a time, maps the kernel's status onto the
// hub's and counts the traffic. Slave devices add register reads and
// writes with one optional retry.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/i2c_commands.h"
#include "alwayson/hub/service/power_log.h"
#include "ziv/lock.h"

struct ZIV_dev_smb;

struct I2CTrafficCounters {
    uint32_t transactions, successes, failures, bytesRead, interrupts, aborted, noAck, busErrors, timeouts,
        deviceErrors;
};

class I2CController {
public:
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kAnySlot = 255;
    enum SlotState : uint32_t { kFree = 0, kDone = 1, kReserved = 2, kReady = 5, kActive = 6 };

    explicit I2CController(ZIV_dev_smb* master, uint8_t bus = 0) : master_(master), bus_(bus) {}

    // Starts the master once; bit 0 of `options`: a time-out stops the
    // core.
    uint32_t initialise(uint32_t options);
    // kAnySlot takes the highest free slot; 0 and the slot in `*taken`.
    uint32_t reserveSlot(uint32_t slot, uint32_t* taken);
    void releaseSlot(uint32_t slot);
    // Runs a checked list in a reserved slot; received bytes go to `rx`.
    uint32_t run(uint32_t slot, const I2CCommandList& list, uint8_t* rx, uint32_t rxCapacity);

    // Once started, its report groups "I2C traffic" (the ten counters) and
    // "I2C Power" (time off and on), once. The reporting layer takes them
    // on its own thread, which runs only after start-up's first steps, so
    // the "i2c" service registers them at configure rather than the first
    // start (a board probe) doing so.
    void registerReports();
    const I2CTrafficCounters& counters() const { return counters_; }
    PowerLogState& powerLog() { return powerLog_; }
    uint32_t slotState(uint32_t slot) const { return slot < kSlots ? slots_[slot] : kFree; }

private:
    uint32_t runTransaction(const I2CTransaction& t, uint8_t* rx);
    void count(uint32_t status, uint32_t kernelStatus, uint32_t bytesRead);
    static uint64_t trafficValue(void* context, uint32_t channel);
    static uint64_t powerValue(void* context, uint32_t state, uint64_t* entries);

    ZIV_dev_smb* master_;
    uint8_t bus_;
    _ziv_lock lock_{};
    bool started_ = false;
    bool reported_ = false;
    bool fatalOnTimeout_ = false;
    uint32_t slots_[kSlots] = {};
    I2CTrafficCounters counters_{};
    PowerLogState powerLog_{2};
};

struct I2CSlaveStatistics {
    uint32_t reads, readErrors, writes, writeErrors, transfers, transferErrors;
};

class I2CSlaveDevice {
public:
    // Flag word: bit 0 two-byte register address, bit 1 low byte first,
    // bit 8 retry once, bit 9 a final failure stops the core.
    I2CSlaveDevice(I2CController* controller, uint32_t slot, uint8_t addressByte, uint32_t flags);

    uint32_t open();
    uint32_t readRegister(uint16_t reg, void* buffer, uint32_t length);
    uint32_t writeRegister(uint16_t reg, const void* data, uint32_t length);
    uint32_t transfer(const void* transmit, uint32_t transmitLength, void* receive, uint32_t receiveLength);
    uint32_t run(const I2CCommandList& list, void* receive, uint32_t receiveLength);
    void readStatistics(I2CSlaveStatistics* out) const { *out = stats_; }
    void clearStatistics() { stats_ = {}; }

    I2CController* controller() const { return controller_; }
    uint32_t slot() const { return slot_; }
    uint8_t address() const { return address_; }

private:
    friend class I2CCommandBuilder;
    uint32_t withRetry(uint32_t (*op)(I2CSlaveDevice*, uint16_t, void*, uint32_t), uint16_t reg, void* data,
                       uint32_t length, uint32_t* counter, uint32_t* errors);

    I2CController* controller_;
    uint32_t slot_;
    uint8_t address_;
    bool wideRegister_, lowByteFirst_, retry_, fatal_;
    _ziv_lock lock_{};
    I2CSlaveStatistics stats_{};
};

// The one command-list builder of the image.
class I2CCommandBuilder {
public:
    static uint32_t open(I2CSlaveDevice* device);
    static uint32_t readRegister(I2CSlaveDevice* device, uint16_t reg, void* buffer, uint32_t length);
    static uint32_t writeRegister(I2CSlaveDevice* device, uint16_t reg, const void* data, uint32_t length);
    static uint32_t transfer(I2CSlaveDevice* device, const void* transmit, uint32_t transmitLength, void* receive,
                             uint32_t receiveLength);
    static uint32_t run(I2CSlaveDevice* device, const I2CCommandList& list, void* receive, uint32_t receiveLength);
};

// The board's controllers of the two always-on buses.
I2CController* Qel_i2c_controller(uint32_t bus);
