#include "alwayson/sensors/motion/bmi262.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/motion/bmi262_frames.h"

namespace {

// Intervals longest first, with the chip's rate codes.
const SensorRate kRates[] = {{20000, 4}, {10000, 3}, {5000, 2}, {2500, 1}, {1250, 0}};
constexpr uint32_t kRateCount = sizeof kRates / sizeof kRates[0];
// 0.244 milli-g per count at 8 g (then / 1000), 0.061 degrees per second per
// count at 2000 degrees per second.
constexpr int32_t kAccelDiagonal = 16000, kGyroDiagonal = 3997;
// What the gyroscope's records are stamped before their frame.
constexpr uint64_t kGyroShiftUs = 1600;
// A flush reads what a plain register read takes (64 bytes, 3 frames) at
// a time, for as many passes as the chip's FIFO can hold frames.
constexpr uint32_t kFlushFrames = 3, kFlushPasses = 1024 / (kFlushFrames * 20) + 1;

// Counts at another range than the calibration's: range / calRange of
// them (nothing without a calibration range).
void rescale(uint32_t range, uint32_t calRange, int32_t* x, int32_t* y, int32_t* z) {
    if (range == calRange) return;
    int32_t* axes[3] = {x, y, z};
    for (int32_t* v : axes) *v = calRange ? int32_t(int64_t(range) * *v / int64_t(calRange)) : 0;
}

#define CHECKED(expr)                                                                                            \
    do {                                                                                                         \
        uint32_t s_ = (expr);                                                                                    \
        if (s_) {                                                                                                \
            Qel_log(3, "BMI262", __LINE__, "[%s:%d] AssertMacros: %s error: %x", "BMI262", __LINE__, #expr, s_); \
            return s_;                                                                                           \
        }                                                                                                        \
    } while (0)

}  // namespace

AccelSensor::AccelSensor(Bmi262* chip)
    : CorvaneAxisSensor(kAccelDiagonal), chip_(chip), filtered_(handle().mux(), &enableState_) {
    chip->bindAccel(this);
    installHandle(&filtered_);
    report_ = {0xFF00, 3, uint8_t(kAxisRecordBytes)};
    rates_ = kRates;
    rateCount_ = kRateCount;
    settleTime_ = 10000;
}

uint32_t AccelSensor::start(RunLoop* runLoop) { return chip_->start(runLoop); }
uint32_t AccelSensor::setHardwareEnabled(bool on) { return chip_->setMask(Bmi262::kAccelBit, on); }
uint32_t AccelSensor::configureRate(uint32_t) { return chip_->configureChip(); }
uint32_t AccelSensor::readCurrentMode(void* out, QelAnswerLength* length) {
    return chip_->readCurrentMode(out, length);
}

void AccelSensor::handleSample(uint64_t timestamp, int32_t temperature, int16_t x, int16_t y, int16_t z) {
    if (!isSampleDue(timestamp)) return;
    int32_t ax = x, ay = y, az = z;
    calibration_.apply(&ax, &ay, &az);
    if (enableState_ == 2) {
        ax /= 1000, ay /= 1000, az /= 1000;
        rescale(currentRange_, calRange_, &ax, &ay, &az);
    }
    sendSample(kAccelRecordType, timestamp, uint32_t(temperature), ax, ay, az);
    writeExternal(ax, ay, az, temperature);
    if (hwMotionDetect_ == 0 && motionMode_ == 1) detectMotion(timestamp, temperature, ax, ay, az);
}

uint32_t AccelSensor::addBuffer(QelHostBuffer* descriptor) {
    if (!descriptor) return kQelBadArgument;
    for (auto& slot : external_)
        if (!slot) {
            slot = descriptor;
            return 0;
        }
    return kQelNoResource;  // the table is full: refused, nothing changed
}

uint32_t AccelSensor::removeBuffer(QelHostBuffer* descriptor) {
    for (auto& slot : external_)
        if (slot && slot == descriptor) {
            slot = nullptr;
            if (SensorMuxSlot* s = handle().mux().find(qel_arg(descriptor))) s->clear();
        }
    return 0;
}

uint32_t AccelSensor::control(const char*, const void*, uint64_t, void* buffer) {
    for (const auto* slot : external_)
        if (slot && slot == buffer) return 0;
    return kQelNotFound;
}

uint32_t AccelSensor::externalClients() const {
    uint32_t n = 0;
    for (const auto* slot : external_) n += slot != nullptr;
    return n;
}

void AccelSensor::writeExternal(int32_t x, int32_t y, int32_t z, int32_t temperature) {
    uint8_t record[34] = {};
    const uint32_t type = 211;
    const uint64_t never = 0x7FFFFFFFFFFFFFFFull;
    uint16_t counter = nextSequence();
    memcpy(record, &type, 4);
    memcpy(record + 4, &never, 8);
    memcpy(record + 12, &counter, 2);
    memcpy(record + 18, &x, 4);
    memcpy(record + 22, &y, 4);
    memcpy(record + 26, &z, 4);
    memcpy(record + 30, &temperature, 4);
    for (auto* slot : external_)
        if (slot && slot->mapping) PingPongBuffer::write(slot->mapping, 0, QelSegment{record, sizeof record});
}

GyroSensor::GyroSensor(Bmi262* chip) : CorvaneAxisSensor(kGyroDiagonal), chip_(chip) {
    chip->bindGyro(this);
    report_ = {0xFF00, 9, uint8_t(kAxisRecordBytes)};
    rates_ = kRates;
    rateCount_ = kRateCount;
    settleTime_ = 40000;
}

uint32_t GyroSensor::start(RunLoop* runLoop) { return chip_->start(runLoop); }
uint32_t GyroSensor::setHardwareEnabled(bool on) { return chip_->setMask(Bmi262::kGyroBit, on); }
uint32_t GyroSensor::configureRate(uint32_t) { return chip_->configureChip(); }
uint32_t GyroSensor::readCurrentMode(void* out, QelAnswerLength* length) { return chip_->readCurrentMode(out, length); }

void GyroSensor::handleSample(uint64_t timestamp, int32_t temperature, int16_t x, int16_t y, int16_t z) {
    if (!isSampleDue(timestamp)) return;
    int32_t gx = x, gy = y, gz = z;
    calibration_.apply(&gx, &gy, &gz);
    if (enableState_ == 2) rescale(currentRange_, calRange_, &gx, &gy, &gz);
    // Gyroscope records carry their frame's time less the shift.
    uint64_t at = timestamp > kGyroShiftUs ? timestamp - kGyroShiftUs : 0;
    sendSample(kGyroRecordType, at, uint32_t(temperature), gx, gy, gz);
}

namespace {
const uint16_t kRegisterList[] = {0, 1, 21, 22, 23, 24, 25, 26, 27, 28, 29, 44};
constexpr uint32_t kRegisterCount = sizeof kRegisterList / sizeof kRegisterList[0];
}  // namespace

uint32_t AccelSensor::readRegister(uint16_t reg, void* b, uint32_t n) {
    return chip_->device().readRegister(reg, b, n);
}
uint32_t AccelSensor::writeRegister(uint16_t reg, const void* d, uint32_t n) {
    return chip_->device().writeRegister(reg, d, n);
}
uint32_t AccelSensor::getRegisterList(const uint16_t** list) {
    *list = kRegisterList;
    return kRegisterCount;
}
uint32_t GyroSensor::readRegister(uint16_t reg, void* b, uint32_t n) { return chip_->device().readRegister(reg, b, n); }
uint32_t GyroSensor::writeRegister(uint16_t reg, const void* d, uint32_t n) {
    return chip_->device().writeRegister(reg, d, n);
}
uint32_t GyroSensor::getRegisterList(const uint16_t** list) {
    *list = kRegisterList;
    return kRegisterCount;
}

Bmi262::Bmi262() : device_(Qel_i2c_controller(kBus), I2CController::kAnySlot, kAddress << 1, 0x100) {}

namespace {
// Accelerometer ranges (g, register 25 bits 0-1) by variant and revision.
const MotionRange kRangesRev16[] = {{3, 3}, {6, 2}, {13, 1}, {26, 0}};
const MotionRange kRangesRev33[] = {{4, 3}, {8, 2}, {16, 1}, {32, 0}};
const MotionRange kRangesOther[] = {{2, 3}, {4, 2}, {8, 1}, {16, 0}};
// Low-pass bandwidths (Hz) and their codes in registers 24 and 26.
const MotionRange kBandwidths[] = {{0, 16}, {25, 4}, {50, 3}, {100, 2}, {200, 1}, {400, 0}};
constexpr uint32_t kBandwidthCount = sizeof kBandwidths / sizeof kBandwidths[0];
// Gyroscope ranges (degrees per second, register 27 bits 0-1).
const MotionRange kGyroRanges[] = {{250, 3}, {500, 2}, {1000, 1}, {2000, 0}};
constexpr uint32_t kGyroRangeCount = sizeof kGyroRanges / sizeof kGyroRanges[0];

// The first entry of at least `value`, else the last.
const MotionRange& atLeast(const MotionRange* table, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].range >= value) return table[i];
    return table[count - 1];
}
}  // namespace

