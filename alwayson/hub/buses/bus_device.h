// Drivers bind their sequences to a sequencer controller through a bus
// device: one or two sequence descriptors (register access, and a
// triggered sampling sequence), the bus configuration, the register
// helpers, and `I2CSCMDevice`, an I2C part on one of the sequencer's buses.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/i2c_commands.h"
#include "alwayson/hub/buses/scm_controller.h"
#include "alwayson/hub/service/qel_types.h"

struct BusDeviceConfiguration {
    uint32_t word = 0;
    uint8_t speed = 1;  // 1 or 2
    uint8_t repeatedStart = 1;
    uint64_t timing = ~0ull;  // halves swapped; an all-ones high half: none
    uint32_t extra = 0;
    uint32_t count = 1;
};

class BusDevice {
public:
    BusDevice(SCMController* controller, ScmSequence* sequences, uint32_t count)
        : controller_(controller), sequences_(sequences), count_(count) {}
    virtual ~BusDevice() = default;

    SCMController* controller() const { return controller_; }
    // Descriptor `n`, or null beyond the count.
    ScmSequence* sequence(uint32_t n) const { return n < count_ ? &sequences_[n] : nullptr; }
    uint32_t sequenceCount() const { return count_; }
    BusDeviceConfiguration configuration;

private:
    SCMController* controller_;
    ScmSequence* sequences_;
    uint32_t count_;
};

// Register helpers on descriptor 0; statuses are the hub's.
namespace I2CDevice {
uint32_t transfer(BusDevice* device, const ScmSegment* segments, uint32_t count, void* output, uint32_t outputBytes);
uint32_t readRegister(BusDevice* device, uint32_t reg, void* buffer, uint16_t length);
uint32_t writeRegister(BusDevice* device, uint32_t reg, const void* data, uint16_t length);
}  // namespace I2CDevice

class I2CSCMDevice : public BusDevice {
public:
    static constexpr uint8_t kNoChannel = 255;
    static constexpr uint32_t kFastSpeed = 1u << 0;
    static constexpr uint32_t kNoRepeatedStart = 1u << 1;
    static constexpr uint32_t kQueueSegments = 16;

    // `bus` "i2cm0" or "i2cm1"; `address8` the 8-bit bus address.
    I2CSCMDevice(const char* bus, uint8_t address8, uint8_t channel0, uint8_t channel1, uint16_t triggerPin,
                 uint32_t options);

    virtual uint32_t present() { return 1; }
    virtual uint32_t open();
    virtual uint32_t readRegister(uint32_t reg, void* buffer, uint16_t length) {
        return I2CDevice::readRegister(this, reg, buffer, length);
    }
    virtual uint32_t writeRegister(uint32_t reg, const void* data, uint16_t length) {
        return I2CDevice::writeRegister(this, reg, data, length);
    }
    virtual uint32_t unsupported() { return kQelUnsupported; }
    // Runs I2C command words as raw segments: 0xE00002C7 for a word with a
    // non-zero top byte, else 0 or 0xE00002BC.
    virtual uint32_t runCommandList(const I2CCommandList& list, void* receive, uint32_t receiveBytes);
    // Queues a segment for the next flush; false when the queue is full.
    bool queue(const ScmSegment& segment);
    virtual uint32_t flushQueued(void* receive, uint32_t receiveBytes);
    virtual void clearStatistics();
    virtual I2CSCMDevice* object() { return this; }

private:
    ScmSequence sequences_[2];
    ScmSegment queued_[kQueueSegments] = {};
    uint32_t queuedCount_ = 0;
};
