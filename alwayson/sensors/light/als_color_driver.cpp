/*
 * Serves the light sensor's properties, raw register commands and reports, leaving chip work to
 * the derived class. init prepares the lock and counters that configure then relies on when it
 * hooks up the wake hint, starts the power accounting and registers the state channel. A wake hint
 * only signals an event source; the measurement starts when the run loop serves that source.
 * Interval requests go to the derived class first, and the accounting then reads the resulting
 * power flag. The accounting fields are shared with the report callback and are guarded by
 * accountingLock_ after init.
 */
#include "alwayson/sensors/light/als_color_driver.h"

#include <stdlib.h>
#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/ioreport.h"

namespace {

constexpr uint32_t kUsagePage = 0xFF00, kUsage = 4;
constexpr uint8_t kDescriptor[20] = {0x06, 0x00, 0xFF, 0x0A, 0x04, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x45, 0x81, 0x00, 0xC0};
// Indexed by state number, which is also the channel number that reportValue receives.
const char* const kStateNames[] = {"off", "on"};

// Copies bytes because report fields lie at unaligned offsets. The width written is that of T, so
// the argument's type decides the layout.
template <typename T>
void put(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

// Data longer than T is accepted and only its first bytes are used; shorter data leaves `out`
// untouched.
template <typename T>
uint32_t getValue(const void* data, uint64_t length, T* out) {
    if (data == nullptr || length < sizeof(T)) return kQelBadArgument;
    memcpy(out, data, sizeof(T));
    return 0;
}

// The answer is as wide as the member passed in: one byte for rawReporting_, four for deviceId_.
// On failure the produced length is left alone.
template <typename T>
uint32_t answer(void* out, QelAnswerLength* length, T value) {
    if (out == nullptr || length == nullptr || length->capacity < sizeof value) return kQelNoMemory;
    memcpy(out, &value, sizeof value);
    length->produced = sizeof value;
    return 0;
}

}  // namespace

uint32_t ALSRadezColorDriver::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    uint32_t status = QelService::init(runLoop, row);
    // The base status is only passed on: the lock and counters are set up even when it reports an
    // error.
    ZIV_lock_init(&accountingLock_);
    accountingState_ = 0;
    stateTime_[0] = stateTime_[1] = stateEntries_[0] = stateEntries_[1] = lastChange_ = 0;
    if (logLevel_ >= 7) Qel_log(3, "ALS", __LINE__, "%s: result = 0x%x\n", "init", status);
    return status;
}

// Runs inside the hint service's delivery, so it does no measuring itself and leaves that to the
// run loop.
void ALSRadezColorDriver::onWakeHint(void* context, QelServiceTableEntry*, const QelRecordHeader*, uint32_t,
                                     const void*, uint64_t, uint32_t) {
    static_cast<ALSRadezColorDriver*>(context)->wakeSource_.signal();
}

uint32_t ALSRadezColorDriver::onWakeSource(void* argument, RunLoopEventSource*) {
    static_cast<ALSRadezColorDriver*>(argument)->alsWakeUpCallback();
    return 0;
}

uint32_t ALSRadezColorDriver::configure(RunLoop* runLoop) {
    QelServiceTableEntry* wake = nullptr;
    // The hint is optional: without such a service, configuration simply continues.
    if (Qel_service_find_by_name("wakehint", &wake) && wake)
        Qel_service_register_data_callback(wake, onWakeHint, this, qel_arg(this));
    // The handler is set before the source joins the loop, so the loop cannot serve a source
    // without one.
    RunLoopEventSource::setHandler(&wakeSource_, onWakeSource, this);
    if (runLoop) runLoop->addEventSource(&wakeSource_.source);
    // The first call only sets the starting time, so time before configuration is counted in
    // neither state.
    updatePowerState();
    // The shift binds tighter than the OR, so row id 3 adds 0x30 to the group base. Without a row
    // the instance number takes its place.
    uint64_t identifier = kReportGroup | uint64_t(row() ? row()->id : instance_) << 4;
    _ziv_ioreport_group group{identifier, "Radez Sensors", "als", 0, 0, 2, ZIV_IOREPORT_KIND_STATE};
    // A failed registration costs only the statistics: it is logged at a non-zero log level and
    // configure still answers 0.
    bool ok = ZIV_ioreport_add_state(&group, reportValue, this) == 0;
    if (ok) ZIV_ioreport_set_channel_names(identifier, 2, kStateNames);
    if (!ok && logLevel_ != 0) Qel_log(3, "ALS", __LINE__, "Couldn't register ioreporters");
    return 0;
}

