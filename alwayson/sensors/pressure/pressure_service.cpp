/*
 * Drives the barometer from probe to published record. Start identifies the chip, loads its trim
 * and writes a sleeping configuration; a client's rate request then stores a pending code and
 * starts the sampling. Two timers share the run loop: one reads measurements, the other steps the
 * chip between sleep and run, with at least 50 ms between steps. The register shadows carry the
 * configuration across those steps, and a new rate code reaches the chip only on entry to the run
 * state.
 */
#include "alwayson/sensors/pressure/pressure_service.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"

namespace {
// Evaluates the call once and, on a nonzero status, logs it and returns it from the enclosing
// function, so it fits only functions that return a uint32_t status.
#define CHECKED(expr)                                                                                            \
    do {                                                                                                         \
        uint32_t s_ = (expr);                                                                                    \
        if (s_) {                                                                                                \
            Qel_log(3, "BMP284", __LINE__, "[%s:%d] AssertMacros: %s error: %x", "BMP284", __LINE__, #expr, s_); \
            return s_;                                                                                           \
        }                                                                                                        \
    } while (0)
}  // namespace

// The device takes the address in its 8-bit form: 0x76 << 1 is 0xEC.
Bmp284Pressure::Bmp284Pressure() : device_(Qel_i2c_controller(kBus), I2CController::kAnySlot, kAddress << 1, 0x100) {
    report_ = {0x20, 0x31, uint8_t(kPressureRecordBytes)};  // the sensor page's atmospheric pressure
    rates_ = kBmp284Rates;
    rateCount_ = kBmp284RateCount;
}

uint32_t Bmp284Pressure::readReg(uint8_t reg, void* buffer, uint32_t length) {
    return device_.readRegister(reg, buffer, length);
}

uint32_t Bmp284Pressure::writeReg(uint8_t reg, uint8_t value) { return device_.writeRegister(reg, &value, 1); }

uint32_t Bmp284Pressure::probe() {
    uint8_t id[2] = {};
    uint32_t s = Qel_i2c_controller(kBus)->initialise(0);
    if (s == 0) s = readReg(128, id, 2);
    // Both identity bytes must match; the log joins them, so the expected pair 228, 40 would read
    // 0xE428.
    if (s == 0 && (id[0] != 228 || id[1] != 40)) {
        Qel_log(3, "BMP284", __LINE__, "%s::probe -- Unknown device ID 0x%x", "BMP284", id[0] << 8 | id[1]);
        s = kQelNoDevice;
    }
    Qel_log(3, "BMP284", __LINE__, "%s device %sfound", "BMP284", s ? "NOT " : "");
    return s;
}

uint32_t Bmp284Pressure::initialiseChip() {
    uint8_t sel[2] = {};
    CHECKED(readReg(163, sel, 2));
    // The model comes first because it decides which register the trim starts at, how long it is
    // and how it is parsed.
    if (!bmp284_select_model(sel[0], sel[1], &model_)) return kQelUnsupported;
    if (model_ == Bmp284Model::kInteger) {
        uint8_t t[kBmp284IntegerTrimBytes];
        CHECKED(readReg(kBmp284IntegerTrimRegister, t, sizeof t));
        trim_ = bmp284_parse_integer_trim(t);
    } else {
        uint8_t t[kBmp284FloatTrimBytes];
        CHECKED(readReg(kBmp284FloatTrimRegister, t, sizeof t));
        floatCoef_ = bmp284_parse_float_trim(t);
    }
    CHECKED(writeReg(245, 0));
    CHECKED(writeReg(244, 0x54));
    CHECKED(writeReg(242, 1));
    CHECKED(writeReg(241, 1));
    CHECKED(writeReg(240, 0));
    CHECKED(writeReg(239, 7));
    // The shadows are set once the writes have succeeded. Bits 0-1 of 0x54 are clear, so the chip
    // sleeps until enterState sets them.
    reg244_ = 0x54;
    reg245_ = 0;
    return 0;
}

uint32_t Bmp284Pressure::start(RunLoop* runLoop) {
    TimerRunLoopEventSource::init(&timer_, onTimer, this);
    timer_.periodic = 1;
    TimerRunLoopEventSource::init(&stateTimer_, onStateTimer, this);
    // A repeated start must not add the same two sources to the run loop again.
    if (runLoop && !attached_) {
        runLoop->addEventSource(&timer_.source);
        runLoop->addEventSource(&stateTimer_.source);
        attached_ = true;
    }
    // A missing chip does not fail the start: found_ stays false and setProperty refuses interval
    // requests with kQelNoDevice.
    found_ = probe() == 0 && initialiseChip() == 0;
    if (found_) {
        vendor_ = "Bosch";
        part_ = "BMP284";
        sensorId_ = 40;
    }
    return 0;
}

// 10: raw output; 209, 210 and 4: the chip's configuration words, which
// nothing here changes from their values after initialisation; 87: the
// operating mode, always the normal one.
uint32_t Bmp284Pressure::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t v = 0;
    switch (id) {
        case 10: v = enableState_ == 0; break;
        case 209: v = 19; break;
        case 210: v = 16; break;
        case 4:
        case 87: v = 0; break;
        default: return RuvinSensor::getProperty(id, out, length, client);
    }
    if (!out || length->capacity < 4) return kQelBadArgument;
    memcpy(out, &v, 4);
    length->produced = 4;
    return 0;
}

