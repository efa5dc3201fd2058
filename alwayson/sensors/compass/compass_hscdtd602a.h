// The HSCDTD602A driver of "compass" on the always-on bus, under the
// compass class (compass.h). The chip gathers sample packets at the rate
// the clients need; a periodic sequence of the sensor controller drains
// them (the count from register 38, the packets from register 39) and the
// run loop judges each, scales it to microtesla, applies the float
// compensations (charger, cross axis, temperatures, offset) and hands it
// to the class in 16.16; the class's fixed-point hook is this driver's
// charger and matrix compensation (properties 211-227).
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/buses/scm_controller.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/sensors/compass/compass.h"
#include "alwayson/sensors/compass/compass_compensation.h"
#include "alwayson/sensors/compass/compass_packets.h"

class CompassHscdtd602a : public Compass {
public:
    static constexpr uint32_t kBus = 0;
    static constexpr uint8_t kAddress = 0x0C;
    static constexpr uint32_t kMaxBatch = 4;
    // The sensor controller's channel of the drain sequence on "i2cm0".
    static constexpr uint16_t kDrainChannel = 2;

    CompassHscdtd602a();

    uint32_t start(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t setHardwareEnabled(bool on) override;
    uint32_t configureRate(uint32_t requestedInterval) override;
    uint32_t setStreaming(bool on) override;

    uint32_t readRegister(uint16_t reg, void* buffer, uint32_t length) override {
        return device_.readRegister(reg, buffer, length);
    }
    uint32_t writeRegister(uint16_t reg, const void* data, uint32_t length) override {
        return device_.writeRegister(reg, data, length);
    }
    uint32_t getRegisterList(const uint16_t** list) override;
    // Register 23 read back: the interval of its rate code (0 for code 0)
    // and its power mode (4: 2, 8: 1, else 0).
    uint32_t readCurrentInterval(uint32_t* interval) override;
    uint32_t readCurrentMode(void* out, QelAnswerLength* length) override;
    // Test mode 1 is the chip's self test (register 18: 3 with data byte 4
    // set, else 1; 0 when it ends); other modes are the class's.
    uint32_t testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size) override;

    // Microtesla per count times the count (16.16 counts in, 16.16 out).
    int32_t rawToFixed(uint32_t count) override { return int32_t(judge_.scale * float(count)); }

    bool found() const { return found_; }
    const CompassJudge& judge() const { return judge_; }
    const CompassCompensation& compensation() const { return compensation_; }

private:
    uint32_t readReg(uint8_t reg, void* buffer, uint32_t length) { return device_.readRegister(reg, buffer, length); }
    uint32_t writeReg(uint8_t reg, uint8_t value) { return device_.writeRegister(reg, &value, 1); }
    uint32_t probe();
    uint32_t initialiseChip();
    static constexpr uint32_t kBurst = 2 * kMaxBatch;
    // The drain runs on the controller's own timer, once per batch.
    static constexpr uint32_t kSequencerPeriod = 1;
    uint32_t setBatch(uint32_t interval, uint32_t count);
    void startDrain(uint32_t periodUs);
    void stopDrain();
    uint64_t collectDrains();
    void flushPackets();
    void handlePacket(const uint8_t* packet, uint64_t timestamp);
    void compensate(int32_t x, int32_t y, int32_t z, int32_t* outX, int32_t* outY, int32_t* outZ) override;
    static void onDrainCompletion(void* argument, uint32_t status);
    static uint32_t onDrained(void* argument, RunLoopEventSource* source);

    I2CSlaveDevice device_;
    SCMController* scm_ = nullptr;
    ScmSequence drain_;
    ScmSegment drainSegments_[4] = {};
    uint8_t drainedCount_ = 0;
    uint8_t drained_[kBurst * kCompassPacketBytes] = {};
    bool draining_ = false;
    RunLoopEventSource drainedSource_{};
    CompassJudge judge_;
    CompassCompensation compensation_;
    float crossAxis_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint8_t deviceId_ = 0, revision_ = 0, control_ = 0x20, batchCount_ = kMaxBatch;
    bool found_ = false;
};