const MotionRange* Bmi262::bandwidths(uint32_t* count) {
    *count = kBandwidthCount;
    return kBandwidths;
}

void Bmi262::selectAccelRanges(uint8_t variant, uint8_t revision) {
    variant_ = variant;
    revision_ = revision;
    accelRanges_ = kRangesOther;
    if (variant == 12 || revision == 33 || revision == 49) accelRanges_ = kRangesRev33;
    else if (revision == 16) accelRanges_ = kRangesRev16;
    accelRangeCount_ = 4;
}

uint32_t Bmi262::setAccelRange(uint32_t g) {
    if (!accelRanges_) return kQelNoDevice;
    const MotionRange& r = atLeast(accelRanges_, accelRangeCount_, g);
    uint8_t value = 0;
    CHECKED(device_.readRegister(25, &value, 1));
    CHECKED(writeReg(25, uint8_t((value & ~3u) | r.code)));
    if (accel_) accel_->currentRange_ = r.range;
    return 0;
}

uint32_t Bmi262::getAccelRange(uint32_t* g) {
    if (!accelRanges_) return kQelNoDevice;
    uint8_t value = 0;
    CHECKED(device_.readRegister(25, &value, 1));
    for (uint32_t i = 0; i < accelRangeCount_; ++i)
        if (accelRanges_[i].code == (value & 3u)) *g = accelRanges_[i].range;
    return 0;
}

