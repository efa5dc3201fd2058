// "accel" and "gyro" and their chip, the six-axis motion sensor on the
// always-on bus. The chip fills its FIFO with 20-byte frames at the rate
// the faster of the two services needs; a periodic sequence of the sensor
// controller drains it in bursts (the frame count, then the frames), and
// the run loop stamps the frames back from the read's completion time one
// sample period apart and hands each to the services enabled for it, which
// calibrate, scale and publish them.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/buses/scm_controller.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/sensors/axis/axis_sensor.h"
#include "alwayson/sensors/handle/filtered_handle.h"

class Bmi262;

// A supported range: {g (or degrees per second), chip code}.
struct MotionRange {
    uint32_t range;
    uint32_t code;
};

class AccelSensor : public CorvaneAxisSensor {
public:
    explicit AccelSensor(Bmi262* chip);
    uint32_t start(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    void describeClient(const SensorMuxSlot& slot, uint8_t* entry) override;
    size_t writeTextReport(uint32_t index, char* text, size_t room) override;
    uint32_t readRegister(uint16_t reg, void* buffer, uint32_t length) override;
    uint32_t writeRegister(uint16_t reg, const void* data, uint32_t length) override;
    uint32_t getRegisterList(const uint16_t** list) override;
    uint32_t setHardwareEnabled(bool on) override;
    uint32_t configureRate(uint32_t requestedInterval) override;
    uint32_t readCurrentMode(void* out, QelAnswerLength* length) override;
    // One accelerometer frame: raw counts to 16.16 g, published when due.
    void handleSample(uint64_t timestamp, int32_t temperature, int16_t x, int16_t y, int16_t z);
    // External clients: host ping-pong buffers (command 25) that receive
    // every reported sample as a 34-byte record; 0xE00002BE past 16.
    static constexpr uint32_t kExternalClients = 16;
    uint32_t addBuffer(QelHostBuffer* descriptor) override;
    uint32_t removeBuffer(QelHostBuffer* descriptor) override;
    // Command 16 names one of the external buffers: 0xE00002F0 for any other.
    uint32_t control(const char* name, const void* data, uint64_t length, void* buffer) override;
    uint32_t externalClients() const;

    // A calibration made at another range: the chip runs at it.
    uint32_t applyCalibrationRange(uint32_t word) override;
    uint32_t getCalibrationWord(uint32_t* word) override { return getRange(word); }
    // (range x 2000 / 1000) x count >> 16: half a count is 8 at 8 g.
    int32_t rawToFixed(uint32_t count) override {
        return int32_t((int64_t(currentRange_ * 2000 / 1000) * count) >> 16);
    }
    uint32_t setRange(uint32_t g);
    uint32_t getRange(uint32_t* g);
    uint32_t setBandwidth(uint32_t hz);
    uint32_t getBandwidth(uint32_t* hz);
    uint32_t currentRange() const { return currentRange_; }
    uint32_t motionMode() const { return motionMode_; }
    uint32_t motionThreshold() const { return motionThreshold_; }
    uint32_t motionDuration() const { return motionDuration_; }
    FilteredSensorHandle& filteredHandle() { return filtered_; }

private:
    friend class Bmi262;
    void writeExternal(int32_t x, int32_t y, int32_t z, int32_t temperature);
    // Properties 9 and 85: detection on (1) for the asking client with its
    // threshold and duration, or off (0) for everyone.
    uint32_t setMotion(uint32_t mode, uint32_t threshold, uint32_t duration, uint64_t client);
    void motionCheck(bool refresh);
    void detectMotion(uint64_t timestamp, int32_t temperature, int32_t x, int32_t y, int32_t z);
    uint32_t setTrim(const uint8_t* data, uint64_t length);

    Bmi262* chip_;
    FilteredSensorHandle filtered_;
    QelHostBuffer* external_[kExternalClients] = {};
    uint32_t trimBase_ = 5000, trimPercent_ = 200;
    uint32_t calRange_ = 8, currentRange_ = 8;
    uint8_t hwMotionDetect_ = 0;
    uint32_t motionMode_ = 0, motionThreshold_ = 0, motionDuration_ = 0;
    uint64_t motionStart_ = 0;
};

class GyroSensor : public CorvaneAxisSensor {
public:
    explicit GyroSensor(Bmi262* chip);
    uint32_t start(RunLoop* runLoop) override;
    uint32_t readRegister(uint16_t reg, void* buffer, uint32_t length) override;
    uint32_t writeRegister(uint16_t reg, const void* data, uint32_t length) override;
    uint32_t getRegisterList(const uint16_t** list) override;
    uint32_t setHardwareEnabled(bool on) override;
    uint32_t configureRate(uint32_t requestedInterval) override;
    uint32_t readCurrentMode(void* out, QelAnswerLength* length) override;
    void handleSample(uint64_t timestamp, int32_t temperature, int16_t x, int16_t y, int16_t z);
    // k x count >> 16, k the degrees per second of a count in 16.16 at the
    // range in force.
    int32_t rawToFixed(uint32_t count) override;
    // Range (4, 6, 54) and bandwidth (55) of the chip, and property 208's
    // request mask; property 25 is taken and ignored.
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    // A calibration made at another range: the chip runs at it.
    uint32_t applyCalibrationRange(uint32_t word) override;
    uint32_t currentRange() const { return currentRange_; }
    uint32_t requestMask() const { return requestMask_; }

private:
    friend class Bmi262;
    Bmi262* chip_;
    uint32_t calRange_ = 2000, currentRange_ = 2000;
    uint32_t requestMask_ = 0;  // no callback takes it here: recorded only
};

// The chip driver is also the accelerometer-gyroscope combination service
// ("bmi262", a row of its own reached by id): it owns the chip's clock
// trim (property 25: the real sample period is trimRate x trimInUse /
// rate in Hz, trimInUse the accelerometer's base while it runs alone and
// the combination's otherwise), runs a client test of either sensor
// (property 240), and answers the accelerometer handle's property 218.
class Bmi262 : public QelService {
public:
    static constexpr uint32_t kBus = 0;
    static constexpr uint8_t kAddress = 0x68;
    static constexpr uint32_t kAccelBit = 1, kGyroBit = 2;
    static constexpr uint32_t kFrameBytes = 20, kMaxFrames = 32;
    // The sensor controller's channel of the drain sequence on "i2cm0".
    static constexpr uint16_t kDrainChannel = 1;

