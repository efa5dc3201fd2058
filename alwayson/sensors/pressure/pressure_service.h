// "pressure": the barometer service and its driver on the always-on
// control bus. The chip runs in its self-timed mode at the rate the
// clients need; a timer on the service's run loop reads each measurement
// (six bytes from register 255), compensates it and publishes a 10-byte
// record (type 196) to the clients whose sample is due.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/sensors/base/ruvin_sensor.h"

class Bmp284Pressure : public RuvinSensor {
public:
    // The chip's bus and 7-bit address (the board's component table).
    static constexpr uint32_t kBus = 0;
    static constexpr uint8_t kAddress = 0x76;

    Bmp284Pressure();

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

    bool found() const { return found_; }
    virtual ~Bmp284Pressure() = default;
    uint8_t chipState() const { return state_; }
    uint32_t spurious() const { return spurious_; }

protected:
    // Sampling at the chip's rate: here a run-loop timer reads each
    // measurement; the sequencer subclass has the sensor controller read them.
    virtual void startSampling(uint32_t intervalUs);
    virtual void stopSampling();
    // One measurement (six bytes from register 255) read at `completionUs`.
    void handleMeasurement(const uint8_t raw[6], uint64_t completionUs);

private:
    uint32_t probe();
    uint32_t initialiseChip();
    uint32_t readReg(uint8_t reg, void* buffer, uint32_t length);
    uint32_t writeReg(uint8_t reg, uint8_t value);
    void sample();
    static uint32_t onTimer(void* context);
    // The chip's transitions are spaced 50 ms apart: a rate change sleeps
    // the chip, and the sleep state starts it again at the new rate.
    enum State : uint8_t { kSleep = 0, kRun = 1, kScheduled = 2, kNone = 3 };
    uint64_t remainingDelay() const;
    void scheduleState(State next, uint64_t delay);
    void enterState(State state);
    static uint32_t onStateTimer(void* context);

    I2CSlaveDevice device_;
    TimerRunLoopEventSource timer_{};
    TimerRunLoopEventSource stateTimer_{};
    State state_ = kSleep, nextState_ = kNone;
    uint64_t deadline_ = 0, stateTime_ = 0;
    bool pendingConfig_ = false;
    uint32_t pendingCode_ = 0;
    Bmp284Model model_ = Bmp284Model::kInteger;
    Bmp284IntegerTrim trim_{};
    Bmp284FloatCoefficients floatCoef_{};
    float pressureOffset_ = 0;
    uint64_t samplePeriod_ = 0;
    uint8_t reg244_ = 0, reg245_ = 0;
    uint32_t spurious_ = 0;
    bool found_ = false;
    bool attached_ = false;
};