// Registers 24 and 26: the first bandwidth of at least `hz`, written only
// when the shadow changes; read back from the register.
uint32_t Bmi262::writeBandwidth(uint8_t reg, uint8_t* shadow, uint32_t hz) {
    uint8_t value = uint8_t((*shadow & 0xE8) | atLeast(kBandwidths, kBandwidthCount, hz).code);
    if (value == *shadow) return 0;
    CHECKED(writeReg(reg, value));
    *shadow = value;
    return 0;
}

uint32_t Bmi262::readBandwidth(uint8_t reg, uint32_t* hz) {
    uint8_t value = 0;
    CHECKED(device_.readRegister(reg, &value, 1));
    *hz = 0;
    for (const MotionRange& b : kBandwidths)
        if (b.code == (value & 0x17u)) *hz = b.range;
    return 0;
}

uint32_t Bmi262::setAccelBandwidth(uint32_t hz) { return writeBandwidth(24, &reg24_, hz); }
uint32_t Bmi262::getAccelBandwidth(uint32_t* hz) { return readBandwidth(24, hz); }
uint32_t Bmi262::setGyroBandwidth(uint32_t hz) { return writeBandwidth(26, &reg26_, hz); }
uint32_t Bmi262::getGyroBandwidth(uint32_t* hz) { return readBandwidth(26, hz); }