    Bmi262();
    void bindAccel(AccelSensor* accel) { accel_ = accel; }
    void bindGyro(GyroSensor* gyro) { gyro_ = gyro; }
    uint32_t start(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t setMask(uint32_t bit, bool on);
    // Register 23: 2 while a sensor is decimated, else 1; with room for 12
    // bytes the accelerometer's and the gyroscope's factors follow (0 when
    // not decimated).
    uint32_t readCurrentMode(void* out, QelAnswerLength* length);
    uint32_t configureChip();
    uint32_t setAccelRange(uint32_t g);
    uint32_t getAccelRange(uint32_t* g);
    uint32_t setAccelBandwidth(uint32_t hz);
    uint32_t getAccelBandwidth(uint32_t* hz);
    static const MotionRange* bandwidths(uint32_t* count);
    // The gyroscope's range (degrees per second, register 27 bits 0-1) and
    // low-pass bandwidth (register 26).
    uint32_t setGyroRange(uint32_t dps);
    uint32_t getGyroRange(uint32_t* dps);
    uint32_t setGyroBandwidth(uint32_t hz);
    uint32_t getGyroBandwidth(uint32_t* hz);
    static const MotionRange* gyroRanges(uint32_t* count);
    const MotionRange* accelRanges(uint32_t* count) const {
        *count = accelRangeCount_;
        return accelRanges_;
    }
    // Parses `count` drained frames, the oldest of `held` the chip held,
    // read at `completion`: the newest held is stamped `completion`.
    void parseFrames(const uint8_t* frames, uint32_t count, uint32_t held, uint64_t completion);

    bool found() const { return found_; }
    I2CSlaveDevice& device() { return device_; }
    uint32_t chipInterval() const { return chipInterval_; }
    // The trimmed period the frames of a burst are stamped apart.
    uint32_t samplePeriod() const { return samplePeriod_; }
    // Frames per batch (register 22 bits 0-5), and the one that follows
    // the burst under way (0: none).
    uint32_t fifoWatermark() const { return fifoWatermark_; }
    uint32_t pendingWatermark() const { return pendingWatermark_; }
    // The chip's decimation factors in force (1: none).
    uint32_t accelFactor() const { return accelFactor_; }
    uint32_t gyroFactor() const { return gyroFactor_; }
    uint64_t invalidPackets() const { return invalidPackets_; }
    uint64_t mismatchedRates() const { return mismatchOdr_; }
    const ScmSequence& drainSequence() const { return drain_; }

private:
    uint32_t probe();
    void selectAccelRanges(uint8_t variant, uint8_t revision);
    uint32_t writeInitialRegisters();
    uint32_t writeReg(uint8_t reg, uint8_t value);
    uint32_t writeBandwidth(uint8_t reg, uint8_t* shadow, uint32_t hz);
    uint32_t readBandwidth(uint8_t reg, uint32_t* hz);
    static void clientRequest(RuvinSensor* sensor, uint32_t* interval, uint32_t* latency);
    uint32_t setTrim(const uint8_t* data, uint64_t length);
    uint32_t clientTest(const uint8_t* data, uint64_t length);
    // trimInUse for the mask in force, the sensors' trim pairs and the
    // sample period at the chip's rate.
    void applyTrim();
    void startDrain();
    void stopDrain();
    void applyWatermark();
    uint64_t collectDrains();
    void finishBatch(uint64_t first);
    void flushFifo();
    uint32_t setFactors(uint32_t chipInterval, bool writeRate);
    static void onDrainCompletion(void* argument, uint32_t status);
    static uint32_t onDrained(void* argument, RunLoopEventSource* source);

    I2CSlaveDevice device_;
    AccelSensor* accel_ = nullptr;
    GyroSensor* gyro_ = nullptr;
    SCMController* scm_ = nullptr;
    ScmSequence drain_;
    ScmSegment drainSegments_[4] = {};
    uint8_t drainedCount_ = 0;
    uint8_t drained_[kMaxFrames * kFrameBytes] = {};
    uint32_t burstFrames_ = 0;
    uint8_t fifoWatermark_ = kMaxFrames, pendingWatermark_ = 0;
    uint8_t accelFactor_ = 1, gyroFactor_ = 1, reg28_ = 0, variant_ = 0;
    bool draining_ = false;
    RunLoopEventSource drainedSource_{};
    bool started_ = false, found_ = false;
    uint32_t mask_ = 0;
    uint32_t chipInterval_ = 0;
    uint8_t rateCode_ = 4, reg23_ = 0, reg24_ = 3, reg26_ = 2, gyroRangeExtra_ = 0;
    uint8_t revision_ = 0;
    const MotionRange* accelRanges_ = nullptr;
    uint32_t accelRangeCount_ = 0;
    int32_t lastTemperature_ = 25 << 16;
    uint8_t trimVersion_ = 0;
    uint32_t trimInUse_ = 5000, trimCombo_ = 5000, trimAccel_ = 5000, trimRate_ = 200;
    uint32_t samplePeriod_ = 0;
    uint64_t invalidPackets_ = 0, mismatchOdr_ = 0;
};