uint32_t Bmp284Pressure::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id == 10) {
        if (length < 4) return QEL_REPORT(kQelBadArgument);
        uint32_t v;
        memcpy(&v, data, 4);
        // The flag is inverted: a nonzero value asks for raw output, which is enableState_ 0, and
        // zero restores compensated output.
        enableState_ = v ? 0 : 2;
        return 0;
    }
    if (id == 11) return bmp284_parse_calibration(data, length, &pressureOffset_);
    if (id == 0 && !found_) return kQelNoDevice;
    return RuvinSensor::setProperty(id, data, length, client);
}

uint32_t Bmp284Pressure::setHardwareEnabled(bool on) {
    uint32_t s = writeReg(240, on ? 6 : 0);
    if (s) QEL_REPORT(s);
    // The chip is put to sleep through the state timer, so that switching off also keeps the 50 ms
    // spacing.
    if (!on) scheduleState(kSleep, remainingDelay());
    return 0;
}

namespace {
constexpr uint64_t kTransitionUs = 50000;
}  // namespace

// What is left of the 50 ms since the last transition: 20 ms after it the answer is 30000, and
// from 50 ms on it is 0. The comparison comes first so that the unsigned subtraction cannot wrap.
uint64_t Bmp284Pressure::remainingDelay() const {
    uint64_t since = Qel_get_current_timestamp() - stateTime_;
    return since >= kTransitionUs ? 0 : kTransitionUs - since;
}

// There is one timer and one nextState_, so a new call replaces a transition still waiting. The
// deadline is kept apart from the timer so that onStateTimer can recognise an early expiry.
void Bmp284Pressure::scheduleState(State next, uint64_t delay) {
    state_ = kScheduled;
    nextState_ = next;
    deadline_ = Qel_get_current_timestamp() + delay;
    TimerRunLoopEventSource::cancel(&stateTimer_);
    stateTimer_.intervalUs = uint32_t(delay);
    TimerRunLoopEventSource::start(&stateTimer_);
}

uint32_t Bmp284Pressure::onStateTimer(void* context) {
    auto* self = static_cast<Bmp284Pressure*>(context);
    if (self->state_ != kScheduled) return 0;
    uint64_t now = Qel_get_current_timestamp();
    if (now < self->deadline_) {  // early: wait for the rest
        self->stateTimer_.intervalUs = uint32_t(self->deadline_ - now);
        TimerRunLoopEventSource::arm(&self->stateTimer_);
        return 0;
    }
    State next = self->nextState_;
    // The new state is recorded before it is entered, because entering sleep may schedule the run
    // state; recording it afterwards would overwrite kScheduled and that timer would then be
    // ignored.
    self->state_ = next;
    self->stateTime_ = now;
    self->nextState_ = kNone;
    self->enterState(next);
    return 0;
}

void Bmp284Pressure::enterState(State state) {
    uint8_t scratch = 0;
    if (state == kSleep) {
        // Only the two mode bits are cleared; the upper six keep their setting for the next run.
        reg244_ = uint8_t(reg244_ & 0xFC);
        if (writeReg(244, reg244_)) QEL_REPORT(kQelIoError);
        readReg(253, &scratch, 1);
        writeReg(242, 0);
        writeReg(242, 1);
        // Without a pending rate the chip stays asleep; with one, it runs again after a full 50
        // ms.
        if (pendingConfig_) scheduleState(kRun, kTransitionUs);
        return;
    }
    if (state != kRun) QEL_FATAL("invalid state");
    if (pendingConfig_) {
        // The code's low byte supplies the upper bits of register 245 and the low five bits are
        // kept. From 0, the 100 ms code gives 0x20.
        reg245_ = uint8_t((reg245_ & 31) | (pendingCode_ & 0xFF));
        writeReg(245, reg245_);
        uint8_t high = uint8_t(pendingCode_ >> 8);
        // Only the shadow changes here; the write to register 244 below carries these bits
        // together with the mode, as in 0x54 | 3 = 0x57.
        if ((reg244_ & 0xFC) != (high & 0xFC)) reg244_ = uint8_t((reg244_ & 3) | (high & 0xFC));
        pendingConfig_ = false;
    }
    readReg(253, &scratch, 1);
    writeReg(242, 0);
    writeReg(242, 1);
    reg244_ |= 3;  // normal mode
    if (writeReg(244, reg244_)) QEL_REPORT(kQelIoError);
}