const MotionRange* Bmi262::gyroRanges(uint32_t* count) {
    *count = kGyroRangeCount;
    return kGyroRanges;
}

uint32_t Bmi262::setGyroRange(uint32_t dps) {
    const MotionRange& r = atLeast(kGyroRanges, kGyroRangeCount, dps);
    uint8_t value = 0;
    CHECKED(device_.readRegister(27, &value, 1));
    CHECKED(writeReg(27, uint8_t((value & ~3u) | r.code | gyroRangeExtra_)));
    if (gyro_) gyro_->currentRange_ = r.range;
    return 0;
}

uint32_t Bmi262::getGyroRange(uint32_t* dps) {
    uint8_t value = 0;
    CHECKED(device_.readRegister(27, &value, 1));
    for (const MotionRange& r : kGyroRanges)
        if (r.code == (value & 3u)) *dps = r.range;
    return 0;
}

uint32_t Bmi262::writeReg(uint8_t reg, uint8_t value) { return device_.writeRegister(reg, &value, 1); }

uint32_t Bmi262::probe() {
    uint8_t id[3] = {};
    uint32_t s = Qel_i2c_controller(kBus)->initialise(0);
    if (s == 0) s = device_.readRegister(0, id, 3);
    if (s == 0 && (id[0] != 228 || (id[1] != 8 && id[1] != 12))) s = kQelNoDevice;
    if (s == 0) selectAccelRanges(id[1], id[2]);
    if (s) Qel_log(3, "BMI262", __LINE__, "%s::probe -- Probe error=%x, ID=0x%x", "BMI262", s, id[0]);
    else
        Qel_log(3, "BMI262", __LINE__,
                "%s::probe -- Found device with ID: 0x%x, Manufacture ID: 0x%x, Revision ID: 0x%x", "BMI262", id[1],
                228, id[2]);
    return s;
}

uint32_t Bmi262::writeInitialRegisters() {
    CHECKED(writeReg(17, 16));
    CHECKED(writeReg(24, 3));
    uint32_t g = 8;
    CHECKED(setAccelRange(g));
    CHECKED(writeReg(26, reg26_));
    CHECKED(writeReg(27, gyroRangeExtra_));  // 2000 degrees per second
    CHECKED(writeReg(20, 7));
    CHECKED(writeReg(22, uint8_t(fifoWatermark_ | 64)));
    return 0;
}

uint32_t Bmi262::start(RunLoop* runLoop) {
    if (started_) return 0;
    started_ = true;
    RunLoopEventSource::setHandler(&drainedSource_, onDrained, this);
    if (runLoop) runLoop->addEventSource(&drainedSource_.source);
    found_ = probe() == 0 && writeInitialRegisters() == 0;
    scm_ = Qel_scm_controller("i2cm0");
    drain_.address = kAddress;
    drain_.channel = kDrainChannel;
    if (found_ && scm_) scm_->configureChannel(&drain_);
    return 0;
}

uint32_t Bmi262::setMask(uint32_t bit, bool on) {
    if (!found_) return kQelNoDevice;
    uint32_t mask = on ? (mask_ | bit) : (mask_ & ~bit);
    if (mask == mask_) return 0;
    mask_ = mask;
    if (mask) {
        uint8_t select = (mask & kGyroBit) ? 32 : 16;
        reg23_ = uint8_t((reg23_ & 0xC0) | select | rateCode_);
        CHECKED(writeReg(23, reg23_));
        CHECKED(writeReg(21, 4));
        applyTrim();
        return configureChip();  // a sensor left: the other may run slower
    }
    stopDrain();
    pendingWatermark_ = 0;
    CHECKED(writeReg(21, 0));
    reg23_ &= 0xC0;
    CHECKED(writeReg(23, reg23_));
    chipInterval_ = 0;
    return 0;
}