// The caller holds accountingLock_. Adds the time since the last call to the current state and
// moves the mark, so no stretch counts twice: on at 100, read at 150 and off at 180 gives 50 + 30
// = 80. A mark of 0 means that no time has been taken yet.
void ALSRadezColorDriver::accrue(uint64_t now) {
    if (lastChange_ != 0 && accountingState_ <= 1) stateTime_[accountingState_] += now - lastChange_;
    lastChange_ = now;
}

void ALSRadezColorDriver::updatePowerState() {
    uint32_t state = powerOn_;
    ZIV_lock_lock(&accountingLock_);
    // Taken under the lock, so that a second caller cannot store a later time first and make the
    // unsigned difference wrap.
    uint64_t now = Qel_get_current_timestamp();
    if (state <= 1) {
        // Must come before the state changes, because the elapsed time belongs to the old state.
        accrue(now);
        // Repeated updates in the same state count no entry, and neither does the initial off
        // state.
        if (state != accountingState_) ++stateEntries_[state];
        accountingState_ = state;
    }
    ZIV_lock_unlock(&accountingLock_);
}

bool ALSRadezColorDriver::powerState(uint32_t state, uint64_t* timeUs, uint64_t* entries) {
    if (state > 1) return false;
    ZIV_lock_lock(&accountingLock_);
    // Includes the stretch still running, so a reading is current even if the state has not
    // changed for long.
    accrue(Qel_get_current_timestamp());
    if (timeUs) *timeUs = stateTime_[state];
    if (entries) *entries = stateEntries_[state];
    ZIV_lock_unlock(&accountingLock_);
    return true;
}

// The channel's value is the time in the state, and the entry count goes out through `second`. An
// unknown channel answers 0 and leaves `second` alone.
uint64_t ALSRadezColorDriver::reportValue(void* context, uint32_t channel, uint64_t* second) {
    uint64_t time = 0, entries = 0;
    if (!static_cast<ALSRadezColorDriver*>(context)->powerState(channel, &time, &entries)) return 0;
    if (second) *second = entries;
    return time;
}

uint32_t ALSRadezColorDriver::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case 10: return answer(out, length, rawReporting_);
        case 13: return answer(out, length, testMode_);
        case 15: {
            if (out == nullptr || length == nullptr || length->capacity == 0) return kQelNoMemory;
            size_t n = strlen(codename_);
            // Keeps room for the terminator: with capacity 4, a five-letter name is cut to three
            // letters and 4 bytes are produced. The zero-capacity check above keeps the
            // subtraction from wrapping.
            if (n > length->capacity - 1) n = length->capacity - 1;
            memcpy(out, codename_, n);
            static_cast<char*>(out)[n] = 0;
            length->produced = n + 1;
            return 0;
        }
        case 17: return answer(out, length, deviceId_);
        case 30: return answer(out, length, constant30_);
        case 46: return answer(out, length, constant46_);
        case 48: return answer(out, length, row() ? row()->parameter : 0u);
        case 215:
            if (out == nullptr || length == nullptr || length->capacity < 1) return kQelNoMemory;
            *static_cast<uint8_t*>(out) = mode_;
            length->produced = 1;
            return 0;
        default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t ALSRadezColorDriver::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    // Guarantees at least one byte, which the single-byte properties below read directly; wider
    // values go through getValue.
    if (data == nullptr || length == 0) return kQelBadArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
        case 0: {
            uint32_t interval = 0;
            if (uint32_t s = getValue(data, length, &interval)) return s;
            Qel_log(3, "ALS", __LINE__, "%s: set report interval %d", "setProperty", int(interval));
            if (interval == 0) setSensorEnabled(false);
            else setALSReportInterval(interval);
            // Comes after the derived class has acted, so the accounting sees the new power flag.
            updatePowerState();
            return 0;
        }
        case 10: rawReporting_ = bytes[0]; return 0;
        case 11:
            Qel_log(3, "ALS", __LINE__, "%s: Recieve calibration data.", "setProperty");
            return loadALSCalibrationData(data, length);
        case 215:
            Qel_log(3, "ALS", __LINE__, "%s: AP requested mode %d, current = %d", "setProperty", bytes[0], mode_);
            mode_ = bytes[0];
            return 0;
        case 217: dynamicRanging_ = bytes[0]; return 0;
        case 218:
        case 219:
        case 220:
        case 221:
        case 222:
        case 223: {
            uint16_t value = 0;
            if (uint32_t s = getValue(data, length, &value)) return s;
            uint32_t channel = id - 218;
            // Identifier 218 is channel 0. With five channels, 223 gives channel 5, which is
            // accepted but stored nowhere, as is every value while the arrays are null.
            if (overrideValues_ && overrideFlags_ && channel < channelCount_) {
                overrideValues_[channel] = value;
                overrideFlags_[channel] = 1;
            }
            return 0;
        }
        // Only the flags change, so overrides can be switched off and on again without resending
        // their values.
        case 224:
            if (overrideFlags_)
                for (uint32_t c = 0; c < channelCount_; ++c) overrideFlags_[c] = bytes[0];
            Qel_log(3, "ALS", __LINE__, "%s: channel override turned %s \n", "setProperty", bytes[0] ? "on" : "off");
            return 0;
        case 225: {
            uint32_t level = 0;
            if (uint32_t s = getValue(data, length, &level)) return s;
            // Stored before the test below, so a change to level 7 or above logs itself.
            logLevel_ = level;
            if (level >= 7) Qel_log(3, "ALS", __LINE__, "%s Setting log level = %d", "setProperty", int(level));
            return 0;
        }
        default: return QelService::setProperty(id, data, length, client);
    }
}