uint32_t Bmp284Pressure::setStreaming(bool on) {
    // Switching on needs nothing here, since configureRate starts the sampling.
    if (!on) stopSampling();
    return 0;
}

void Bmp284Pressure::startSampling(uint32_t intervalUs) {
    TimerRunLoopEventSource::cancel(&timer_);
    timer_.intervalUs = intervalUs;
    TimerRunLoopEventSource::arm(&timer_);
}

void Bmp284Pressure::stopSampling() { TimerRunLoopEventSource::stop(&timer_); }

uint32_t Bmp284Pressure::configureRate(uint32_t requestedInterval) {
    uint32_t index = 0;
    CHECKED(lookupRate(requestedInterval, &index));
    const SensorRate& rate = rates_[index];
    // An unchanged interval leaves chip and timer alone, and clients are only told the status
    // again.
    if (rate.interval != effectiveInterval()) {
        pendingConfig_ = true;
        // If a transition is already scheduled, storing the code is enough: the run state reads it
        // on entry, and the sleep state schedules the run state while a configuration is pending.
        pendingCode_ = rate.code;
        // A running chip goes to sleep first; the sleep state starts it.
        if (state_ == kSleep || state_ == kRun) scheduleState(state_ == kSleep ? kRun : kSleep, remainingDelay());
        applyRate(rate.interval, rate.interval, 1);
        samplePeriod_ = bmp284_sample_period(rate.interval);
        startSampling(rate.interval);
    }
    // The chip keeps no batch: each sample is its own.
    broadcastStatus(effectiveInterval());
    updateConfiguration(effectiveInterval());
    return 0;
}

uint32_t Bmp284Pressure::getRegisterList(const uint16_t** list) {
    static const uint16_t kList[] = {128, 129, 239, 239, 240, 241, 242, 243, 244, 245, 253, 254, 163, 164, 164};
    *list = kList;
    return sizeof kList / sizeof kList[0];
}

uint32_t Bmp284Pressure::onTimer(void* context) {
    static_cast<Bmp284Pressure*>(context)->sample();
    return 0;
}

void Bmp284Pressure::sample() {
    uint8_t raw[6];
    // A failed read drops this measurement; the timer is periodic, so the next tick reads again.
    if (effectiveInterval() == 0 || readReg(255, raw, 6) != 0) return;
    handleMeasurement(raw, Qel_get_current_timestamp());
}

void Bmp284Pressure::handleMeasurement(const uint8_t raw[6], uint64_t completion) {
    // A measurement can still arrive after the last request has gone; it is dropped.
    if (effectiveInterval() == 0) return;
    uint32_t adcP, adcT;
    bmp284_unpack_sample(model_, raw, &adcP, &adcT);
    // Two zero readings are counted as spurious and not published.
    if (adcP == 0 && adcT == 0) {
        ++spurious_;
        return;
    }
    uint32_t pressure = adcP, temperature = adcT;
    if (enableState_ != 0) {
        Bmp284Reading r = model_ == Bmp284Model::kInteger
                              ? bmp284_compensate_integer(trim_, int32_t(adcT), int32_t(adcP), nullptr)
                              : bmp284_compensate_float(floatCoef_, adcT, adcP);
        pressure = bmp284_pressure_fixed(r.pressure, pressureOffset_);
        temperature = uint32_t(bmp284_temperature_fixed(r.temperature));
    }
    // Sample 0 of 1 is stamped with the completion time itself, whatever the period.
    uint64_t at = bmp284_sample_time(completion, 0, 1, samplePeriod_);
    // The due test comes before nextSequence(), so a skipped sample does not take a sequence
    // number.
    if (!isSampleDue(at)) return;
    uint8_t payload[kPressureRecordBytes];
    pressure_record_payload(nextSequence(), pressure, temperature, payload);
    publish(kPressureRecordType, at, payload, sizeof payload);
}