// A sensor's share of the chip's request: its interval, and its latency
// while it has an interval (the interval itself until its latency is
// known, as the handle's rule gives it).
void Bmi262::clientRequest(RuvinSensor* sensor, uint32_t* interval, uint32_t* latency) {
    if (!sensor) return;
    const uint32_t i = sensor->handle().currentInterval();
    const uint32_t l = i ? (sensor->latency() ? sensor->latency() : i) : 0;
    if (i && (*interval == 0 || i < *interval)) *interval = i;
    if (l && (*latency == 0 || l < *latency)) *latency = l;
}

uint32_t Bmi262::readCurrentMode(void* out, QelAnswerLength* length) {
    if (!out || !length || length->capacity < 4) return kQelBadArgument;
    uint8_t reg23 = 0, reg28 = 0;
    CHECKED(device_.readRegister(23, &reg23, 1));
    uint32_t words[3] = {(reg23 & 0xC0) ? 2u : 1u, 0, 0};
    uint64_t n = 4;
    if (length->capacity >= 12) {
        CHECKED(device_.readRegister(28, &reg28, 1));
        if (reg23 & 0x40) words[1] = 2u << ((reg28 >> 4) & 3);
        if (reg23 & 0x80) words[2] = 2u << (reg28 & 3);
        n = 12;
    }
    memcpy(out, words, n);
    length->produced = n;
    return 0;
}

uint32_t Bmi262::configureChip() {
    uint32_t interval = 0, latency = 0;
    clientRequest(accel_, &interval, &latency);
    clientRequest(gyro_, &interval, &latency);
    if (interval == 0) return 0;
    uint32_t index = kRateCount - 1;
    for (uint32_t i = 0; i < kRateCount; ++i)
        if (kRates[i].interval <= interval) {
            index = i;
            break;
        }
    const SensorRate& rate = kRates[index];
    const bool newRate = rate.interval != chipInterval_;
    CHECKED(setFactors(rate.interval, !newRate));
    if (newRate) {
        flushFifo();
        rateCode_ = uint8_t(rate.code);
        reg23_ = uint8_t((reg23_ & 0xF0) | rateCode_);
        CHECKED(writeReg(23, reg23_));
        chipInterval_ = rate.interval;
    }
    applyTrim();
    const uint32_t frames = bmi262_watermark(chipInterval_, latency);
    const uint32_t batch = chipInterval_ * frames;
    // Batched: more than a frame a batch, or a decimated sensor.
    auto mode = [frames](uint8_t factor) { return frames > 1 || factor > 1 ? 2u : 1u; };
    if (mask_ & kAccelBit) accel_->applyRate(chipInterval_, accelFactor_ * chipInterval_, mode(accelFactor_));
    if (mask_ & kGyroBit) gyro_->applyRate(chipInterval_, gyroFactor_ * chipInterval_, mode(gyroFactor_));
    // A new watermark takes effect after the burst under way; so does a
    // batch period the sensors do not report yet (a sensor started again
    // at the watermark in force). With no drain running it applies now.
    if (frames != fifoWatermark_ || ((mask_ & kAccelBit) && accel_->batchPeriod() != batch) ||
        ((mask_ & kGyroBit) && gyro_->batchPeriod() != batch))
        pendingWatermark_ = uint8_t(frames);
    if (!draining_ && pendingWatermark_) applyWatermark();
    else if (!draining_ || newRate) startDrain();
    return 0;
}