// Codes 2 (read) and 3 (write): {u16 register, u8 length, data}.
uint32_t ALSRadezColorDriver::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                      QelAnswerLength* length) {
    if (code != 2 && code != 3) return QelService::command(code, in, inLength, out, length);
    if (in == nullptr || inLength < 3) return kQelBadArgument;
    const auto* p = static_cast<const uint8_t*>(in);
    uint16_t reg = uint16_t(p[0] | p[1] << 8);
    uint8_t n = p[2];
    // The register arrives as 16 bits but must fit in 8, and the length is capped before either
    // buffer is used.
    if (n > kMaxRawBytes || reg > 0xFF || device_ == nullptr) return kQelBadArgument;
    if (code == 2) {
        if (out == nullptr || length == nullptr || length->capacity < n) return kQelNoMemory;
        uint32_t status = device_->readRegister(reg, out, n);
        // The produced length is set only after a successful read.
        if (status == 0) length->produced = n;
        return status;
    }
    // Three header bytes come before the data, so writing 4 bytes needs at least 7.
    if (inLength < 3u + n) return kQelBadArgument;
    uint32_t status = device_->writeRegister(reg, p + 3, n);
    if (length) length->produced = 0;
    return status;
}

uint32_t ALSRadezColorDriver::matches(uint32_t usagePage, uint32_t usage) {
    if (usagePage != kUsagePage || usage != kUsage) return 0;
    Qel_log(3, "ALS", __LINE__, "%s match found\n", "match");
    return 1;
}

uint32_t ALSRadezColorDriver::describe(void* out, QelAnswerLength* length) {
    if (out == nullptr || length->capacity < sizeof kDescriptor) return kQelNoMemory;
    memcpy(out, kDescriptor, sizeof kDescriptor);
    length->produced = sizeof kDescriptor;
    return 0;
}

// Packs the sample without gaps up to byte 65; the last four bytes stay zero from the initialiser.
void ALSRadezColorDriver::sendLightReport(const Sample& s) {
    uint8_t p[kReportBytes] = {};
    p[0] = kReportId;
    // The first report carries 0. The counter moves even when there is no row to send through.
    put(p + 1, sampleCounter_++);
    put(p + 5, s.timestamp);
    for (uint32_t c = 0; c < 5; ++c) put(p + 13 + 4 * c, s.channels[c]);
    put(p + 33, s.lux);
    for (uint32_t c = 0; c < 5; ++c) put(p + 37 + 2 * c, s.offsets[c]);
    // Widened on purpose: the status is one byte in the sample but fills four in the report.
    put(p + 47, uint32_t(s.status));
    put(p + 51, s.gain);
    put(p + 53, s.kelvin);
    put(p + 57, s.integrationUs);
    put(p + 61, s.integrationUs);
    if (row()) Qel_service_send_data(row(), kQelEventType, 0, s.timestamp, p, sizeof p);
}