// The chip's own decimation (the BMI282 only, with both sensors running):
// a sensor whose clients' rate value is 2 gets the ratio of its own rate
// to the chip's, kept in register 28 and enabled by bit 6 (accelerometer)
// or 7 (gyroscope) of register 23.
uint32_t Bmi262::setFactors(uint32_t chipInterval, bool writeRate) {
    const uint32_t wanted[2] = {accel_ ? accel_->handle().currentInterval() : 0u,
                                gyro_ ? gyro_->handle().currentInterval() : 0u};
    auto factorOf = [&](RuvinSensor* sensor, uint32_t own) -> uint8_t {
        if (variant_ != 12 || !wanted[0] || !wanted[1] || !sensor || sensor->clientRateValue() != 2) return 1;
        uint32_t rate = kRates[kRateCount - 1].interval;
        for (const SensorRate& r : kRates)
            if (r.interval <= own) {
                rate = r.interval;
                break;
            }
        return chipInterval <= rate ? uint8_t(rate / chipInterval) : 1;
    };
    const uint8_t accel = factorOf(accel_, wanted[0]), gyro = factorOf(gyro_, wanted[1]);
    if (accel == accelFactor_ && gyro == gyroFactor_) return 0;
    auto apply = [this](uint8_t factor, uint8_t enableBit, uint8_t shift) {
        if (factor >= 2) {
            reg23_ |= enableBit;
            reg28_ = uint8_t((reg28_ & ~(3u << shift)) | bmi262_decimation_code(factor) << shift);
        } else {
            reg23_ &= uint8_t(~enableBit);
        }
    };
    if (gyro != gyroFactor_) apply(gyro, 0x80, 0);
    if (accel != accelFactor_) apply(accel, 0x40, 4);
    accelFactor_ = accel;
    gyroFactor_ = gyro;
    CHECKED(writeReg(28, reg28_));
    if (writeRate) CHECKED(writeReg(23, reg23_));
    return 0;
}

// Drains once per batch, as the chip's watermark would call for it: the
// frame count, then a burst of the frames one batch makes and two more;
// the chip answers 0x7F (a frame to skip) past the frames it holds.
void Bmi262::startDrain() {
    if (!scm_ || !found_ || !chipInterval_) return;
    stopDrain();
    uint32_t batch = fifoWatermark_ < kMaxFrames - 2 ? fifoWatermark_ : kMaxFrames - 2;
    uint32_t periodUs = chipInterval_ * (batch ? batch : 1);
    uint32_t burst = periodUs / chipInterval_ + 2;
    burstFrames_ = burst > kMaxFrames ? kMaxFrames : burst;
    drainSegments_[0] = ScmSegment::inlined(kScmRegisterRead, 44, 1);
    drainSegments_[1] = ScmSegment::read(&drainedCount_, 1);
    drainSegments_[2] = ScmSegment::inlined(kScmRegisterRead, 45, 1);
    drainSegments_[3] = ScmSegment::read(drained_, uint16_t(burstFrames_ * kFrameBytes));
    scm_->runPeriodically(&drain_, drainSegments_, onDrainCompletion, this, 4, periodUs);
    draining_ = true;
}

// The batch after this burst: the watermark in the chip, the drain at its
// period, and the period told to the sensors.
void Bmi262::applyWatermark() {
    fifoWatermark_ = pendingWatermark_;
    pendingWatermark_ = 0;
    if (uint32_t s = writeReg(22, uint8_t(fifoWatermark_ | 64)))
        Qel_log(3, "BMI262", __LINE__, "[%s:%d] AssertMacros: %s error: %x", "BMI262", __LINE__,
                "writeReg(22, fifoWatermark_ | 64)", s);
    startDrain();
    const uint32_t batch = chipInterval_ * fifoWatermark_;
    if (mask_ & kAccelBit) accel_->broadcastStatus(batch);
    if (mask_ & kGyroBit) gyro_->broadcastStatus(batch);
    if (mask_ & kAccelBit) accel_->updateConfiguration(batch);
    if (mask_ & kGyroBit) gyro_->updateConfiguration(batch);
}

void Bmi262::stopDrain() {
    if (!draining_) return;
    scm_->tearDown(&drain_);
    draining_ = false;
}

// In the block interrupt: the run loop parses.
void Bmi262::onDrainCompletion(void* argument, uint32_t) { static_cast<Bmi262*>(argument)->drainedSource_.signal(); }

uint32_t Bmi262::onDrained(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<Bmi262*>(argument);
    const uint64_t first = self->collectDrains();
    if (!first || !self->mask_) return 0;
    self->finishBatch(first);
    if (self->pendingWatermark_) self->applyWatermark();
    return 0;
}

// Parses the drained runs; answers the first one's completion (0: none).
uint64_t Bmi262::collectDrains() {
    uint64_t completion = 0, first = 0;
    while (draining_ && scm_->collectResult(&drain_, drainSegments_, 4, 0, &completion)) {
        if (!first) first = completion;
        Bmi262Burst burst = bmi262_burst(drained_, burstFrames_, drainedCount_);
        if (mask_ && burst.frames) parseFrames(drained_, burst.frames, burst.held, completion);
    }
    return first;
}

void Bmi262::finishBatch(uint64_t first) {
    if (mask_ & kAccelBit) accel_->endBatch();
    if (mask_ & kGyroBit) gyro_->endBatch();
    if (mask_ & kAccelBit) accel_->sendEventToTarget(first);
    if (mask_ & kGyroBit) gyro_->sendEventToTarget(first);
}

// Before the chip changes rate, the frames it holds are read and stamped
// at the rate they were taken at: stamped at the new one they would
// overlap the next batch's and leave a gap behind them.
void Bmi262::flushFifo() {
    if (!draining_) return;
    uint64_t first = collectDrains();
    stopDrain();
    // Every pass is stamped from the first count: the newest frame it
    // counted is its time, later frames one period apart after it.
    const uint64_t anchor = Qel_get_current_timestamp();
    const uint32_t period = samplePeriod_ ? samplePeriod_ : chipInterval_;
    uint32_t counted = 0, taken = 0;
    for (uint32_t pass = 0; pass < kFlushPasses; ++pass) {
        uint8_t held = 0;
        if (device_.readRegister(44, &held, 1) || held == 0) break;
        if (!counted) counted = held;
        const uint32_t n = held < kFlushFrames ? held : kFlushFrames;
        if (device_.readRegister(45, drained_, n * kFrameBytes)) break;
        Bmi262Burst burst = bmi262_burst(drained_, n, n);
        if (!burst.frames) break;
        // The pass's newest frame, frame taken + frames - 1 of the flush.
        const int64_t back = int64_t(counted) - int64_t(taken + burst.frames);
        const uint64_t newest = back >= 0 ? (anchor > uint64_t(back) * period ? anchor - uint64_t(back) * period : 0)
                                          : anchor + uint64_t(-back) * period;
        if (mask_) parseFrames(drained_, burst.frames, burst.frames, newest);
        taken += burst.frames;
    }
    if (!first) first = anchor;
    if (taken && mask_) finishBatch(first);
}

void Bmi262::parseFrames(const uint8_t* frames, uint32_t count, uint32_t held, uint64_t completion) {
    for (uint32_t k = 0; k < count; ++k) {
        Bmi262Frame f = bmi262_decode_frame(frames + k * kFrameBytes);
        uint64_t at = bmi262_frame_time(completion, k, held, samplePeriod_ ? samplePeriod_ : chipInterval_);
        if (f.skip) continue;
        if (f.invalidHeader) ++invalidPackets_;
        else if (f.rateTag != rateCode_) ++mismatchOdr_;
        if (f.temperatureValid) lastTemperature_ = f.temperature;
        if (f.gyroValid && (mask_ & kGyroBit))
            gyro_->handleSample(at, lastTemperature_, f.gyro[0], f.gyro[1], f.gyro[2]);
        if (f.accelValid && (mask_ & kAccelBit))
            accel_->handleSample(at, lastTemperature_, f.accel[0], f.accel[1], f.accel[2]);
    }
}
